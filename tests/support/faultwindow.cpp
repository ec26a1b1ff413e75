/*
 * Makes servers fail on a path for a timed stretch, or stops a program that asks too often, with
 * Qt timers on the test's thread. A fault window counts requests, injects the fault, waits, then
 * clears it and stores its figures; the limit polls a count and marks the program as ending. The
 * timers need that thread to handle events while it waits.
 */
#include "support/faultwindow.h"

#include <gtest/gtest.h>

#include "common/ending.h"

namespace Testing {

FaultWindow::FaultWindow(StandIn::Servers &servers, std::string role, std::string path, StandIn::Fault fault,
    std::chrono::milliseconds window, From from)
    : FaultWindow(servers, std::vector<std::string> {std::move(role)}, std::move(path), fault, window, from)
{
}

FaultWindow::FaultWindow(StandIn::Servers &servers, std::vector<std::string> roles, std::string path,
    StandIn::Fault fault, std::chrono::milliseconds window, From from)
    : m_servers(servers)
    , m_roles(std::move(roles))
    , m_path(std::move(path))
{
    // Taken before the fault goes in, so that earlier requests can be subtracted from the result.
    m_before = count();
    for (const std::string &role : m_roles)
        m_servers.inject(role, m_path, fault, -1);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { endOnceAskedEnough(); });
    if (from == From::Now) {
        m_clock.start();
        m_timer.start(window);
        return;
    }
    // The fault is already on while this polls; the request that starts the clock is therefore
    // part of requests().
    QObject::connect(&m_firstRequest, &QTimer::timeout, [this, window] {
        if (count() == m_before)
            return;
        m_firstRequest.stop();
        m_clock.start();
        m_timer.start(window);
    });
    m_firstRequest.start(10);
}

void FaultWindow::endOnceAskedEnough()
{
    // If a 3000 ms window ends with 2 requests, the single-shot timer is armed again in 10 ms
    // steps until 4 are counted or the clock reaches 60000 ms.
    if (count() - m_before < kLeastRequests && m_clock.elapsed() < 60000) {
        m_timer.start(10);
        return;
    }
    m_servers.clearFaults();
    m_seconds = double(m_clock.elapsed()) / 1000.0;
    m_requests = count() - m_before;
    m_ended = true;
    // The figures go into the test report (--gtest_output), for comparing runs.
    ::testing::Test::RecordProperty("fault_requests", m_requests);
    ::testing::Test::RecordProperty("fault_milliseconds", int(m_clock.elapsed()));
}

int FaultWindow::count() const
{
    int n = 0;
    for (const std::string &role : m_roles)
        n += m_servers.count(role, m_path);
    return n;
}

AskLimit::AskLimit(StandIn::Servers &servers, std::string role, std::string path, int most)
{
    m_timer.setInterval(10);
    QObject::connect(
        &m_timer, &QTimer::timeout, [this, &servers, role = std::move(role), path = std::move(path), most] {
            // No starting count is subtracted here, unlike in FaultWindow: with most at 5, a count
            // of 6 trips the limit.
            if (servers.count(role, path) <= most)
                return;
            m_timer.stop();
            m_reached = true;
            Common::set_program_ending(true);
        });
    m_timer.start();
}

AskLimit::~AskLimit()
{
    // A limit that was not reached leaves the mark alone, since someone else may have set it.
    if (m_reached)
        Common::set_program_ending(false);
}

} // namespace Testing
