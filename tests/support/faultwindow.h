#pragma once
// A long server fault, timed from the test's own thread: the fault starts at once, and a timer of the
// calling thread ends it after the window. The timer fires inside whatever wait the code under test is
// in, so the test can simply call a routine that asks until the server answers. What the window saw
// (requests of the path, real length) is noted as it ends, for a bound on the request rate, and
// recorded in the test report. A fault that the code under test reaches only after a slow start (a
// sign-in) can be timed from the first request it catches instead. On a busy machine the requests come
// more slowly: the fault lasts until the path has been asked kLeastRequests times (a minute at most),
// so that code that kept asking always shows that many.

#include <chrono>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include "standin/standin.h"

namespace Testing {

class FaultWindow
{
public:
    enum class From { Now, FirstRequest };
    static constexpr int kLeastRequests = 4;

    FaultWindow(StandIn::Servers &servers, std::string role, std::string path, StandIn::Fault fault,
        std::chrono::milliseconds window, From from = From::Now);
    // The same fault on the path of several roles at once; requests() counts them all.
    FaultWindow(StandIn::Servers &servers, std::vector<std::string> roles, std::string path, StandIn::Fault fault,
        std::chrono::milliseconds window, From from = From::Now);

    bool ended() const { return m_ended; }
    int requests() const { return m_requests; } // of the path while the fault lasted
    double seconds() const { return m_seconds; } // how long it really lasted
    double perSecond() const { return m_seconds > 0 ? m_requests / m_seconds : 0; }

private:
    int count() const;
    void endOnceAskedEnough();

    StandIn::Servers &m_servers;
    std::vector<std::string> m_roles;
    std::string m_path;
    int m_before = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QTimer m_firstRequest;
    bool m_ended = false;
    int m_requests = 0;
    double m_seconds = 0;
};

// A bound on code that might ask a server for ever: once the path has been asked more than `most`
// times, the program is marked as ending, so every asking loop gives up and the test fails on its
// counts instead of hanging. The mark is taken back when the bound goes.
class AskLimit
{
public:
    AskLimit(StandIn::Servers &servers, std::string role, std::string path, int most);
    ~AskLimit();
    AskLimit(const AskLimit &) = delete;
    AskLimit &operator=(const AskLimit &) = delete;

    bool reached() const { return m_reached; }

private:
    QTimer m_timer;
    bool m_reached = false;
};

} // namespace Testing
