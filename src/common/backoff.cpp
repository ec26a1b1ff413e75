#include "common/backoff.h"

#include <algorithm>

#include "common/delay.h"
#include "common/ending.h"
#include "common/threads.h"

namespace Common {

namespace {

// Long pauses are cut into slices of this length, so the end of the program is seen within one.
constexpr int kSliceMs = 100;

} // namespace

bool giving_up()
{
    return program_ending() || stop_requested() || session_work_abandoned();
}

bool RetryBackoff::before_attempt()
{
    int ms = m_nextPauseMs;
    m_nextPauseMs = ms == 0 ? kFirstPauseMs : std::min(ms * 2, kLongestPauseMs);
    while (ms > 0 && !giving_up()) {
        const int slice = std::min(ms, kSliceMs);
        DelayMicroseconds(slice * 1000);
        ms -= slice;
    }
    return !giving_up();
}

void RetryBackoff::reset()
{
    m_nextPauseMs = 0;
}

} // namespace Common
