#pragma once
// The program as its entry sets it up, for tests that run it end to end through its windows.

#include <chrono>
#include <functional>

class QWidget;

namespace StandIn {
class Servers;
}

namespace Testing {

class TempHome;

// The session, the player's data and the bot's and the house list's state as a fresh start finds them.
void reset_program_globals();
// Before a run: the program is not ending, message boxes are answered by script, the program folder's
// servers.ini points at the servers, and the globals are fresh.
void begin_program_run(const TempHome &home, const StandIn::Servers &servers);
// After it: the windows are destroyed and what the run changed process-wide is put back.
void end_program_run(QWidget *mainWindow, QWidget *loginWindow);
// Handles events until done() holds or the time is up; false on time-out. A pass that runs meanwhile
// keeps control until it ends, so the time is checked between passes.
bool run_until(const std::function<bool()> &done, std::chrono::milliseconds timeout);

} // namespace Testing
