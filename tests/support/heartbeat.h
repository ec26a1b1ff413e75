#pragma once
// Time bounds that hold on a busy machine. There a test's thread can wait seconds for a processor (in
// the sanitizer build most of all), so a bound on how long something took fails although nothing is
// wrong. Two measures leave that wait out:
// - OwnClock: the time a thread spent other than waiting for a processor (its wait in the kernel's run
//   queue, read from /proc); sleeping, blocking and working count in full. A loop that spins until
//   something else happens counts only the share of a busy processor it got.
// - Heartbeat: a timer of the thread that ticks only while the thread runs its event loop, and at most
//   once an interval however late it is: load takes ticks away but never adds any. A wait that handles
//   events is bounded from above by the ticks that passed in it; a window that must stay alive, by the
//   longest gap between two ticks in the thread's own time.

#include <QElapsedTimer>
#include <QTimer>

namespace Testing {

// A window that goes this long without handling an event, its waits for a processor left out, has
// frozen: longer than a window at work keeps it busy (a few hundred milliseconds in the sanitizer
// build), shorter than the freezes the tests look for, which last three seconds or more.
inline constexpr qint64 kFreezeMs = 2000;

class OwnClock
{
public:
    OwnClock(); // starts, for the calling thread, which alone reads it
    ~OwnClock();
    OwnClock(const OwnClock &) = delete;
    OwnClock &operator=(const OwnClock &) = delete;

    qint64 elapsedMs() const;
    qint64 restart(); // the time so far, and from now on again

private:
    struct Reading
    {
        qint64 wallNs = 0;
        qint64 queuedBeforeNs = 0;
        qint64 queuedAfterNs = 0;
    };
    qint64 runQueueNs() const; // 0 where the kernel does not tell
    Reading read() const;
    static qint64 between(const Reading &from, const Reading &to);
    int m_fd = -1;
    Reading m_start;
};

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
    // The longest stretch without a tick, the one under way included, in the thread's own time.
    qint64 longestGapMs() const;

private:
    QTimer m_timer;
    OwnClock m_clock;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace Testing
