// The HTTP client object: URL and proxy reading, what goes on the wire, what is read back from a reply
// (headers, cookies), the shared cookie store, and the wait: events keep flowing, nested exchanges
// complete, and an exchange that hears nothing is abandoned without harm.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "standin/rawserver.h"
#include "standin/standin.h"
#include "support/heartbeat.h"

using namespace Common;
using StandIn::RawServer;

namespace {

const std::string kAccept
    = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const std::string kBlanks(4096, ' ');

std::string headBlock(const std::string &request)
{
    return request.substr(0, request.find("\r\n\r\n") + 4);
}

// A whole response whose header block (status line to the empty line) is exactly blockSize bytes.
std::string responseWithBlockOf(std::size_t blockSize, const std::string &cookieLines)
{
    const std::string start = "HTTP/1.1 200 OK\r\n" + cookieLines;
    const std::string end = "Content-Length: 2\r\nConnection: close\r\n\r\n";
    const std::string fillStart = "X-Fill: ";
    const std::size_t fixed = start.size() + end.size() + fillStart.size() + 2;
    return start + fillStart + std::string(blockSize - fixed, 'f') + "\r\n" + end + "ok";
}

} // namespace

// --- URL, time-out and proxy reading ------------------------------------------------------------

TEST(HttpClientUrl, HostPortPathAndScheme)
{
    struct Case
    {
        std::string url, host, hostWithPort;
        int port;
        std::string path;
        bool secure;
    };
    const std::vector<Case> cases = {
        {"http://Game.Example.COM:8080/traindb/Op?a=1", "game.example.com", "game.example.com:8080", 8080,
            "/traindb/Op?a=1", false},
        {"HTTPS://Secure.Example/x", "secure.example", "secure.example", 443, "/x", true},
        {"https://h.example:8443", "h.example", "h.example:8443", 8443, "/", true},
        {"http://h.example", "h.example", "h.example", 80, "/", false},
        {"host.example:99/x/y", "host.example", "host.example:99", 99, "/x/y", false},
        // A query right after the host becomes part of the host name; the path is "/".
        {"http://host.example?x=1", "host.example?x=1", "host.example?x=1", 80, "/", false},
        // The path starts after the host even when the host's text appears again in the query...
        {"http://a.b/c?u=http://a.b/d", "a.b", "a.b", 80, "/c?u=http://a.b/d", false},
        // ...and a host whose name also occurs in the scheme's letters is not found there.
        {"http://p/x", "p", "p", 80, "/x", false},
        {"https://t:9/s", "t", "t:9", 9, "/s", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpClient::UrlHost(c.url), c.host);
        EXPECT_EQ(HttpClient::UrlHost(c.url, true), c.hostWithPort);
        EXPECT_EQ(HttpClient::UrlPort(c.url), c.port);
        EXPECT_EQ(HttpClient::UrlPath(c.url), c.path);
        EXPECT_EQ(HttpClient::UrlIsSecure(c.url), c.secure);
    }
}

TEST(HttpClientTimeout, StepTimeOutIsAThirdCappedAt15Seconds)
{
    struct Case
    {
        int timeoutMs, step;
    };
    for (const Case &c :
        std::vector<Case> {{45000, 15000}, {12000, 4000}, {46000, 15000}, {600000, 15000}, {1000, 333}, {2, 0}}) {
        EXPECT_EQ(HttpClient::StepTimeoutMs(c.timeoutMs), c.step) << c.timeoutMs;
    }

    // The overall time-out in seconds: none, 0 or a negative count means 45.
    RawServer server;
    struct Given
    {
        int seconds, timeoutMs;
    };
    for (const Given &g :
        std::vector<Given> {{0, 45000}, {12, 12000}, {-3, 45000}, {60, 60000}, {1000000000, 2147483000}}) {
        HttpClient client;
        HttpClientOptions options;
        options.timeoutSeconds = g.seconds;
        client.Request(server.base() + "/t", options);
        EXPECT_EQ(client.timeout_ms(), g.timeoutMs) << g.seconds;
    }
}

TEST(HttpClientProxy, AddressUserAndPassword)
{
    struct Case
    {
        std::string text;
        bool used;
        std::string address;
        bool credentials;
        std::string user, password;
    };
    const std::vector<Case> cases = {
        {"", false, "", false, "", ""},
        {"   ", false, "   ", false, "", ""},
        {"10.0.0.1:8080", true, "10.0.0.1:8080", false, "", ""},
        {"10.0.0.1:8080{alice}[s3cret]", true, "10.0.0.1:8080", true, "alice", "s3cret"},
        // Without "{" the text is the address, brackets and all.
        {"10.0.0.1:8080[s3cret]", true, "10.0.0.1:8080[s3cret]", false, "", ""},
        // A missing closing mark runs to the end of the text.
        {"p:1{bob[pw", true, "p:1", true, "bob[pw", "pw"},
        {"p:1{bob}", true, "p:1", true, "bob", ""},
        {"p:1{}[]", true, "p:1", true, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ProxySettings proxy = HttpClient::ParseProxy(c.text);
        EXPECT_EQ(proxy.used, c.used);
        EXPECT_EQ(proxy.address, c.address);
        EXPECT_EQ(proxy.hasCredentials, c.credentials);
        EXPECT_EQ(proxy.user, c.user);
        EXPECT_EQ(proxy.password, c.password);
    }
}

// --- the request on the wire ------------------------------------------------------------------

TEST(HttpClientWire, VerbAndBodyRules)
{
    RawServer server;
    const std::string url = server.base() + "/traindb/Op?x=1";
    const std::string defaults = kAccept + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n";
    struct Case
    {
        std::string method, body, requestLine, tail;
    };
    const std::vector<Case> cases = {
        {"", "ignored", "GET /traindb/Op?x=1 HTTP/1.1", defaults + "\r\n"},
        {"post", "{\"k\":\"中\"}", "POST /traindb/Op?x=1 HTTP/1.1",
            defaults + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n{\"k\":\"中\"}"},
        // An empty POST carries neither line and no body.
        {"POST", "", "POST /traindb/Op?x=1 HTTP/1.1", defaults + "\r\n"},
        // Other verbs are sent as they are, without a body.
        {"put", "ignored", "PUT /traindb/Op?x=1 HTTP/1.1", defaults + "\r\n"},
        {"Delete", "", "DELETE /traindb/Op?x=1 HTTP/1.1", defaults + "\r\n"},
    };
    std::size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        HttpClient client;
        EXPECT_EQ(client.Request(url, c.method, "", c.body), "ok");
        const std::string request = server.waitForRequest(++n);
        EXPECT_TRUE(request.starts_with(c.requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(server.port())
            + "\r\nUser-Agent: " + std::string(kUserAgent) + "\r\n"))
            << request;
        EXPECT_TRUE(request.ends_with(c.tail)) << request;
        if (c.body.empty() || !c.requestLine.starts_with("POST")) {
            EXPECT_EQ(request.find("Content-"), std::string::npos) << request;
            EXPECT_EQ(request.find("Expect"), std::string::npos) << request;
        }
    }
}

TEST(HttpClientWire, CallersLinesGetOnlyTheMissingDefaults)
{
    RawServer server;
    const std::string url = server.base() + "/p";
    struct Case
    {
        std::string given, body, expectedHeaders;
    };
    const std::string ct = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::vector<Case> cases = {
        {"referer: http://x/\r\n", "", "referer: http://x/\r\n" + kAccept + "Accept-Language: zh-cn\r\n"},
        {"ACCEPT: */*\r\nX-One: 1\r\n", "",
            "ACCEPT: */*\r\nX-One: 1\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n"},
        {"Accept-LANGUAGE: en\r\n", "", "Accept-LANGUAGE: en\r\n" + kAccept + "Referer: " + url + "\r\n"},
        // The caller's content type stays the only one...
        {"content-type: text/json\r\n", "a=1",
            "content-type: text/json\r\n" + kAccept + "Referer: " + url
                + "\r\nAccept-Language: zh-cn\r\nContent-Length: 3\r\n"},
        // ...while a caller's Content-Length is followed by the computed one.
        {"Content-Length: 99\r\n", "a=1",
            "Content-Length: 99\r\n" + kAccept + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n" + ct
                + "Content-Length: 3\r\n"},
    };
    std::size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        HttpClient client;
        client.Request(url, "POST", c.given, c.body);
        EXPECT_EQ(client.headers(), c.expectedHeaders);
        const std::string request = server.waitForRequest(++n);
        EXPECT_NE(request.find(c.expectedHeaders + "\r\n" + c.body), std::string::npos) << request;
    }
}

TEST(HttpClientWire, UserAgentAndOwnCookieLine)
{
    RawServer server;
    const std::string url = server.base() + "/u";
    struct Case
    {
        std::string userAgent, cookies, expectedAgent, expectedCookieLine;
    };
    const std::vector<Case> cases = {
        {"", "", std::string(kUserAgent), ""},
        {" \t ", "", std::string(kUserAgent), ""},
        {"Own/1.0", "", "Own/1.0", ""},
        // The caller's cookie text is sent as given, on a line of its own, and not added to the headers.
        {"", "uin=o123; skey=@abc", std::string(kUserAgent), "Cookie: uin=o123; skey=@abc\r\n"},
        {"", "   ", std::string(kUserAgent), ""},
    };
    std::size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userAgent + "|" + c.cookies);
        HttpClient client;
        HttpClientOptions options;
        options.userAgent = c.userAgent;
        std::string cookies = c.cookies;
        options.cookies = &cookies;
        client.Request(url, options);
        const std::string head = headBlock(server.waitForRequest(++n));
        EXPECT_NE(head.find("\r\nUser-Agent: " + c.expectedAgent + "\r\n"), std::string::npos) << head;
        if (c.expectedCookieLine.empty())
            EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
        else
            EXPECT_NE(head.find(c.expectedCookieLine), std::string::npos) << head;
        EXPECT_EQ(client.headers().find("Cookie"), std::string::npos);
    }
}

TEST(HttpClientWire, CredentialsGoOutOnlyWhenAsked)
{
    // The server and the proxy each ask once; the second request answers with the credentials.
    RawServer server;
    server.setResponse("HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n");
    HttpClient client;
    HttpClientOptions options;
    options.userName = "alice";
    options.password = "pw";
    client.Request(server.base() + "/login", options);
    EXPECT_EQ(server.waitForRequest(1).find("Authorization"), std::string::npos);
    EXPECT_NE(server.waitForRequest(2).find("\r\nAuthorization: Basic YWxpY2U6cHc=\r\n"), std::string::npos);
    // A POST goes again whole once it has been asked.
    RawServer posted;
    posted.setResponse("HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n");
    HttpClientOptions post = options;
    post.method = "POST";
    post.postData = "a=1";
    client.Request(posted.base() + "/login", post);
    const std::string again = posted.waitForRequest(2);
    EXPECT_NE(again.find("\r\nAuthorization: Basic YWxpY2U6cHc=\r\n"), std::string::npos) << again;
    EXPECT_TRUE(again.ends_with("\r\n\r\na=1")) << again;

    // A user name and password of spaces are none.
    RawServer blank;
    options.userName = "  ";
    options.password = " ";
    client.Request(blank.base() + "/login", options);
    EXPECT_EQ(blank.waitForRequest(1).find("Authorization"), std::string::npos);

    RawServer proxy;
    proxy.setResponse("HTTP/1.1 407 Who\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
    HttpClientOptions viaProxy;
    viaProxy.proxy = "127.0.0.1:" + std::to_string(proxy.port()) + "{bob}[secret]";
    client.Request("http://game.invalid/traindb/Op", viaProxy);
    EXPECT_EQ(client.proxy(), "127.0.0.1:" + std::to_string(proxy.port()));
    const std::string first = proxy.waitForRequest(1);
    EXPECT_TRUE(first.starts_with("GET http://game.invalid:80/traindb/Op HTTP/1.1\r\n")
        || first.starts_with("GET http://game.invalid/traindb/Op HTTP/1.1\r\n"))
        << first;
    EXPECT_EQ(first.find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(proxy.waitForRequest(2).find("\r\nProxy-Authorization: Basic Ym9iOnNlY3JldA==\r\n"), std::string::npos);
}

TEST(HttpClientWire, RedirectedPost)
{
    // From one server to another (another origin): 301/302/303 turn the POST into a GET that announces
    // no body; 307 sends the POST again. The caller's cookie line stays with its origin.
    struct Case
    {
        int code;
        std::string requestLine, tail;
    };
    const std::vector<Case> cases = {
        {301, "GET /target HTTP/1.1", "Accept-Language: zh-cn\r\n\r\n"},
        {302, "GET /target HTTP/1.1", "Accept-Language: zh-cn\r\n\r\n"},
        {303, "GET /target HTTP/1.1", "Accept-Language: zh-cn\r\n\r\n"},
        {307, "POST /target HTTP/1.1",
            "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            "3\r\n\r\na=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        RawServer first;
        RawServer second;
        first.setResponse("HTTP/1.1 " + std::to_string(c.code) + " Moved\r\nLocation: " + second.base()
            + "/target\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        HttpClient client;
        HttpClientOptions options;
        options.method = "POST";
        options.postData = "a=1";
        std::string cookies = "mine=1";
        options.cookies = &cookies;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(client.Request(first.base() + "/op", options), "ok");
        EXPECT_LT(clock.elapsed(), 10000) << "a 15-second step was waited out";
        EXPECT_NE(first.waitForRequest(1).find("\r\nCookie: mine=1\r\n"), std::string::npos);
        const std::string request = second.waitForRequest(1);
        EXPECT_TRUE(request.starts_with(c.requestLine + "\r\n")) << request;
        EXPECT_TRUE(request.ends_with(c.tail)) << request;
        EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
        EXPECT_EQ(client.response_headers().substr(0, 15), "HTTP/1.1 200 OK");
    }
}

// --- what is read back ------------------------------------------------------------------------

TEST(HttpClientReply, SetCookieLinesBecomeCookiesAndReceivedCookies)
{
    RawServer server;
    const std::string prefix = "http://127.0.0.1\x01";
    struct Case
    {
        std::string name, setCookieLines, callersCookies, expectedCookies, expectedReceived;
    };
    const std::vector<Case> cases = {
        {"attributes then bare", "Set-Cookie: rc_sid=abc; path=/; HttpOnly\r\nset-cookie: rc_plain=2\r\n", "old=1",
            "rc_sid=abc;rc_plain=2;",
            prefix + "rc_sid\x01" + "abc; path=/; HttpOnly\r\n" + prefix + "rc_plain\x01" + "2\r\n"},
        {"no equals sign", "Set-Cookie: rc_flag; secure\r\n", "old=1", "rc_flag;",
            prefix + "\x01" + "rc_flag; secure\r\n"},
        // The words in another header's value name no cookie.
        {"mentioned elsewhere", "X-Note: Set-Cookie: rc_fake=1\r\n", "old=1", "", ""},
        // A reply without cookies empties the caller's cookie text.
        {"none", "", "old=1", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(RawServer::response("ok", c.setCookieLines));
        HttpClient client;
        HttpClientOptions options;
        std::string cookies = c.callersCookies;
        std::string received = "stale";
        std::string responseHeaders;
        options.cookies = &cookies;
        options.receivedCookies = &received;
        options.responseHeaders = &responseHeaders;
        options.storeCookies = false; // keeps these names out of the shared store
        EXPECT_EQ(client.Request(server.base() + "/c", options), "ok");
        EXPECT_EQ(cookies, c.expectedCookies);
        EXPECT_EQ(client.cookies(), c.expectedCookies);
        EXPECT_EQ(received, c.expectedReceived);
        EXPECT_EQ(client.received_cookies(), c.expectedReceived);
        EXPECT_TRUE(responseHeaders.starts_with("HTTP/1.1 200 OK\r\n" + c.setCookieLines)) << responseHeaders;
        EXPECT_TRUE(responseHeaders.ends_with("Connection: close\r\n\r\n")) << responseHeaders;
    }
}

TEST(HttpClientReply, HeaderBlockBeyond4095BytesIsNotRead)
{
    RawServer server;
    struct Case
    {
        std::size_t blockSize;
        bool read;
        std::string cookie;
    };
    for (const Case &c :
        std::vector<Case> {{4095, true, "hb_fits"}, {4096, false, "hb_long"}, {9000, false, "hb_huge"}}) {
        SCOPED_TRACE(c.blockSize);
        const std::string reply = responseWithBlockOf(c.blockSize, "Set-Cookie: " + c.cookie + "=1; path=/\r\n");
        ASSERT_EQ(reply.find("\r\n\r\n") + 4, c.blockSize);
        server.setResponse(reply);
        // With a cookie text of its own the exchange stores what it reads from the block, and only that.
        HttpClient client;
        HttpClientOptions options;
        std::string cookies = "mine=1";
        std::string responseHeaders;
        options.cookies = &cookies;
        options.responseHeaders = &responseHeaders;
        EXPECT_EQ(client.Request(server.base() + "/h", options), "ok");
        if (c.read) {
            EXPECT_EQ(responseHeaders, reply.substr(0, c.blockSize));
            EXPECT_EQ(cookies, c.cookie + "=1;");
        } else {
            EXPECT_EQ(responseHeaders, kBlanks);
            EXPECT_EQ(cookies, "");
            EXPECT_EQ(client.received_cookies(), "");
        }
        // Whether the store took the cookie shows in what the next exchange sends.
        server.setResponse(RawServer::response("ok"));
        HttpClient next;
        next.Request(server.base() + "/next", "GET", "", "");
        const std::string sent = headBlock(server.requests().back());
        EXPECT_EQ(sent.find(c.cookie + "=1") != std::string::npos, c.read) << sent;
    }
}

TEST(HttpClientReply, FailedExchanges)
{
    int goneport = 0;
    {
        RawServer gone;
        goneport = gone.port();
    }
    struct Case
    {
        std::string name, url;
    };
    const std::vector<Case> cases = {
        {"nothing listening", "http://127.0.0.1:" + std::to_string(goneport) + "/x"},
        // The query glued to the host makes a name no connection can be made to.
        {"query after the host", "http://127.0.0.1?x=1"},
        {"port out of range", "http://127.0.0.1:70000/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        HttpClientOptions options;
        std::string responseHeaders = "caller's";
        std::string cookies = "old=1";
        options.responseHeaders = &responseHeaders;
        options.cookies = &cookies;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(client.Request(c.url, options), "");
        EXPECT_LT(clock.elapsed(), 10000) << "a 15-second step was waited out";
        // Nothing was read: no header block, and no cookies of this reply.
        EXPECT_EQ(responseHeaders, kBlanks);
        EXPECT_EQ(cookies, "");
        EXPECT_FALSE(client.has_open_exchange());
    }
}

// --- cookies across exchanges and redirects ---------------------------------------------------

class HttpClientServers : public ::testing::Test
{
protected:
    std::string echo(const std::string &target) const { return m_servers.base("echo") + target; }

    static std::string get(const std::string &url, HttpClientOptions options = {})
    {
        HttpClient client;
        return client.Request(url, options);
    }

    StandIn::Servers m_servers;
};

TEST_F(HttpClientServers, CookiesReceivedByOneExchangeAreSentByTheNext)
{
    using Transport = std::function<std::string(const std::string &url)>;
    const Transport client = [](const std::string &url) { return get(url); };
    const Transport synchronous = [](const std::string &url) { return HttpRequestText(url, "GET"); };
    struct Case
    {
        std::string prefix;
        Transport setter, checker;
    };
    const std::vector<Case> cases = {
        {"cc_client", client, client},
        {"cc_to_sync", client, synchronous},
        {"cc_from_sync", synchronous, client},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(c.setter(echo("/set-cookie?prefix=" + c.prefix)), "set");
        const std::string sent = c.checker(echo("/check-cookie"));
        EXPECT_NE(sent.find(c.prefix + "_first=one"), std::string::npos) << sent;
        EXPECT_NE(sent.find(c.prefix + "_second=two"), std::string::npos) << sent;
    }
}

TEST_F(HttpClientServers, CookieTextAndStoreSwitch)
{
    get(echo("/set-cookie?prefix=cs_stored"));

    // Not to be stored: the store's cookies still go out, the reply's stay out of the store.
    HttpClientOptions noStore;
    noStore.storeCookies = false;
    get(echo("/set-cookie?prefix=cs_kept_out"), noStore);
    HttpClient client;
    EXPECT_EQ(client.Request(echo("/set-cookie?prefix=cs_kept_out"), noStore), "set");
    EXPECT_EQ(client.cookies(), "cs_kept_out_first=one;cs_kept_out_second=two;");
    const std::string sentWithoutStoring = get(echo("/check-cookie"), noStore);
    EXPECT_NE(sentWithoutStoring.find("cs_stored_first=one"), std::string::npos) << sentWithoutStoring;
    EXPECT_EQ(sentWithoutStoring.find("cs_kept_out"), std::string::npos) << sentWithoutStoring;

    // A cookie text of the caller's is all that is sent.
    HttpClientOptions own;
    std::string mine = "mine=1";
    own.cookies = &mine;
    EXPECT_EQ(get(echo("/check-cookie"), own), "mine=1");

    // With it, the reply's cookies are stored only when asked.
    std::string text = "x=1";
    own.cookies = &text;
    get(echo("/set-cookie?prefix=cs_own_stored"), own);
    text = "x=1";
    own.storeCookies = false;
    get(echo("/set-cookie?prefix=cs_own_kept_out"), own);
    const std::string sent = get(echo("/check-cookie"));
    EXPECT_NE(sent.find("cs_own_stored_first=one"), std::string::npos) << sent;
    EXPECT_NE(sent.find("cs_own_stored_second=two"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("cs_kept_out"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("cs_own_kept_out"), std::string::npos) << sent;
}

// With a cookie text of the caller's, the reply's cookies go into the store as those of the server
// that sent them: after a redirect that is the host it led to, not the one first asked.
TEST_F(HttpClientServers, OwnCookieTextStoresTheRepliesCookiesAsTheirSenders)
{
    const std::string elsewhere = "http://localhost:" + std::to_string(m_servers.port("echo"));
    HttpClientOptions own;
    std::string text = "x=1";
    own.cookies = &text;
    get(echo("/redirect?to=" + elsewhere + "/set-cookie%3Fprefix%3Dcs_hop"), own);
    EXPECT_EQ(text, "cs_hop_first=one;cs_hop_second=two;");
    const std::string there = InternetGetCookie(elsewhere + "/");
    EXPECT_NE(there.find("cs_hop_first=one"), std::string::npos) << there;
    const std::string asked = InternetGetCookie(echo("/"));
    EXPECT_EQ(asked.find("cs_hop"), std::string::npos) << asked;
}

TEST_F(HttpClientServers, Redirects)
{
    struct Case
    {
        std::string method, target;
        bool follow;
        std::string body, status;
    };
    const std::vector<Case> cases = {
        {"GET", "/redirect", true, "target:GET", "HTTP/1.1 200"},
        // A POST that is sent on comes back as the GET that browsers make of it.
        {"POST", "/redirect", true, "target:GET", "HTTP/1.1 200"},
        {"GET", "/redirect", false, "", "HTTP/1.1 302"},
        // Within one origin the caller's cookie line goes along.
        {"POST", "/redirect?to=/check-cookie", true, "mine=1", "HTTP/1.1 200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method + (c.follow ? " follow" : " stay"));
        HttpClient client;
        HttpClientOptions options;
        options.method = c.method;
        options.postData = "a=1";
        options.followRedirects = c.follow;
        options.timeoutSeconds = 30;
        std::string cookies = "mine=1";
        options.cookies = &cookies;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(client.Request(echo(c.target), options), c.body);
        EXPECT_LT(clock.elapsed(), 8000) << "a 10-second step was waited out";
        EXPECT_TRUE(client.response_headers().starts_with(c.status)) << client.response_headers();
    }
}

// --- the wait ---------------------------------------------------------------------------------

TEST_F(HttpClientServers, EventsKeepFlowingDuringAnExchange)
{
    Testing::Heartbeat heartbeat;
    HttpClient client;
    EXPECT_EQ(client.Request(echo("/slow?ms=1500"), "GET", "", ""), "slow");
    heartbeat.stop();
    EXPECT_GE(heartbeat.ticks(), 1) << "a blocked thread shows none";
}

TEST_F(HttpClientServers, NestedExchangesBothComplete)
{
    // The inner exchange, started from a timer inside the outer wait, outlasts the outer one: the outer
    // Request still returns only after the inner one has.
    std::vector<std::string> finished;
    std::string inner;
    QTimer::singleShot(100, [&] {
        HttpClient client;
        inner = client.Request(echo("/slow?ms=1200"), "POST", "", "in=1");
        finished.push_back("inner");
    });
    HttpClient outer;
    const std::string reply = outer.Request(echo("/slow?ms=400"), "GET", "", "");
    finished.push_back("outer");
    EXPECT_EQ(reply, "slow");
    EXPECT_EQ(inner, "slow");
    EXPECT_EQ(finished, (std::vector<std::string> {"inner", "outer"}));
}

TEST_F(HttpClientServers, AbandonedExchangesEndQuietly)
{
    // No timer runs here: the wait's time-out counts only time without any event.
    RawServer silent;
    silent.setSilent(true);
    struct Case
    {
        std::string name, url;
        std::size_t mostKept; // of the reply's bytes
    };
    const std::vector<Case> cases = {
        {"never answers", silent.base() + "/never", 0},
        // Bytes keep coming, so the time-out ends it, or on a busy machine that holds them up for a
        // second the step without a byte, which keeps what came.
        {"answers too slowly", echo("/drip?n=50&ms=100"), 49},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_unique<HttpClient>();
        HttpClientOptions options;
        options.timeoutSeconds = 1;
        std::string responseHeaders = "caller's";
        options.responseHeaders = &responseHeaders;
        QElapsedTimer clock;
        clock.start();
        const std::string reply = client->Request(c.url, options);
        EXPECT_LE(reply.size(), c.mostKept) << reply;
        // About a second: the time-out given, not the reply's five seconds (its bytes would be the
        // reply) nor the default time-out or its steps (15 seconds and more). A busy machine can make
        // the end late by seconds.
        const qint64 elapsed = clock.elapsed();
        EXPECT_GE(elapsed, 900);
        EXPECT_LT(elapsed, 10000);
        EXPECT_FALSE(client->has_open_exchange());
        client.reset(); // at once, while the worker may still be winding down
    }
    EXPECT_TRUE(Curl::wait_for_workers(10000));
}

TEST_F(HttpClientServers, DestroyedInsideItsOwnWait)
{
    auto *client = new HttpClient;
    QTimer::singleShot(100, [&] {
        delete client;
        client = nullptr;
    });
    std::string responseHeaders = "caller's";
    HttpClientOptions options;
    options.responseHeaders = &responseHeaders;
    EXPECT_EQ(client->Request(echo("/slow?ms=500"), options), "");
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(responseHeaders, "caller's");
}
