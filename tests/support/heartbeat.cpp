#include "support/heartbeat.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace Testing {

OwnClock::OwnClock()
{
    // The thread's own entry, so the clock may be read from any thread.
    const std::string path = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat";
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_wall.start();
    m_queuedNs = runQueueNs();
}

OwnClock::~OwnClock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 OwnClock::runQueueNs() const
{
    // "time on the processor, time waiting for it, time slices", in nanoseconds.
    char text[96] = {};
    if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    long long running = 0;
    long long queued = 0;
    return std::sscanf(text, "%lld %lld", &running, &queued) == 2 ? queued : 0;
}

qint64 OwnClock::elapsedMs() const
{
    return std::max<qint64>(0, m_wall.elapsed() - (runQueueNs() - m_queuedNs) / 1000000);
}

qint64 OwnClock::restart()
{
    const qint64 elapsed = elapsedMs();
    m_wall.restart();
    m_queuedNs = runQueueNs();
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
