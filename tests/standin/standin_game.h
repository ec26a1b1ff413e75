#pragma once
// Game entry on the stand-in: the session checks that every game operation makes.

#include <string>

#include "standin/world.h"

namespace StandIn {

// The game operation route that only checks the session: {"res":0,"uid":...} or the lost-session reply.
inline constexpr const char *kSessionProbePath = "/traindb/SessionProbe";

// The account whose current game session the body's "openid", "openkey" and "fbtok" name, or null
// (unknown values, a body that is not JSON, or a session marked lost). Hold the world's mutex.
Account *gameSessionAccount(World &world, const std::string &body);

// What the game servers answer to an operation without a valid session.
std::string lostSessionReply();

} // namespace StandIn
