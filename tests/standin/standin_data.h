#pragma once
// Game data on the stand-in: the static definition files and the player data replies, also for tests
// and benchmarks that want the texts without a server.

#include <cstdint>
#include <string>

#include "standin/playerworld.h"

namespace StandIn {

// Definition files: count 0 gives the small built-in file, a count above 0 a generated file of that
// many definitions.
std::string carDefsFile(int count = 0);
std::string levelsFile(int count = 0);
std::string industryDefsFile(int count = 0);
std::string mixtureDefsFile();
// The passenger kinds ("cargo_defs"): a few ids the built-in industry file produces, one of the ids
// every house produces, one written as a text and one no house produces.
std::string cargoDefsFile();

// A player with a platform, houses, routes, trains and friends' requests, as a new account has after
// some play; and one of the given sizes.
GamePlayer demoPlayer();
GamePlayer generatedPlayer(int trains, int items, int routes = 50);

// The replies as the game servers write them; serverNow is the server's Unix time.
std::string myDataListReply(const GamePlayer &player, std::int64_t serverNow);
std::string trainsDataReply(const GamePlayer &player);
// A friend as the friends list names it (an entry of GamePlayer::friends).
std::string friendRow(int uid, const std::string &name);

} // namespace StandIn
