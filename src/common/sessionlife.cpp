#include "common/sessionlife.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "common/ending.h"

namespace Common {

namespace {

// The live session's number times two, plus one once it has ended (between sessions): one word, so
// that any thread reads both at once.
std::atomic<std::uint64_t> g_state{2};
// Held while a session ends, and by a worker that acts for its session (act_for_live_session).
std::mutex g_endMutex;
thread_local SessionId t_session = 0;

// The work and the waits under way on the GUI thread, innermost last.
struct Frame
{
    SessionId session;
    const void *owner;
    SessionWait *wait; // null for a SessionWork
};
std::vector<Frame> g_frames; // GUI thread only

struct AfterWork
{
    QPointer<QObject> context;
    std::function<void()> then;
};
std::vector<AfterWork> g_afterWork; // GUI thread only
bool g_checkPosted = false;

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool hasEnded(SessionId session)
{
    if (session == 0)
        return false;
    const std::uint64_t state = g_state.load();
    const SessionId live = state >> 1;
    return session < live || (session == live && (state & 1) != 0);
}

bool endedWorkOnStack()
{
    return std::any_of(g_frames.begin(), g_frames.end(), [](const Frame &frame) { return hasEnded(frame.session); });
}

void runAfterWork();
void postCheck();

// The work or wait has returned: the last of an ended session's lets the next session begin.
void leaveStack(const void *owner, SessionId session)
{
    const auto it = std::find_if(
        g_frames.rbegin(), g_frames.rend(), [owner](const Frame &frame) { return frame.owner == owner; });
    if (it != g_frames.rend())
        g_frames.erase(std::next(it).base());
    if (hasEnded(session))
        postCheck();
}

// Looks again from the event loop, where the frame that asked has returned.
void postCheck()
{
    if (g_checkPosted || g_afterWork.empty())
        return;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        g_checkPosted = true;
        QTimer::singleShot(0, app, [] {
            g_checkPosted = false;
            runAfterWork();
        });
    }
}

void runAfterWork()
{
    if (g_afterWork.empty())
        return;
    if (between_sessions() && endedWorkOnStack())
        return; // the frame that unwinds last posts the check again
    begin_next_session();
    std::vector<AfterWork> waiting;
    waiting.swap(g_afterWork);
    for (AfterWork &after : waiting) {
        if (!after.context || !after.then)
            continue;
        const SessionWork work;
        after.then();
    }
}

} // namespace

SessionId live_session()
{
    return g_state.load() >> 1;
}

bool between_sessions()
{
    return (g_state.load() & 1) != 0;
}

bool session_ended(SessionId session)
{
    return hasEnded(session);
}

SessionId work_session()
{
    if (!onGuiThread())
        return t_session;
    for (auto it = g_frames.rbegin(); it != g_frames.rend(); ++it) {
        if (!it->wait)
            return it->session;
    }
    return live_session();
}

bool work_session_ended()
{
    return program_ending() || hasEnded(work_session());
}

void work_for_session(SessionId session)
{
    if (!onGuiThread())
        t_session = session;
}

void end_session()
{
    if (!onGuiThread())
        return;
    {
        const std::lock_guard lock(g_endMutex);
        g_state.fetch_or(1);
    }
    // A wait nested in another returns first; the outer one follows as soon as control is back in it.
    // Ending a wait may run code that starts or ends others: each is looked up again before its end.
    std::vector<SessionWait *> waits;
    for (const Frame &frame : g_frames) {
        if (frame.wait)
            waits.push_back(frame.wait);
    }
    for (SessionWait *wait : waits) {
        const bool still = std::any_of(
            g_frames.begin(), g_frames.end(), [wait](const Frame &frame) { return frame.wait == wait; });
        if (!still || !wait->m_live || wait->m_ended || !hasEnded(wait->m_session))
            continue;
        wait->m_ended = true;
        if (wait->m_end)
            wait->m_end();
    }
}

void begin_next_session()
{
    if (!onGuiThread())
        return;
    const std::lock_guard lock(g_endMutex);
    const std::uint64_t state = g_state.load();
    if ((state & 1) != 0)
        g_state.store(((state >> 1) + 1) << 1);
}

SessionWork::SessionWork()
    : SessionWork(onGuiThread() ? live_session() : work_session())
{
}

SessionWork::SessionWork(SessionId session)
    : m_session(session)
    , m_onStack(onGuiThread())
{
    if (m_onStack)
        g_frames.push_back({m_session, this, nullptr});
}

SessionWork::~SessionWork()
{
    if (m_onStack)
        leaveStack(this, m_session);
}

bool SessionWork::ended() const
{
    return session_ended(m_session);
}

SessionWait::SessionWait(QEventLoop &loop)
    : SessionWait([&loop] { loop.quit(); })
{
}

SessionWait::SessionWait(std::function<void()> end)
    : m_onStack(onGuiThread())
    , m_end(std::move(end))
{
    if (!m_onStack)
        return;
    m_session = work_session();
    m_live = !program_ending() && !hasEnded(m_session);
    g_frames.push_back({m_session, this, this});
}

SessionWait::~SessionWait()
{
    if (m_onStack)
        leaveStack(this, m_session);
}

bool SessionWait::session_ended() const
{
    return m_live && (m_ended || program_ending() || hasEnded(m_session));
}

void begin_next_session_then(QObject *context, std::function<void()> then)
{
    if (!onGuiThread())
        return;
    g_afterWork.push_back({context, std::move(then)});
    if (!between_sessions() || !endedWorkOnStack())
        runAfterWork();
}

void end_session_then(QObject *context, std::function<void()> then)
{
    end_session();
    begin_next_session_then(context, std::move(then));
}

bool act_for_live_session(const std::function<void()> &act)
{
    // On the GUI thread no session can end between the look and the act.
    std::unique_lock<std::mutex> lock(g_endMutex, std::defer_lock);
    if (!onGuiThread())
        lock.lock();
    if (work_session_ended())
        return false;
    act();
    return true;
}

} // namespace Common
