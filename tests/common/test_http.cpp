// The synchronous request: what goes on the wire, what comes back, and that the window stays alive.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <thread>

#include "common/http.h"
#include "common/sessionlife.h"
#include "standin/rawserver.h"
#include "support/heartbeat.h"

using namespace Common;
using StandIn::RawServer;

namespace {

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

std::string headBlock(const std::string &request)
{
    return request.substr(0, request.find("\r\n\r\n") + 4);
}

std::string bodyOf(const std::string &request)
{
    return request.substr(request.find("\r\n\r\n") + 4);
}

} // namespace

TEST(UrlSplit, HostPortAndPath)
{
    struct Case
    {
        std::string url, host;
        int port;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"http://Game.Example.COM:8080/traindb/Op?a=1", "game.example.com", 8080, "/traindb/Op?a=1"},
        {"HTTP://HOST.example/Path", "host.example", 80, "/Path"},
        {"http://host.example", "host.example", 80, "/"},
        {"http://host.example:81", "host.example", 81, "/"},
        {"host.example:99/x/y", "host.example", 99, "/x/y"},
        {"host.example", "host.example", 80, "/"},
        // The path starts after the host, even when the host's text shows up in the query.
        {"http://a.b/c?u=http://a.b/d", "a.b", 80, "/c?u=http://a.b/d"},
        {"http://127.0.0.1:5/check?uin=1", "127.0.0.1", 5, "/check?uin=1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
        EXPECT_EQ(UrlPath(c.url), c.path) << c.url;
    }
}

TEST(HttpRequest, GetSendsTheDefaultLinesInOrder)
{
    RawServer server;
    const std::string url = server.base() + "/page?x=1";
    HttpRequestText(url, "get");
    const std::string request = server.waitForRequest(1);
    EXPECT_EQ(headBlock(request), "GET /page?x=1 HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
                                  "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n" +
                                      kAccept + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(HttpRequest, CallersLinesKeepTheirPlaceAndGetTheMissingDefaults)
{
    RawServer server;
    const std::string url = server.base() + "/p";
    struct Case
    {
        std::string given, expectedAfter;
    };
    const std::vector<Case> cases = {
        // A Referer in any letter case is not doubled; the other two follow the caller's lines.
        {"referer: http://x/\r\n", "referer: http://x/\r\n" + kAccept + "Accept-Language: zh-cn\r\n"},
        {"ACCEPT: */*\r\nX-One: 1\r\n", "ACCEPT: */*\r\nX-One: 1\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n"},
        {"accept-language: en\r\n", "accept-language: en\r\n" + kAccept + "Referer: " + url + "\r\n"},
        {"", kAccept + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n"},
    };
    std::size_t n = 0;
    for (const Case &c : cases) {
        std::string headers = c.given;
        HttpRequestOptions options;
        options.headers = &headers;
        HttpRequest(url, "GET", {}, options);
        EXPECT_EQ(headers, c.expectedAfter) << c.given;
        const std::string request = server.waitForRequest(++n);
        EXPECT_NE(request.find(c.expectedAfter + "\r\n"), std::string::npos) << request;
    }
}

TEST(HttpRequest, VerbAndBodyRules)
{
    RawServer server;
    const std::string url = server.base() + "/op";
    struct Case
    {
        std::string verb, body, requestLine, tail;
    };
    const std::string defaults = kAccept + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n";
    const std::vector<Case> cases = {
        {"POST", "a=1&b=2", "POST /op HTTP/1.1",
         defaults + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"},
        {"post", "{\"k\":\"中\"}", "POST /op HTTP/1.1",
         defaults + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n{\"k\":\"中\"}"},
        // An empty POST carries neither line and no body.
        {"POST", "", "POST /op HTTP/1.1", defaults + "\r\n"},
        // Anything but POST is a GET, and its body stays home.
        {"PUT", "ignored", "GET /op HTTP/1.1", defaults + "\r\n"},
        {"", "ignored", "GET /op HTTP/1.1", defaults + "\r\n"},
    };
    std::size_t n = 0;
    for (const Case &c : cases) {
        HttpRequestText(url, c.verb, c.body);
        const std::string request = server.waitForRequest(++n);
        EXPECT_TRUE(request.starts_with(c.requestLine + "\r\n")) << c.verb << ": " << request;
        EXPECT_TRUE(request.ends_with(c.tail)) << c.verb << ": " << request;
        if (c.body.empty() || c.requestLine.starts_with("GET")) {
            EXPECT_EQ(request.find("Content-Length"), std::string::npos) << request;
            EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
        }
    }
}

TEST(HttpRequest, RedirectedPost)
{
    // 301, 302 and 303 turn the POST into a GET that announces no body; 307 sends the POST again.
    for (const int code : {301, 302, 303, 307}) {
        SCOPED_TRACE(code);
        const bool keepsBody = code == 307;
        RawServer first;
        RawServer second;
        first.setResponse("HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + second.base()
            + "/target\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        second.setResponse(RawServer::response("arrived"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(HttpRequestText(first.base() + "/op", "POST", "a=1"), "arrived");
        EXPECT_LT(clock.elapsed(), 10000) << "an 18-second time-out was waited out";
        const std::string request = second.waitForRequest(1);
        EXPECT_TRUE(request.starts_with(keepsBody ? "POST /target HTTP/1.1\r\n" : "GET /target HTTP/1.1\r\n"))
            << request;
        EXPECT_EQ(request.find("\r\nContent-Length: 3\r\n") != std::string::npos, keepsBody) << request;
        EXPECT_EQ(request.find("\r\nContent-Type: ") != std::string::npos, keepsBody) << request;
        EXPECT_EQ(bodyOf(request), keepsBody ? "a=1" : "") << request;
    }
}

TEST(HttpRequest, PortWrittenAsNothingIsTheDefault)
{
    // Through a proxy, which shows the address asked for.
    RawServer proxy;
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    HttpRequestOptions options;
    options.proxy = &address;
    EXPECT_EQ(HttpRequestText("http://game.invalid:/traindb/Op", "GET", {}, options), "ok");
    const std::string request = proxy.waitForRequest(1);
    EXPECT_TRUE(request.starts_with("GET http://game.invalid/traindb/Op HTTP/1.1\r\n")
        || request.starts_with("GET http://game.invalid:80/traindb/Op HTTP/1.1\r\n"))
        << request;

    // A number beyond any port reaches no one.
    EXPECT_EQ(HttpRequestText("http://game.invalid:70000/traindb/Op", "GET", {}, options), "");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpRequest, RepliesAsReceived)
{
    RawServer server;
    const std::string url = server.base() + "/r";
    const std::string withZero = std::string("before\0after", 12);
    server.setResponse(RawServer::response(withZero, "Set-Cookie: a=1; path=/\r\n"));

    EXPECT_EQ(HttpRequest(url, ""), withZero);
    EXPECT_EQ(HttpRequestText(url, ""), "before");

    // Response headers are read only when asked for; an HTTP error's body is a body like any other.
    server.setResponse("HTTP/1.1 500 Oops\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfail");
    std::string responseHeaders;
    HttpRequestOptions options;
    options.responseHeaders = &responseHeaders;
    EXPECT_EQ(HttpRequestText(url, "", {}, options), "fail");
    EXPECT_TRUE(responseHeaders.starts_with("HTTP/1.1 500 Oops\r\n")) << responseHeaders;
    EXPECT_TRUE(responseHeaders.ends_with("Connection: close\r\n\r\n")) << responseHeaders;

    // Truncated replies give what arrived; an empty body is empty.
    server.setResponse("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"partial\":");
    EXPECT_EQ(HttpRequestText(url, ""), "{\"partial\":");
    server.setResponse(RawServer::response(""));
    EXPECT_EQ(HttpRequestText(url, ""), "");
}

TEST(HttpRequest, NoServerGivesAnEmptyReplyAndLeavesHeadersAlone)
{
    int port = 0;
    {
        RawServer gone;
        port = gone.port();
    }
    std::string responseHeaders = "untouched";
    HttpRequestOptions options;
    options.responseHeaders = &responseHeaders;
    EXPECT_EQ(HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/", "GET", {}, options), "");
    EXPECT_EQ(responseHeaders, "untouched");
}

TEST(HttpRequest, WindowEventsRunWhileARequestWaits)
{
    RawServer slow;
    slow.setSilent(true);
    RawServer quick;
    quick.setResponse(RawServer::response("inner"));

    // A server that never answers: the request ends by its 18-second time-out while timers keep firing,
    // and a request started from one of them completes inside the wait.
    int ticks = 0;
    std::string inner;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            inner = HttpRequestText(quick.base() + "/i", "");
    });
    timer.start();

    Testing::Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(HttpRequestText(slow.base() + "/never", ""), "");
    const qint64 elapsed = clock.elapsed();
    heartbeat.stop();
    EXPECT_GE(elapsed, 17000);
    EXPECT_LT(elapsed, 30000);
    EXPECT_LT(heartbeat.longestGapMs(), Testing::kFreezeMs) << "the window froze during the wait";
    EXPECT_EQ(inner, "inner");
}

TEST(HttpRequest, WorksOnAWorkerThread)
{
    RawServer server;
    server.setResponse(RawServer::response("from worker"));
    std::string reply;
    std::thread worker([&] { reply = HttpRequestText(server.base() + "/w", "POST", "x=1"); });
    worker.join();
    EXPECT_EQ(reply, "from worker");
    EXPECT_EQ(bodyOf(server.waitForRequest(1)), "x=1");
}

// A change of user gives up the old session's work on the GUI thread: the exchange it waits in is
// dropped at once instead of running to its 18-second time-out, and none starts until the work is
// resumed. A worker's request is not the session's and goes on.
TEST(HttpRequest, AbandonedSessionWorkDropsTheExchangeUnderWayAndStartsNone)
{
    RawServer silent;
    silent.setSilent(true);
    RawServer quick;
    quick.setResponse(RawServer::response("answer"));

    // The change comes once the request is out, however long a busy machine takes to send it.
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        if (silent.requests().empty())
            return;
        change.stop();
        end_session();
    });
    change.start(10);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(HttpRequestText(silent.base() + "/held", "POST", "x=1"), "");
    EXPECT_LT(clock.elapsed(), 10000) << "the exchange under way was waited out";
    EXPECT_FALSE(silent.waitForRequest(1).empty()) << "it had gone out before the change";

    EXPECT_EQ(HttpRequestText(quick.base() + "/after", ""), "");
    EXPECT_EQ(quick.connections(), 0) << "a request went out for the abandoned session";
    std::string fromWorker;
    std::thread worker([&] { fromWorker = HttpRequestText(quick.base() + "/worker", ""); });
    worker.join();
    EXPECT_EQ(fromWorker, "answer");

    begin_next_session();
    EXPECT_EQ(HttpRequestText(quick.base() + "/resumed", ""), "answer");
}
