#pragma once
// Handing work from a worker thread to the GUI thread: widgets, the session record and the tables that
// GUI handlers read are touched there only.

#include <functional>

namespace Session {

// True on the thread of the application object, and on any thread when there is no application.
bool on_gui_thread();

// Runs fn on the GUI thread: at once when called there, otherwise queued (the caller goes on), as work of
// the worker's session. From a worker whose session has ended before fn comes up, fn is not run.
void post_to_gui_thread(std::function<void()> fn);

// Runs fn on the GUI thread, as work of the worker's session, and waits for it to finish; at once when
// called there. Once that session has ended fn is not run and the wait ends (false). The wait also ends
// (false) when the program begins to end; fn may still run later then, so it must own what it uses. An
// exception thrown by fn is thrown again to the caller. The GUI thread must keep handling events while
// a worker waits here (WaitForThread and DelayMicroseconds do).
bool call_on_gui_thread(std::function<void()> fn);

} // namespace Session
