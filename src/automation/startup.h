#pragma once
// From a signed-in account to automatic play. Each stage needs what the one before loaded (definitions
// before player data, player data before houses and trains, all of it before the timers and the bot),
// so the order is fixed. Reloading the game data means running it again without the game entry.
//
// Threads: GUI thread; it handles window events during every request and wait, so it can take many
// seconds, and the window may be closed meanwhile (the timers are then left alone).

#include "common/runtime.h"

namespace Session {
class MainWindow;
}

namespace Automation {

// When the data were last reloaded on purpose; the upkeep timer forces a reload after a while.
extern Common::DateTime g_last_forced_refresh;

// The message of a game server that has run out of database connections.
inline constexpr const char *kOverloadMarker = "SQLSTATE[HY000] [1040] Too many connections";
inline constexpr const char *kOverloadQuestion
    = "服务器维护!  或 当前 服务器负载 无法登陆! (可以自行登陆网页游戏 看是否可以登陆)\r\n是否继续进行登陆?";

// The window the sequence works on: the main window whose bot handlers were installed last.
void set_start_window(Session::MainWindow *window);

// enter 1: enter the game first; 0: reload the data of the session in use.
void LoginAndStart(int enter);

} // namespace Automation
