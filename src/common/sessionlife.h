#pragma once
// A signed-in session's lifetime, and the one question all of its work asks: has my session ended?
//
// Work belongs to the session that was live when it began: a handler on the GUI thread to the one
// live as it starts (SessionWork), a worker to its starter's (StartThread passes it on), a call a
// worker hands to the GUI thread to the worker's. Ending a session (a change of user or of game server,
// a quit) makes all of its work give up, on every thread: the waits it is in end, its exchanges are
// dropped and none starts, its loops stop, its message boxes go, and nothing it hands to the GUI thread
// is done any more. Until the next session begins the program is between sessions: work begun then
// belongs to the ended session and does nothing for anybody. The next session begins once the ended
// work on the GUI thread has unwound (begin_next_session_then).

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

class QEventLoop;
class QObject;

namespace Common {

// Sessions are numbered from 1 on; 0 names none (a thread that does no session's work).
using SessionId = std::uint64_t;

// The session work begun now belongs to; between sessions, the one that ended last.
SessionId live_session();
bool between_sessions();

// Whether the session has ended (by its own end: the program's end is a fact of its own). Any thread.
bool session_ended(SessionId session);

// The session of the calling work: on the GUI thread the innermost SessionWork's (outside any, the
// live one); on a worker the one it was started for (0 on a thread not started by StartThread).
SessionId work_session();
// The question every loop and wait of a session asks: has the calling work's session ended? The
// program's end ends the work of every session, so then it is true as well.
bool work_session_ended();

// Makes the calling worker's work that of the session (StartThread does it as the worker starts).
void work_for_session(SessionId session);

// Ends the live session (GUI thread; between sessions nothing more happens): the waits of its work on
// the GUI thread end at once, and its work on every thread gives up at its next look.
void end_session();
// Begins the next session (GUI thread). begin_next_session_then does it once the ended work is gone.
void begin_next_session();

// One piece of work on the GUI thread, from its start to its return (a handler, a pass, a start-up):
// of the session live as it starts, or of the one given (a worker's call). Elsewhere it does nothing.
class SessionWork
{
public:
    SessionWork();
    explicit SessionWork(SessionId session);
    ~SessionWork();
    SessionWork(const SessionWork &) = delete;
    SessionWork &operator=(const SessionWork &) = delete;

    // Whether this work's session has ended (session_ended()).
    bool ended() const;

private:
    SessionId m_session;
    bool m_onStack;
};

// A handler of a session's control or timer: each call runs as a SessionWork, and does nothing when
// its session has already ended (between sessions).
template <typename Handler> auto session_handler(Handler handler)
{
    return [handler = std::move(handler)]([[maybe_unused]] auto &&...args) {
        const SessionWork work;
        if (work.ended())
            return;
        if constexpr (std::is_invocable_v<const Handler &, decltype(args)...>)
            std::invoke(handler, std::forward<decltype(args)>(args)...);
        else
            std::invoke(handler);
    };
}

// A wait on the GUI thread (a local event loop, a message box) held by its work for as long as it
// runs, so that the end of the work's session ends it: end is called then, once. A wait begun after
// its session ended runs as usual, so that a loop that polls with waits does not spin. Elsewhere it
// does nothing.
class SessionWait
{
public:
    explicit SessionWait(QEventLoop &loop); // its end quits the loop
    explicit SessionWait(std::function<void()> end);
    ~SessionWait();
    SessionWait(const SessionWait &) = delete;
    SessionWait &operator=(const SessionWait &) = delete;

    // True once the work's session has ended since the wait began (work_session_ended()).
    bool session_ended() const;

private:
    friend void end_session();
    SessionId m_session = 0;
    bool m_live = false; // the session was live as the wait began
    bool m_onStack = false;
    bool m_ended = false; // end was called
    std::function<void()> m_end;
};

// Runs then (only while context lives) as work of the next session, once the ended session's work on
// the GUI thread has unwound: no SessionWork and no SessionWait of an ended session left on the stack;
// the next session begins just before. At once while a session is live, or when no ended work is
// left; else from the event loop. Bounded by the ended work's own waits, which all end with it.
void begin_next_session_then(QObject *context, std::function<void()> then);
// Ends the live session, then as begin_next_session_then.
void end_session_then(QObject *context, std::function<void()> then);

// Runs act unless the calling work's session has ended; false when it has. On a worker, the look and
// act are one step against end_session(), so nothing acts for a session once its end has begun (act
// should be short: the end waits for it).
bool act_for_live_session(const std::function<void()> &act);

} // namespace Common
