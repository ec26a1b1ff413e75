#pragma once
// Ping does what an unattended run needs beside the bot: a session left quiet is lost, and route
// requests and collection progress change on the server while nobody looks. The jobs are timed in
// server seconds since the first tick, the running time the status bar shows, rather than by timers
// of their own; the server switch and the user's own route interval are settings on top.
//
// Threads: GUI thread only. A tick can start inside a wait of the one before, so the scheduled jobs
// are worked out from the clock at each tick, never carried over from the last one.

#include <cstdint>
#include <string>
#include <string_view>

namespace Session {
class MainWindow;
}

namespace Automation {

// Server time of the first tick of the run (Unix seconds); 0 until then. Never reset.
extern std::int64_t g_run_start;

inline constexpr std::string_view kKeepAliveOperation = "MyDataList";
inline constexpr std::string_view kPendingStopsOperation = "getPendingStops";
inline constexpr std::string_view kRoutesNotAcceptedLog = "你没有开启自动确认线路，自动取消确认。";
inline constexpr std::string_view kSwitchingLog = "正在切换模式...";
inline constexpr std::string_view kSwitchedLog = "切换模式完毕!";

// Seconds between the scheduled actions.
inline constexpr int kKeepAliveEvery = 600;
inline constexpr int kPendingStopsEvery = 180;
inline constexpr int kCollectionEvery = 1800;

// The running time as the countdown column writes it: "hh:mm:ss".
std::string FormatClock(int seconds);

// The request bodies, keys in the order the game server expects.
std::string keep_alive_body();
std::string pending_stops_body();

// The keep-alive: a lost session is repaired, nothing else is read.
void RefreshMyData();
// Brings g_player's route requests up to date and, with 选择框1 ticked, accepts them (otherwise logs
// that they wait). Unreadable replies are ignored; a refusal may mean a lost session, so it goes
// through the session check.
void ProcessPendingStops();

// The tick of Ping.
void OnPingTimer();

// Binds a main window's Ping timer; the window installed last is the one the ticks work on.
void install_upkeep_handlers(Session::MainWindow &window);

} // namespace Automation
