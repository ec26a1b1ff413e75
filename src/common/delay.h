#pragma once
// Waits that keep the window alive: on the GUI thread a delay runs a local event loop, so timers,
// clicks and other handlers run inside it (and may start waits of their own). A worker thread has no
// window events to handle and simply sleeps.

#include <cstdint>
#include <functional>

class QEventLoop;
class QObject;

namespace Common {

// Waits n microseconds (whole milliseconds on the GUI thread, rounded up); n <= 0 returns at once and
// handles nothing. On the GUI thread abandon_session_work() ends it early. A handler that is still
// running when the time is up delays the return until it finishes, since the wait cannot return from
// under it.
void DelayMicroseconds(std::int64_t n);

// Runs loop until done() holds, handling this thread's events; whatever makes done() hold also quits
// the loop or posts an event to this thread. While the application is quitting exec() returns at once;
// the wait then goes on blocking in the event dispatcher instead of spinning.
void run_events_until(QEventLoop &loop, const std::function<bool()> &done);

// Runs loop, handling this thread's events, until done() holds, ms milliseconds have passed, or the
// session's work is abandoned (GUI thread); whatever makes done() hold also quits the loop. Without a
// timer to be had it sleeps the time through.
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

// Ending a session's work (a change of user or of game server, a quit). Every piece of work belongs to
// the session that was live when it began: the GUI thread's to the current one, a worker's to its
// starter's (StartThread passes it on). From abandon_session_work() on, that session's work gives up on
// every thread: the waits it is in on the GUI thread end at once, its exchanges are dropped and no new
// one starts, retry loops give up, and its workers' calls to the GUI thread are not run. Delays begun
// afterwards on the GUI thread run as usual, so a loop that polls with them does not spin.
// resume_session_work() starts the next session on the GUI thread; after_session_work() calls it by
// itself once the old session's work there has unwound.
void abandon_session_work();
void resume_session_work();
// True when the calling thread's work belongs to a session whose work was abandoned.
bool session_work_abandoned();
// The session the calling thread's work belongs to, and whether that one's work was abandoned.
std::uint64_t session_work_generation();
bool session_generation_ended(std::uint64_t generation);
// Makes the calling thread's work that of the given session (for a worker, at its start).
void adopt_session_work(std::uint64_t generation);

// Marks work of the live session on the GUI thread that runs handlers in its middle (a pass, a
// start-up), so that after_session_work() knows to wait for it to return.
class SessionWorkScope
{
public:
    SessionWorkScope();
    ~SessionWorkScope();
    SessionWorkScope(const SessionWorkScope &) = delete;
    SessionWorkScope &operator=(const SessionWorkScope &) = delete;
};

// Runs then (only while context lives) once the abandoned session's work on the GUI thread has unwound:
// no SessionWorkScope and no wait of it left on the stack; the next session's work is resumed just
// before. At once when no session's work is abandoned or none is left; else from the event loop. Bounded
// by the old work's own waits, all of which end when it is abandoned.
void after_session_work(QObject *context, std::function<void()> then);
// Both: ends the live session's work, then runs then as after_session_work() does.
void end_session_work_then(QObject *context, std::function<void()> then);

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
    std::uint64_t m_generation;
};

} // namespace Common
