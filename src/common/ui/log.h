#pragma once
// The activity log: one line per event, newest on top, in the main window's log list. Any thread may
// log; lines from workers are handed to the GUI thread and keep their order.

#include <string>
#include <string_view>

class QListWidget;

namespace Common {

// Inserts "<UnixToText(server now)> <message>" as item 0 of the log list; without a list the line
// goes to stderr. Work whose session has ended writes nothing, and a worker's line does not come up
// once its session has ended.
void AppendLog(std::string_view message);

// The list that receives the lines (held weakly; a destroyed list falls back to stderr). Call on the
// GUI thread.
void set_log_list(QListWidget *list);
QListWidget *log_list();

// The line AppendLog would write now for message.
std::string log_line(std::string_view message);

} // namespace Common
