#pragma once
// Handing work from a worker thread to the GUI thread: widgets, the session record and the tables that
// GUI handlers read are touched there only.

#include <functional>

namespace Session {

// True on the thread of the application object, and on any thread when there is no application.
bool on_gui_thread();

// Runs fn on the GUI thread: at once when called there, otherwise queued (the caller goes on). From a
// worker whose session's work is abandoned before fn comes up, fn is not run.
void post_to_gui_thread(std::function<void()> fn);

// Runs fn on the GUI thread and waits for it to finish; at once when called there. Gives up waiting
// (false) when the program begins to end before fn has run to its end: fn may still run later, so it
// must own what it uses. From a worker whose session's work is abandoned fn is not run, and the wait
// ends (false) with it. An exception thrown by fn is thrown again to the caller. The GUI thread must
// keep handling events while a worker waits here (WaitForThread and DelayMicroseconds do).
bool call_on_gui_thread(std::function<void()> fn);

} // namespace Session
