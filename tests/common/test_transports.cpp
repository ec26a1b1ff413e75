// Both HTTP transports together: connections kept from one exchange to the next, waits while the
// application quits, and the memory of large replies.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/curl_support.h"
#include "common/delay.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "common/json.h"
#include "standin/rawserver.h"
#include "standin/standin.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"

using namespace Common;
using StandIn::RawServer;

namespace {

long residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

std::string clientRequest(const std::string &url, const std::string &method, const std::string &body)
{
    HttpClient client;
    return client.Request(url, method, "", body);
}

} // namespace

TEST(Transports, SequentialRequestsToAServerShareOneConnection)
{
    RawServer first;
    RawServer second;
    for (RawServer *server : {&first, &second}) {
        server->setKeepAlive(true);
        server->setResponse("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    const std::string a = first.base() + "/traindb/Op";
    const std::string b = second.base() + "/traindb/Op";
    const std::vector<std::pair<std::string, std::function<std::string()>>> steps = {
        {"client POST", [&] { return clientRequest(a, "POST", "{\"k\":1}"); }},
        {"client GET", [&] { return clientRequest(a, "GET", ""); }},
        {"other server", [&] { return clientRequest(b, "POST", "x=1"); }},
        {"synchronous POST", [&] { return HttpRequestText(a, "POST", "x=1"); }},
        {"synchronous GET", [&] { return HttpRequestText(a, "GET"); }},
        {"other server again", [&] { return HttpRequestText(b, "GET"); }},
        {"synchronous on a worker thread",
            [&] {
                std::string reply;
                std::thread worker([&] { reply = HttpRequestText(a, "POST", "w=1"); });
                worker.join();
                return reply;
            }},
        {"client after the worker", [&] { return clientRequest(a, "POST", "{\"k\":2}"); }},
    };
    for (const auto &[name, request] : steps)
        EXPECT_EQ(request(), "ok") << name;
    EXPECT_EQ(first.requests().size() + second.requests().size(), steps.size());
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(second.connections(), 1);
}

TEST(Transports, WaitsWhileTheApplicationQuitsDoNotSpin)
{
    StandIn::Servers servers;
    const std::string echo = servers.base("echo");
    struct Case
    {
        std::string name;
        std::function<std::string()> request;
        std::string expected;
        bool ticking; // a timer keeps firing meanwhile (and so keeps an idle time-out from ending the wait)
    };
    const std::vector<Case> cases = {
        {"client", [&] { return clientRequest(echo + "/slow?ms=1000", "GET", ""); }, "slow", true},
        {"synchronous", [&] { return HttpRequestText(echo + "/slow?ms=1000", "GET"); }, "slow", true},
        // Bytes keep coming for five seconds: only the client's own time-out can end this one early, or
        // on a busy machine that holds them up for a second the step without a byte, which keeps what
        // came; the whole reply would mean neither was kept.
        {"client time-out",
            [&] {
                HttpClient client;
                HttpClientOptions options;
                options.timeoutSeconds = 1;
                return std::string(client.Request(echo + "/drip?n=50&ms=100", options));
            },
            "", false},
    };
    struct Seen
    {
        std::string reply;
        qint64 wallMs = 0;
        double cpuMs = 0;
        int ticks = 0;
        qint64 tickedMs = 0;
    };
    std::vector<Seen> seen(cases.size());
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::optional<Testing::Heartbeat> heartbeat;
            if (cases[i].ticking)
                heartbeat.emplace();
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = Testing::thread_cpu_ms();
            seen[i].reply = cases[i].request();
            seen[i].cpuMs = Testing::thread_cpu_ms() - cpuBefore;
            seen[i].wallMs = clock.elapsed();
            if (heartbeat) {
                heartbeat->stop();
                seen[i].ticks = heartbeat->ticks();
                seen[i].tickedMs = heartbeat->tickedMs();
            }
        }
    });
    QCoreApplication::exec();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].ticking)
            EXPECT_EQ(seen[i].reply, cases[i].expected);
        else
            EXPECT_LT(seen[i].reply.size(), 50u) << seen[i].reply;
        EXPECT_GE(seen[i].wallMs, 900);
        // A waiting thread sleeps; a spinning one burns about as much CPU time as passes.
        EXPECT_LT(seen[i].cpuMs, double(seen[i].wallMs) / 4) << seen[i].wallMs << " ms";
        if (cases[i].ticking) {
            EXPECT_GE(seen[i].ticks, 1) << "the wait handled no events";
            // In ticks of the waiting thread, which a busy machine cannot add to.
            EXPECT_LT(seen[i].tickedMs, 4000);
        } else {
            // Nothing ticks here, so a busy machine's lateness is allowed for (the reply held back for
            // one second took 4.3 s in the sanitizer build). The default time-out would take 45 s.
            EXPECT_LT(seen[i].wallMs, 10000);
        }
    }
}

// A POST sent on with its body (307, 308) and then turned into a GET by a later redirect: from there on
// no request announces a body, or the server would wait for bytes that never come.
TEST(Transports, RedirectChainsDropTheBodyWhereThePostBecomesAGet)
{
    const std::vector<std::pair<std::string, std::function<std::string(const std::string &)>>> transports = {
        {"client", [](const std::string &url) { return clientRequest(url, "POST", "a=1"); }},
        {"synchronous", [](const std::string &url) { return HttpRequestText(url, "POST", "a=1"); }},
    };
    const std::vector<std::vector<int>> chains = {{307, 302}, {308, 303}, {307, 308, 301}, {308, 307}};
    for (const auto &[transport, post] : transports) {
        for (const std::vector<int> &codes : chains) {
            std::string name = transport;
            for (const int code : codes)
                name += " " + std::to_string(code);
            SCOPED_TRACE(name);
            std::vector<std::unique_ptr<RawServer>> servers;
            for (std::size_t i = 0; i <= codes.size(); ++i)
                servers.push_back(std::make_unique<RawServer>());
            for (std::size_t i = 0; i < codes.size(); ++i) {
                servers[i]->setResponse("HTTP/1.1 " + std::to_string(codes[i])
                    + " Moved\r\nLocation: " + servers[i + 1]->base() + "/hop" + std::to_string(i + 1)
                    + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            servers.back()->setResponse(RawServer::response("arrived"));

            EXPECT_EQ(post(servers.front()->base() + "/op"), "arrived");
            bool withBody = true;
            for (std::size_t i = 0; i < servers.size(); ++i) {
                const std::string request = servers[i]->waitForRequest(1);
                EXPECT_TRUE(request.starts_with(withBody ? "POST " : "GET ")) << i << ": " << request;
                EXPECT_EQ(request.find("\r\nContent-Length: 3\r\n") != std::string::npos, withBody)
                    << i << ": " << request;
                EXPECT_EQ(request.find("Content-Type") != std::string::npos, withBody) << i << ": " << request;
                EXPECT_EQ(request.ends_with("\r\n\r\na=1"), withBody) << i << ": " << request;
                withBody = withBody && i < codes.size() && (codes[i] == 307 || codes[i] == 308);
            }
        }
    }
}

// A server that sends the POST back to itself forever: the chain ends after ten redirects.
TEST(Transports, APostRedirectedWithItsBodyForeverEndsAtTheRedirectLimit)
{
    RawServer server;
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"client", [&] { return clientRequest(server.base() + "/op", "POST", "a=1"); }},
        {"synchronous", [&] { return HttpRequestText(server.base() + "/op", "POST", "a=1"); }},
    };
    server.setResponse("HTTP/1.1 307 Again\r\nLocation: /op\r\nContent-Length: 5\r\nConnection: close\r\n\r\nagain");
    std::size_t before = 0;
    for (const auto &[name, request] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(request(), "");
        EXPECT_EQ(server.requests().size() - before, 11u);
        before = server.requests().size();
    }
}

TEST(Transports, LargeRepliesGiveTheirMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
#endif
    StandIn::Servers servers;
    servers.inject("game_1", "/traindb/Huge", StandIn::Fault::Huge, -1);
    const std::string url = servers.base("game_1") + "/traindb/Huge";
    EXPECT_EQ(HttpRequestText(servers.base("echo") + "/target", "GET"), "target:GET");

    const long before = residentMb();
    // Two through each transport: a heap that keeps what large replies took ends about 120 MB above
    // where it began after these four, far past the allowance below.
    for (int i = 0; i < 4; ++i) {
        const Bytes reply = i % 2 == 0 ? clientRequest(url, "POST", "{}") : HttpRequest(url, "POST", "", "{}");
        ASSERT_EQ(reply.size(), StandIn::kHugeReplyBytes) << i;
        // Read as the game's loads read their replies.
        JsonValue value;
        ASSERT_TRUE(json_parse(value, reply));
        EXPECT_EQ(json_to_text(json_get_member(value, "res")), "0");
    }
    // Allowed: about one reply's worth left behind.
    const long bound = before + 40;
    QElapsedTimer clock;
    clock.start();
    while (residentMb() > bound && clock.elapsed() < 30000)
        DelayMicroseconds(100000);
    EXPECT_LE(residentMb(), bound) << "resident before: " << before << " MB";
}

// A server that keeps a reply alive with a byte now and then holds no exchange past the overall limit,
// even while the window's timers keep the client's own time-out from running out.
TEST(Transports, ATricklingReplyEndsAtTheOverallLimit)
{
    StandIn::Servers servers;
    const std::string echo = servers.base("echo");
    const std::string drip = "/drip?n=60&ms=1000"; // a byte a second for a minute
    const std::string redirected = "/redirect?to=/drip%3Fn%3D60%26ms%3D1000";
    const std::string keepingTheBody = redirected + "&code=307";
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"synchronous GET", [&] { return HttpRequestText(echo + drip, "GET"); }},
        {"synchronous POST, redirected", [&] { return HttpRequestText(echo + redirected, "POST", "a=1"); }},
        {"client POST", [&] { return clientRequest(echo + drip, "POST", "{}"); }},
        {"client POST, redirected", [&] { return clientRequest(echo + redirected, "POST", "{}"); }},
        {"synchronous POST, redirected with its body",
            [&] { return HttpRequestText(echo + keepingTheBody, "POST", "a=1"); }},
        {"client POST, redirected with its body", [&] { return clientRequest(echo + keepingTheBody, "POST", "{}"); }},
    };
    Curl::set_exchange_limit_for_testing(2000);
    for (const auto &[name, request] : cases) {
        SCOPED_TRACE(name);
        QTimer ticker;
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(request(), "");
        EXPECT_GE(clock.elapsed(), 1500);
        EXPECT_LT(clock.elapsed(), 12000);
    }
    Curl::set_exchange_limit_for_testing(Curl::kExchangeLimitMs);
    // A reply inside the limit arrives whole.
    EXPECT_EQ(HttpRequestText(echo + "/drip?n=3&ms=10", "GET"), "...");
}
