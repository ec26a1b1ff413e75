#include "support/heartbeat.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace Testing {

OwnClock::OwnClock()
{
    const std::string path = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat";
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_start = read();
}

OwnClock::~OwnClock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 OwnClock::runQueueNs() const
{
    // "time on the processor, time waiting for it, time slices", in nanoseconds. The kernel adds a wait
    // once it is over, so the figure is whole only when read by the thread itself.
    char text[96] = {};
    if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    long long running = 0;
    long long queued = 0;
    return std::sscanf(text, "%lld %lld", &running, &queued) == 2 ? queued : 0;
}

OwnClock::Reading OwnClock::read() const
{
    // A thread that loses the processor between reading the clock and the run queue would count that
    // wait as its own at a start, or leave out time it had at an end. The run queue's figure only moves
    // across such a loss, so it is read on both sides of the clock until it stays still; on a machine
    // too busy for that, each side keeps the figure that makes the time shorter.
    Reading reading;
    reading.queuedBeforeNs = runQueueNs();
    for (int attempt = 0;; ++attempt) {
        reading.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
        reading.queuedAfterNs = runQueueNs();
        if (reading.queuedAfterNs == reading.queuedBeforeNs || attempt == 7)
            return reading;
        reading.queuedBeforeNs = reading.queuedAfterNs;
    }
}

qint64 OwnClock::between(const Reading &from, const Reading &to)
{
    const qint64 ns = (to.wallNs - from.wallNs) - (to.queuedAfterNs - from.queuedBeforeNs);
    return std::max<qint64>(0, ns / 1000000);
}

qint64 OwnClock::elapsedMs() const
{
    return between(m_start, read());
}

qint64 OwnClock::restart()
{
    const Reading now = read();
    const qint64 elapsed = between(m_start, now);
    m_start = now;
    return elapsed;
}

Heartbeat::Heartbeat()
{
    // A precise timer never fires before its time, so the ticks never count more time than passed.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_longest = std::max(m_longest, m_clock.restart());
        ++m_ticks;
    });
    m_timer.start();
}

void Heartbeat::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_longest = std::max(m_longest, m_clock.elapsedMs());
}

qint64 Heartbeat::longestGapMs() const
{
    return m_timer.isActive() ? std::max(m_longest, m_clock.elapsedMs()) : m_longest;
}

} // namespace Testing
