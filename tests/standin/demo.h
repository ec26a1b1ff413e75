#pragma once
// The demo set-up of the stand-in program: a few accounts to log in with, one for each way the
// account check answers, and a settings file that lists them.

#include <cstdint>
#include <string>

#include "standin/world.h"

namespace StandIn {

// The demo players' trains: by default a few of the demo's own, due back already; for measuring the
// program, many of them, all due back a given time from now and away for a given time once sent.
struct DemoTrains
{
    int count = 0; // 0: the demo's own trains
    std::int64_t dueIn = 0;
    std::int64_t tripSeconds = 90;
};

void populateDemoWorld(World &world, const DemoTrains &trains = {});
// Writes a settings file listing the demo accounts with their passwords remembered, only when none
// exists at path.
void seedDemoConfig(const std::string &path);
// One line naming the demo accounts, their passwords and how their check answers.
std::string demoAccountsText();

} // namespace StandIn
