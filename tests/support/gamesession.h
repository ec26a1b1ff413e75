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

// Points the program at the servers (servers.ini in home) and signs kGameQq into the game: the stand-in
// account gets its game keys (and the player, when one is given), the session record names the account
// on the game server of gameRole, and game requests carry the usual header text.
void enter_game_session(StandIn::Servers &servers, const TempHome &home, const std::string &gameRole,
                        const std::optional<StandIn::GamePlayer> &player);

// enter_game_session on game_1 with the demo player, whose three trains (and no routes) are then
// loaded into the train table as the program loads them, with the stand-in's car definitions.
void enter_game_with_demo_trains(StandIn::Servers &servers, const TempHome &home);

} // namespace Testing
