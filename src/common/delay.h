#pragma once
// Waits that keep the window alive: on the GUI thread a delay runs a local event loop, so timers,
// clicks and other handlers run inside it (and may start waits of their own). A worker thread has no
// window events to handle and simply sleeps.

#include <cstdint>
#include <functional>

class QEventLoop;

namespace Common {

// Waits n microseconds (whole milliseconds on the GUI thread, rounded up); n <= 0 returns at once and
// handles nothing. On the GUI thread the end of its work's session ends it early. A handler that is still
// running when the time is up delays the return until it finishes, since the wait cannot return from
// under it.
void DelayMicroseconds(std::int64_t n);

// Runs loop until done() holds, handling this thread's events; whatever makes done() hold also quits
// the loop or posts an event to this thread. While the application is quitting exec() returns at once;
// the wait then goes on blocking in the event dispatcher instead of spinning.
void run_events_until(QEventLoop &loop, const std::function<bool()> &done);

// Runs loop, handling this thread's events, until done() holds, ms milliseconds have passed, or the
// session of the work that waits ends (GUI thread, SessionWait); whatever makes done() hold also quits
// the loop. Without a timer to be had it sleeps the time through.
enum class WaitEnd { Done, TimedOut, Cut };
WaitEnd run_events_for(QEventLoop &loop, int ms, const std::function<bool()> &done);

// Handles every pending event of this thread's event loop; does nothing on a thread without one.
void do_events();

// Sleeps the calling thread; no event is handled meanwhile.
void sleep_ms(int ms);
// For long loops over a big account's lists: a 1 ms sleep after every hundredth element (position
// counts from 1), so that the loop leaves the processor to others now and then. Tests turn it off.
void pace_after(std::int64_t position, bool pace = true);

// True when the calling thread runs an event loop that waits can keep alive (the GUI thread, or a
// QThread inside exec()).
bool thread_has_event_loop();

} // namespace Common
