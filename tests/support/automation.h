#pragma once
// The program's automation on test windows, and the activity log as tests read it.

#include <string>
#include <vector>

class QListWidget;

namespace Testing {

// As the program's entry does: every main window made from now on gets the automation's controls and
// handlers, and the window's start-up runs the start-up sequence. Once per test executable; later
// calls do nothing.
void install_automation();

// The messages of an activity log, oldest first, without their time stamps.
std::vector<std::string> log_messages(const QListWidget &list);

} // namespace Testing
