#include "support/gamesession.h"

#include <mutex>

#include "common/servers.h"
#include "session/gamerequest.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/testsupport.h"

namespace Testing {

void enter_game_session(StandIn::Servers &servers, const TempHome &home, const std::string &gameRole,
                        const std::optional<StandIn::GamePlayer> &player)
{
    servers.writeServersIni(home.serversPath());
    Common::reload_server_settings();
    Session::set_game_header_text(Session::default_game_header_text());
    {
        std::lock_guard lock(servers.worldMutex());
        StandIn::Account &account = servers.world().accounts[kGameQq];
        account.gtk = "555";
        account.openid = "OID0";
        account.openkey = "KEY0";
        account.uid = "4242";
        account.token = "4242%7C0";
        if (player)
            servers.world().players.byQq[kGameQq] = *player;
    }
    Session::g_session = Session::SessionInfo();
    Session::g_session.qq = kGameQq;
    Session::g_session.g_tk = "555";
    Session::g_session.server_base = servers.base(gameRole);
    Session::g_session.openid = "OID0";
    Session::g_session.openkey = "KEY0";
    Session::g_session.uid = "4242";
    Session::g_session.access_token = "4242|0";
}

} // namespace Testing
