#pragma once
// A game account signed in on both sides: the stand-in knows its game session and the program's
// session record names it. For tests of game operations.

#include <optional>
#include <string>

#include "standin/playerworld.h"

namespace StandIn {
class Servers;
}

namespace Testing {

class TempHome;

// The game account the tests sign in with, and its session values.
inline constexpr const char *kGameQq = "30001";

// An account's game keys, the same on both sides. The access token is written as the program keeps it;
// the stand-in's canvas page sends it with "%7C" for "|".
struct GameKeys
{
    std::string qq = kGameQq;
    std::string gtk = "555";
    std::string openid = "OID0";
    std::string openkey = "KEY0";
    std::string uid = "4242";
    std::string accessToken = "4242|0";
};

// Points the program at the servers (servers.ini in home, game requests with the usual header text)
// and gives the stand-in account its game keys, and the player when one is given.
void serve_game_account(StandIn::Servers &servers, const TempHome &home,
    const std::optional<StandIn::GamePlayer> &player, const GameKeys &keys = {});

// serve_game_account, then the session record names the account on the game server of gameRole, as
// if it had signed in.
void enter_game_session(StandIn::Servers &servers, const TempHome &home, const std::string &gameRole,
    const std::optional<StandIn::GamePlayer> &player, const GameKeys &keys = {});

// enter_game_session on game_1 with the demo player, whose three trains (and no routes) are then
// loaded into the train table as the program loads them, with the stand-in's car definitions.
void enter_game_with_demo_trains(StandIn::Servers &servers, const TempHome &home);

} // namespace Testing
