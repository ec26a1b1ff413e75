#include "common/delay.h"

#include <chrono>
#include <cstdint>
#include <thread>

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

void DelayMicroseconds(int n)
{
    if (n <= 0)
        return;
    if (!thread_has_event_loop()) {
        std::this_thread::sleep_for(std::chrono::microseconds(n));
        return;
    }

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
    timer.start(std::chrono::milliseconds((std::int64_t(n) + 999) / 1000));
    if (!timer.isActive()) {
        // No timer to be had: the delay must still end, so wait without handling events.
        std::this_thread::sleep_for(std::chrono::microseconds(n));
        return;
    }
    run_events_until(loop, [&fired] { return fired; });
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

} // namespace Common
