#include "common/backoff.h"

#include <algorithm>

#include "common/delay.h"
#include "common/sessionlife.h"
#include "common/threads.h"

namespace Common {

namespace {

// Long pauses are cut into slices of this length, so the end of the session is seen within one.
constexpr int kSliceMs = 100;

// Beside the session's end, a worker asked to stop (the program's end waits for it) gives up too.
bool givingUp()
{
    return work_session_ended() || stop_requested();
}

} // namespace

bool RetryBackoff::before_attempt()
{
    int ms = m_nextPauseMs;
    m_nextPauseMs = ms == 0 ? kFirstPauseMs : std::min(ms * 2, kLongestPauseMs);
    while (ms > 0 && !givingUp()) {
        const int slice = std::min(ms, kSliceMs);
        DelayMicroseconds(slice * 1000);
        ms -= slice;
    }
    return !givingUp();
}

void RetryBackoff::reset()
{
    m_nextPauseMs = 0;
}

} // namespace Common
