#pragma once
// Paces a loop that asks a server again and again until it answers as wanted. The first attempt goes
// at once; before each further one the loop waits 1 ms, then twice as long as the time before, up to
// 2 s, so a server that stays down is asked at most a few times a second. The waits handle window
// events on the GUI thread (a worker thread sleeps) and come in short slices that notice the end of
// the program, or on a worker a request to stop, at once. A loop that succeeds ends with its pacer; a
// pacer that outlives a success is reset(). A loop gives up once its work's session has ended (a change
// of user or of server, the program's end).

namespace Common {

class RetryBackoff
{
public:
    static constexpr int kFirstPauseMs = 1;
    static constexpr int kLongestPauseMs = 2000;

    // Call before every attempt. Waits the pause due (none before the first attempt). False when the
    // loop should give up instead: its work's session has ended, or its worker was asked to stop.
    bool before_attempt();

    // The next attempt goes at once again, and the pauses start again from 1 ms.
    void reset();

    // The pause the next before_attempt() waits, in milliseconds.
    int next_pause_ms() const { return m_nextPauseMs; }

private:
    int m_nextPauseMs = 0;
};

} // namespace Common
