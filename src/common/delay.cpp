#include "common/delay.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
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

bool g_workAbandoned = false; // GUI thread only
std::vector<QEventLoop *> g_guiWaits; // GUI thread only
unsigned g_abandonings = 0; // GUI thread only: how often waits were cut

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

WaitRegistration::WaitRegistration(QEventLoop &loop)
    : m_loop(onGuiThread() ? &loop : nullptr)
    , m_abandonings(m_loop ? g_abandonings : 0)
{
    if (m_loop)
        g_guiWaits.push_back(m_loop);
}

WaitRegistration::~WaitRegistration()
{
    if (m_loop)
        std::erase(g_guiWaits, m_loop);
}

bool WaitRegistration::cut() const
{
    return m_loop && g_abandonings != m_abandonings;
}

void abandon_session_work()
{
    if (!onGuiThread())
        return;
    g_workAbandoned = true;
    ++g_abandonings;
    // A wait nested in another returns first; the outer one follows as soon as control is back in it.
    for (QEventLoop *loop : g_guiWaits)
        loop->quit();
}

void resume_session_work()
{
    if (onGuiThread())
        g_workAbandoned = false;
}

bool session_work_abandoned()
{
    return onGuiThread() && g_workAbandoned;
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

namespace {

// One wait of ms milliseconds in a local event loop; false when abandon_session_work() cut it short.
bool waitInLoop(int ms)
{
    bool fired = false;
    QEventLoop loop;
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
        // No timer to be had: the delay must still end, so wait without handling events.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    const WaitRegistration registration(loop);
    run_events_until(loop, [&fired, &registration] { return fired || registration.cut(); });
    return !registration.cut();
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
