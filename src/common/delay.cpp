#include "common/delay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace Common {

bool thread_has_event_loop()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    QThread *current = QThread::currentThread();
    return current == app->thread() || current->loopLevel() > 0;
}

namespace {

// Bumped whenever a session's work is abandoned: work begun under an older value belongs to a session
// that has ended.
std::atomic<std::uint64_t> g_generation{1};
thread_local std::uint64_t t_generation = 0; // a worker's session; 0: the thread does no session work

bool g_workAbandoned = false; // GUI thread only
std::uint64_t g_guiGeneration = 1; // GUI thread only: the session its work belongs to
struct GuiWait
{
    QEventLoop *loop;
    std::uint64_t generation;
};
std::vector<GuiWait> g_guiWaits; // GUI thread only
unsigned g_abandonings = 0; // GUI thread only: how often waits were cut
int g_scopes = 0; // GUI thread only: SessionWorkScopes under way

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

bool oldWorkOnStack()
{
    if (g_scopes > 0)
        return true;
    return std::any_of(g_guiWaits.begin(), g_guiWaits.end(),
        [](const GuiWait &wait) { return wait.generation != g_generation.load(); });
}

void runAfterWork();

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
    if (g_workAbandoned && oldWorkOnStack())
        return; // the frame that unwinds last posts the check again
    resume_session_work();
    std::vector<AfterWork> waiting;
    waiting.swap(g_afterWork);
    for (AfterWork &after : waiting) {
        if (after.context && after.then)
            after.then();
    }
}

} // namespace

WaitRegistration::WaitRegistration(QEventLoop &loop)
    : m_loop(onGuiThread() ? &loop : nullptr)
    , m_abandonings(m_loop ? g_abandonings : 0)
    , m_generation(m_loop ? g_guiGeneration : 0)
{
    if (m_loop)
        g_guiWaits.push_back({m_loop, m_generation});
}

WaitRegistration::~WaitRegistration()
{
    if (!m_loop)
        return;
    std::erase_if(g_guiWaits, [this](const GuiWait &wait) { return wait.loop == m_loop; });
    if (session_generation_ended(m_generation))
        postCheck();
}

bool WaitRegistration::cut() const
{
    return m_loop && g_abandonings != m_abandonings;
}

std::uint64_t session_work_generation()
{
    if (onGuiThread())
        return g_guiGeneration;
    return t_generation;
}

bool session_generation_ended(std::uint64_t generation)
{
    return generation != 0 && generation != g_generation.load();
}

bool session_work_abandoned()
{
    if (onGuiThread())
        return g_workAbandoned;
    return session_generation_ended(t_generation);
}

void adopt_session_work(std::uint64_t generation)
{
    if (!onGuiThread())
        t_generation = generation;
}

void abandon_session_work()
{
    if (!onGuiThread())
        return;
    if (!g_workAbandoned) {
        g_workAbandoned = true;
        // Workers of the session see it at their next look; the GUI thread's waits are quit below.
        g_generation.fetch_add(1);
    }
    ++g_abandonings;
    // A wait nested in another returns first; the outer one follows as soon as control is back in it.
    for (const GuiWait &wait : g_guiWaits)
        wait.loop->quit();
}

void resume_session_work()
{
    if (!onGuiThread())
        return;
    g_workAbandoned = false;
    g_guiGeneration = g_generation.load();
}

SessionWorkScope::SessionWorkScope()
{
    if (onGuiThread())
        ++g_scopes;
}

SessionWorkScope::~SessionWorkScope()
{
    if (!onGuiThread())
        return;
    --g_scopes;
    if (g_scopes == 0)
        postCheck();
}

void after_session_work(QObject *context, std::function<void()> then)
{
    if (!onGuiThread())
        return;
    g_afterWork.push_back({context, std::move(then)});
    if (!g_workAbandoned || !oldWorkOnStack())
        runAfterWork();
}

void end_session_work_then(QObject *context, std::function<void()> then)
{
    abandon_session_work();
    after_session_work(context, std::move(then));
}

void run_events_until(QEventLoop &loop, const std::function<bool()> &done)
{
    if (done())
        return;
    loop.exec();
    // exec() also returns early when the application is quitting (and then returns at once on every
    // later call): keep waiting, blocked in the dispatcher, so callers that loop on waits never spin.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

WaitEnd run_events_for(QEventLoop &loop, int ms, const std::function<bool()> &done)
{
    bool fired = false;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&fired, &loop] {
        fired = true;
        // When a nested wait is running, this only marks our loop; it leaves once the nested one returns.
        loop.quit();
    });
    timer.start(std::chrono::milliseconds(ms));
    if (!timer.isActive()) {
        // No timer to be had: the wait must still end, so wait without handling events.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return done() ? WaitEnd::Done : WaitEnd::TimedOut;
    }
    const WaitRegistration registration(loop);
    run_events_until(loop, [&] { return fired || registration.cut() || done(); });
    if (done())
        return WaitEnd::Done;
    return registration.cut() ? WaitEnd::Cut : WaitEnd::TimedOut;
}

namespace {

// One wait of ms milliseconds in a local event loop; false when abandon_session_work() cut it short.
bool waitInLoop(int ms)
{
    QEventLoop loop;
    return run_events_for(loop, ms, [] { return false; }) != WaitEnd::Cut;
}

} // namespace

void DelayMicroseconds(std::int64_t n)
{
    if (n <= 0)
        return;
    if (!thread_has_event_loop()) {
        std::this_thread::sleep_for(std::chrono::microseconds(n));
        return;
    }
    // A timer runs for at most an int of milliseconds (about 24.8 days): a longer delay is several.
    std::int64_t ms = n / 1000 + (n % 1000 != 0 ? 1 : 0);
    while (ms > 0) {
        const int slice = int(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
        if (!waitInLoop(slice))
            return;
        ms -= slice;
    }
}

void do_events()
{
    if (thread_has_event_loop())
        QCoreApplication::processEvents();
}

void sleep_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void pace_after(std::int64_t position, bool pace)
{
    if (pace && position % 100 == 0)
        sleep_ms(1);
}

} // namespace Common
