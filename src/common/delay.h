#pragma once
// Waits that keep the window alive: on the GUI thread a delay runs a local event loop, so timers,
// clicks and other handlers run inside it (and may start waits of their own). A worker thread has no
// window events to handle and simply sleeps.

#include <cstdint>

namespace Common {

// Returns after n microseconds (rounded up to whole milliseconds on the GUI thread). n <= 0 returns at
// once without handling any event. A handler that runs past the due time ends the delay when it returns.
void DelayMicroseconds(std::int64_t n);

// Handles every pending event of this thread's event loop; does nothing on a thread without one.
void do_events();

// Sleeps the calling thread; no event is handled meanwhile.
void sleep_ms(int ms);

// True when the calling thread runs an event loop that waits can keep alive (the GUI thread, or a
// QThread inside exec()).
bool thread_has_event_loop();

} // namespace Common
