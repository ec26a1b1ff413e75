#include "support/gamesession.h"

#include <mutex>

#include "automation/traintable.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/testsupport.h"

namespace Testing {

void serve_game_account(StandIn::Servers &servers, const TempHome &home,
    const std::optional<StandIn::GamePlayer> &player, const GameKeys &keys)
{
    // The file has to be written before the reload, which would otherwise take up the earlier
    // addresses.
    servers.writeServersIni(home.serversPath());
    Common::reload_server_settings();
    Session::set_game_header_text(Session::default_game_header_text());
    std::lock_guard lock(servers.worldMutex());
    StandIn::Account &account = servers.world().accounts[keys.qq];
    account.gtk = keys.gtk;
    account.openid = keys.openid;
    account.openkey = keys.openkey;
    account.uid = keys.uid;
    // "4242|0" is stored here as "4242%7C0", while the session record keeps the plain "|".
    account.token = Common::text_replace_all(keys.accessToken, "|", "%7C");
    // Without a player, whatever the world already holds for this account stays as it is.
    if (player)
        servers.world().players.byQq[keys.qq] = *player;
}

void enter_game_session(StandIn::Servers &servers, const TempHome &home, const std::string &gameRole,
    const std::optional<StandIn::GamePlayer> &player, const GameKeys &keys)
{
    serve_game_account(servers, home, player, keys);
    // Replacing the whole record first keeps fields that are not set below from carrying over from
    // an earlier test.
    Session::g_session = Session::SessionInfo();
    Session::g_session.qq = keys.qq;
    Session::g_session.g_tk = keys.gtk;
    Session::g_session.server_base = servers.base(gameRole);
    Session::g_session.openid = keys.openid;
    Session::g_session.openkey = keys.openkey;
    Session::g_session.uid = keys.uid;
    Session::g_session.access_token = keys.accessToken;
}

void enter_game_with_demo_trains(StandIn::Servers &servers, const TempHome &home)
{
    enter_game_session(servers, home, "game_1", StandIn::demoPlayer());
    Session::g_player = Session::initial_player_data();
    Session::g_player.tok = "T0K3N";
    Session::g_player.routes.clear();
    // The car definitions are put in place before the trains are loaded and the table is built
    // from them.
    Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    Automation::LoadTrains();
    Automation::RebuildTrainTable(0);
}

} // namespace Testing
