// The stand-in servers as a program: starts every role on loopback, writes the servers.ini that points
// the real program at them, optionally seeds a settings file with the demo accounts, and runs until it
// is stopped.

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "standin/demo.h"
#include "standin/standin.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char **argv)
{
    std::string serversPath;
    std::string seedConfig;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-servers") == 0 && i + 1 < argc)
            serversPath = argv[++i];
        else if (std::strcmp(argv[i], "--seed-config") == 0 && i + 1 < argc)
            seedConfig = argv[++i];
        else {
            std::cerr << "usage: kovrel-standin [--write-servers FILE] [--seed-config FILE]\n";
            return 2;
        }
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    StandIn::Servers servers;
    {
        std::lock_guard lock(servers.worldMutex());
        StandIn::populateDemoWorld(servers.world());
    }
    if (!seedConfig.empty())
        StandIn::seedDemoConfig(seedConfig);
    if (!serversPath.empty()) {
        // Written last and whole, so a reader that sees the file sees every role.
        const std::string temporary = serversPath + ".tmp";
        servers.writeServersIni(temporary);
        std::rename(temporary.c_str(), serversPath.c_str());
    }
    std::cout << servers.serversIni() << std::flush;
    std::cout << "stand-in: demo accounts: " << StandIn::demoAccountsText() << std::endl;

    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
