#pragma once
// Time bounds that hold on a busy machine. There a test's thread can wait a second or more for a
// processor (in the sanitizer build most of all), so a bound on how late something may happen fails
// although nothing is wrong. A timer of the thread ticks only while the thread runs its event loop, and
// at most once an interval however late it is: load takes ticks away but never adds any. So a wait that
// handles events is bounded from above by the ticks that passed in it, and a window that must stay alive
// by the longest gap between two ticks.

#include <QElapsedTimer>
#include <QTimer>

namespace Testing {

// The longest a busy machine keeps a test's thread from running, with room to spare (up to about a
// second was seen). A window counts as frozen only past it, so the freezes the tests look for are made
// to last longer; a bound on how late a thread that does not tick may wake allows it on top.
inline constexpr qint64 kLongestStallMs = 2000;

class Heartbeat
{
public:
    static constexpr int kIntervalMs = 10;

    Heartbeat(); // ticks from now on
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    // Ends the measurement: what follows no longer counts.
    void stop();
    int ticks() const { return m_ticks; }
    // The ticks as time: never more than the time that passed.
    qint64 tickedMs() const { return qint64(m_ticks) * kIntervalMs; }
    // The longest stretch without a tick, the one under way included.
    qint64 longestGapMs() const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace Testing
