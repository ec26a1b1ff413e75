// The stand-in servers as a program: starts every role on loopback, writes the servers.ini that points
// the real program at them, optionally seeds a settings file with the demo accounts, and runs until it
// is stopped. For measuring the program (scripts/bench.sh) the demo players can be given many trains,
// and the requests received can be written out to be sent again by a bare client.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "standin/demo.h"
#include "standin/standin.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_forget = 0;
volatile std::sig_atomic_t g_write = 0;
void onStop(int)
{
    g_stop = 1;
}
void onForget(int)
{
    g_forget = 1;
}
void onWrite(int)
{
    g_write = 1;
}

constexpr const char *kUsage
    = "usage: kovrel-standin [--write-servers FILE] [--seed-config FILE]\n"
      "                      [--trains N] [--due-in SECONDS] [--trip SECONDS] [--record FILE]\n"
      "  --trains N        the demo players get N trains, due back --due-in seconds from now (default 0)\n"
      "                    and away for --trip seconds once sent (default 90)\n"
      "  --record FILE     SIGUSR1 forgets the requests received so far; SIGUSR2 writes those received\n"
      "                    since to FILE, for kovrel-replay\n";

bool readNumber(const char *text, long long &value)
{
    char *end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv)
{
    std::string serversPath;
    std::string seedConfig;
    std::string recordPath;
    StandIn::DemoTrains trains;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        long long number = 0;
        if (std::strcmp(argv[i], "--write-servers") == 0 && hasValue)
            serversPath = argv[++i];
        else if (std::strcmp(argv[i], "--seed-config") == 0 && hasValue)
            seedConfig = argv[++i];
        else if (std::strcmp(argv[i], "--record") == 0 && hasValue)
            recordPath = argv[++i];
        else if (std::strcmp(argv[i], "--trains") == 0 && hasValue && readNumber(argv[++i], number) && number >= 0)
            trains.count = int(number);
        else if (std::strcmp(argv[i], "--due-in") == 0 && hasValue && readNumber(argv[++i], number))
            trains.dueIn = number;
        else if (std::strcmp(argv[i], "--trip") == 0 && hasValue && readNumber(argv[++i], number) && number > 0)
            trains.tripSeconds = number;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }

    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    if (!recordPath.empty()) {
        std::signal(SIGUSR1, onForget);
        std::signal(SIGUSR2, onWrite);
    }

    StandIn::Servers servers;
    {
        std::lock_guard lock(servers.worldMutex());
        StandIn::populateDemoWorld(servers.world(), trains);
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

    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_forget) {
            g_forget = 0;
            servers.clearRequests();
        }
        if (g_write) {
            g_write = 0;
            // Written whole under another name first, so a reader never sees half a file.
            const std::string temporary = recordPath + ".tmp";
            servers.writeRequests(temporary);
            std::rename(temporary.c_str(), recordPath.c_str());
        }
    }
    return 0;
}
