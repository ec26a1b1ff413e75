#pragma once
// A loopback game server for the targets that run the program's game requests: the parts of the input
// answer the game operations in the order they are asked, and once they are used up every operation
// gets {"res":0}, so loops that ask until the session check accepts come to an end. The session
// repair's open-info page always answers with good keys.

#include "fuzzsupport.h"

namespace Fuzz {

// Starts the server, points every host at it and signs a session in on it. Once per process.
PartServer &game_server();

// Signs the session of the game servers' answers in on the game server at base.
void sign_session_in(const std::string &base);

} // namespace Fuzz
