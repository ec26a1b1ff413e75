#pragma once
// Unix time as the game counts it, and its two text forms. The program clock is UTC+8 wall time, so
// Unix seconds are that clock's count less eight hours.

#include <atomic>
#include <cstdint>
#include <string>

namespace Common {

// Server clock minus local clock, in seconds; 0 until the player data have been loaded once.
extern std::atomic<int> g_server_time_offset;

// Current Unix time.
std::int64_t UnixNow();

// "MM-DD HH:MM:SS" of the local clock at the moment the server clock reads t.
std::string UnixToText(int t);

// "YYYY/MM/DD HH:MM:SS" in China time, whatever the machine's zone.
std::string UnixToDateText(int t);

} // namespace Common
