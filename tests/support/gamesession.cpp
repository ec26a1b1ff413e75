#include "support/gamesession.h"

#include <mutex>

#include "automation/traintable.h"
#include "common/servers.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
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

void enter_game_with_demo_trains(StandIn::Servers &servers, const TempHome &home)
{
    enter_game_session(servers, home, "game_1", StandIn::demoPlayer());
    Session::g_player = Session::initial_player_data();
    Session::g_player.tok = "T0K3N";
    Session::g_player.routes.clear();
    Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    Automation::LoadTrains();
    Automation::RebuildTrainTable(0);
}

} // namespace Testing
