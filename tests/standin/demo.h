#pragma once
// The demo set-up of the stand-in program: a few accounts to log in with, one for each way the
// account check answers, and a settings file that lists them.

#include <string>

#include "standin/world.h"

namespace StandIn {

void populateDemoWorld(World &world);
// Writes a settings file listing the demo accounts with their passwords remembered, only when none
// exists at path.
void seedDemoConfig(const std::string &path);
// One line naming the demo accounts, their passwords and how their check answers.
std::string demoAccountsText();

} // namespace StandIn
