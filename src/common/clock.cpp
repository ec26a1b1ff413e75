#include "common/clock.h"

#include <cstdio>

#include "common/runtime.h"

namespace Common {

std::atomic<int> g_server_time_offset{0};

namespace {

constexpr std::int64_t kUtc8Seconds = 28800;

std::int64_t unix_of(DateTime moment)
{
    const double local = datetime_diff(moment, to_datetime("1970/1/1"), TimeUnit::Second);
    return static_cast<std::int64_t>(local - double(kUtc8Seconds));
}

} // namespace

std::int64_t UnixNow()
{
    return unix_of(now());
}

std::string UnixToText(int t)
{
    // One reading of the clock for both the server time and the local time, so a second boundary
    // between two readings cannot shift the result.
    const DateTime local = now();
    const std::int64_t server = unix_of(local) + g_server_time_offset.load();
    const DateTime m = datetime_add(local, TimeUnit::Second, std::int64_t(t) - server);
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d", m.month(), m.day(), m.hour(), m.minute(),
                  m.second());
    return text;
}

std::string UnixToDateText(int t)
{
    const DateTime m = datetime_add(to_datetime("1970-01-01 08:00:00"), TimeUnit::Second, t);
    char text[80];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", m.year(), m.month(), m.day(), m.hour(),
                  m.minute(), m.second());
    return text;
}

} // namespace Common
