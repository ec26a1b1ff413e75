#pragma once
// The game's clock in Unix seconds and its two text forms. The program clock runs on UTC+8 wall time,
// so Unix time is that clock's seconds since 1970-01-01 less eight hours.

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

// "YYYY/MM/DD HH:MM:SS": t as a UTC+8 wall-clock date and time.
std::string UnixToDateText(int t);

} // namespace Common
