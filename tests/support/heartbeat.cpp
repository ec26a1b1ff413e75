#include "support/heartbeat.h"

#include <algorithm>

namespace Testing {

Heartbeat::Heartbeat()
{
    // A precise timer never fires before its time, so the ticks never count more time than passed.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_longest = std::max(m_longest, m_clock.restart());
        ++m_ticks;
    });
    m_clock.start();
    m_timer.start();
}

void Heartbeat::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_longest = std::max(m_longest, m_clock.elapsed());
}

qint64 Heartbeat::longestGapMs() const
{
    return m_timer.isActive() ? std::max(m_longest, m_clock.elapsed()) : m_longest;
}

} // namespace Testing
