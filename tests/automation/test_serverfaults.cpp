// The stand-in's faults as the program's two transports see them: a late reply, an empty one,
// garbage, a server error, a reply cut short, a dropped connection, a handled request left without an
// answer and a lost session; one request in n; a rule for every path under a beginning.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "common/http.h"
#include "common/httpclient.h"
#include "session/gamerequest.h"
#include "standin/standin.h"
#include "standin/standin_game.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using StandIn::Fault;

namespace {

class StandInFaults : public ::testing::Test
{
protected:
    std::string get(const std::string &path, std::string *headers = nullptr)
    {
        Common::HttpRequestOptions options;
        options.responseHeaders = headers;
        return Common::HttpRequest(m_servers.base("echo") + path, "GET", {}, options);
    }
    std::string viaClient(const std::string &path)
    {
        Common::HttpClient client;
        return client.Request(m_servers.base("echo") + path);
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(StandInFaults, EachKindAsTheTransportsSeeIt)
{
    struct Case
    {
        const char *name;
        Fault fault;
        std::string body;
        const char *status; // first line of the response headers; "" when none came
    };
    const Case cases[] = {
        {"empty", Fault::Empty, "", "HTTP/1.1 200 OK"},
        {"garbage", Fault::Garbage, std::string("\x89<<not json>>\x01\xff{\"res\"", 20), "HTTP/1.1 200 OK"},
        {"server error", Fault::ServerError,
            "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
            "Error</h1></body></html>",
            "HTTP/1.1 500 Internal Server Error"},
        {"cut short: the first half", Fault::Truncated, "targe", "HTTP/1.1 200 OK"},
        {"dropped: no answer at all", Fault::Dropped, "", ""},
        {"handled, then no answer", Fault::Unanswered, "", ""},
    };
    // A kept connection that is dropped is tried once more on a new one, so a drop reaches the caller
    // only when that one is dropped too: the fault stays until the call is over.
    const auto faulty = [this](Fault fault, const std::function<std::string()> &call) {
        const int before = m_servers.faultsApplied();
        m_servers.inject("echo", "/target", fault, -1);
        const std::string reply = call();
        m_servers.clearFaults();
        const int taken = m_servers.faultsApplied() - before;
        if (fault == Fault::Dropped || fault == Fault::Unanswered) {
            EXPECT_GE(taken, 1);
            EXPECT_LE(taken, 2);
        } else {
            EXPECT_EQ(taken, 1);
        }
        return reply;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string headers = "";
        EXPECT_EQ(faulty(c.fault, [&] { return get("/target", &headers); }), c.body);
        EXPECT_EQ(headers.substr(0, headers.find("\r\n")), c.status);
        EXPECT_EQ(faulty(c.fault, [&] { return viaClient("/target"); }), c.body);
        EXPECT_EQ(get("/target"), "target:GET") << "one request each";
    }

    // Late: the answer comes whole after the delay.
    m_servers.inject("echo", "/target", Fault::Delay, 1, 400ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(viaClient("/target"), "target:GET");
    EXPECT_GE(clock.elapsed(), 350);
}

// A POST the server took but never answered reaches the caller as no answer, through both transports:
// it is not sent a second time, as a GET on a kept connection that died is.
TEST_F(StandInFaults, UnansweredPostIsSentOnce)
{
    const std::string url = m_servers.base("echo") + "/target";
    const std::vector<std::pair<const char *, std::function<std::string()>>> transports = {
        {"request", [&] { return std::string(Common::HttpRequest(url, "POST", "a=1")); }},
        {"client",
            [&] {
                Common::HttpClient client;
                return std::string(client.Request(url, "POST", "", "a=1"));
            }},
    };
    for (const auto &[name, post] : transports) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get("/target"), "target:GET") << "a kept connection to go out on";
        m_servers.clearRequests();
        m_servers.inject("echo", "/target", Fault::Unanswered);
        EXPECT_EQ(post(), "");
        EXPECT_EQ(m_servers.count("echo", "/target"), 1);
        EXPECT_EQ(post(), "target:POST") << "the next one is answered";
    }
    m_servers.clearFaults();
}

TEST_F(StandInFaults, OneRequestInNUnderAPathBeginning)
{
    m_servers.inject("echo", "/ta*", StandIn::FaultRule {Fault::Empty, 2, 0ms, 3});
    std::vector<std::string> replies;
    for (int i = 0; i < 8; ++i)
        replies.push_back(get("/target"));
    EXPECT_EQ(replies,
        (std::vector<std::string> {
            "target:GET", "target:GET", "", "target:GET", "target:GET", "", "target:GET", "target:GET"}));
    EXPECT_EQ(get("/set-cookie?prefix=faults"), "set") << "other paths are left alone";
    // An exact path comes before a beginning.
    m_servers.inject("echo", "/target", Fault::Garbage);
    m_servers.inject("echo", "/*", Fault::Empty);
    EXPECT_EQ(get("/target").size(), 20u);
    EXPECT_EQ(get("/target"), "target:GET");
    m_servers.clearFaults();
}

TEST_F(StandInFaults, LostSessionLastsUntilTheGameIsEnteredAgain)
{
    Testing::enter_game_session(m_servers, m_home, "game_1", std::nullopt);
    const std::string body = Session::JsonBody().session_members().str();
    m_servers.inject("game_1", "/traindb/*", Fault::SessionLost);
    EXPECT_EQ(Session::PostGame("SessionProbe", body), StandIn::lostSessionReply());
    EXPECT_EQ(Session::PostGame("SessionProbe", body), StandIn::lostSessionReply())
        << "the fault is spent, the loss stays";
    EXPECT_FALSE(Session::EnsureSession(StandIn::lostSessionReply()));
    EXPECT_EQ(
        Session::PostGame("SessionProbe", Session::JsonBody().session_members().str()), R"({"res":0,"uid":"4242"})");
}

} // namespace
