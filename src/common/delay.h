#pragma once
// Waits that keep the window alive: on the GUI thread a delay runs a local event loop, so timers,
// clicks and other handlers run inside it (and may start waits of their own). A worker thread has no
// window events to handle and simply sleeps.

#include <cstdint>
#include <functional>

class QEventLoop;

namespace Common {

// Waits n microseconds (whole milliseconds on the GUI thread, rounded up); n <= 0 returns at once and
// handles nothing. On the GUI thread abandon_session_work() ends it early. A handler that is still running when the time is up delays the return until it
// finishes, since the wait cannot return from under it.
void DelayMicroseconds(std::int64_t n);

// Runs loop until done() holds, handling this thread's events; whatever makes done() hold also quits
// the loop or posts an event to this thread. While the application is quitting exec() returns at once;
// the wait then goes on blocking in the event dispatcher instead of spinning.
void run_events_until(QEventLoop &loop, const std::function<bool()> &done);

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

// The old session's work on the GUI thread, given up when the user or the game server changes: from
// abandon_session_work() on, the delays and exchanges it is waiting in there end at once (an exchange
// is dropped, not waited out), retry loops give up, and no exchange starts there, until
// resume_session_work(). Delays begun afterwards run as usual, so a loop that polls with them does not
// spin. Worker threads go on as before.
void abandon_session_work();
void resume_session_work();
// True on the GUI thread between those two calls; false on any other thread.
bool session_work_abandoned();

// Held by a wait in a local event loop for as long as it runs, so that abandon_session_work() can end
// it: the loop is quit, and cut() then tells the wait to return. Only waits on the GUI thread take
// part; elsewhere cut() stays false.
class WaitRegistration
{
public:
    explicit WaitRegistration(QEventLoop &loop);
    ~WaitRegistration();
    WaitRegistration(const WaitRegistration &) = delete;
    WaitRegistration &operator=(const WaitRegistration &) = delete;

    bool cut() const;

private:
    QEventLoop *m_loop;
    unsigned m_abandonings;
};

} // namespace Common
