#include "common/delay.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "common/sessionlife.h"

namespace Common {

bool thread_has_event_loop()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    QThread *current = QThread::currentThread();
    return current == app->thread() || current->loopLevel() > 0;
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
    const SessionWait wait(loop);
    run_events_until(loop, [&] { return fired || wait.session_ended() || done(); });
    if (done())
        return WaitEnd::Done;
    return wait.session_ended() ? WaitEnd::Cut : WaitEnd::TimedOut;
}

namespace {

// One wait of ms milliseconds in a local event loop; false when the end of its session cut it short.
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
