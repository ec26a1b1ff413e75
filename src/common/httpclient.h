#pragma once
// One HTTP exchange per Request with an overall time-out: the transport of the game operations. The
// transfer runs on the shared transfer thread while the calling (GUI) thread keeps handling events; a
// wait that sees no event for the whole time-out is abandoned and gives the empty reply. Choose
// HttpRequest (http.h) for exchanges without an overall time-out; both share the process-wide cookie
// store and the kept connections.

#include <memory>
#include <string>
#include <string_view>

#include "common/boundproc.h"
#include "common/runtime.h"

namespace Common {

namespace Curl {
struct Exchange;
}

// The optional arguments of HttpClient::Request; an argument left alone counts as not given.
struct HttpClientOptions
{
    std::string method; // "GET" when empty; letter case does not matter
    std::string proxy; // "address{user}[password]"; no proxy when blank
    std::string userName; // server log-in, unused when blank
    std::string password;
    std::string userAgent; // kUserAgent when blank
    std::string headers; // lines ending in CR LF; missing default lines are added
    std::string postData; // ignored unless the method is POST
    int timeoutSeconds = 0; // kDefaultTimeoutSeconds unless positive

    // Out: the reply's raw header block (4096 blanks when none was read or it is 4096 bytes or longer);
    // left as it was when no exchange could be made or the wait was abandoned.
    std::string *responseHeaders = nullptr;
    // A cookie text to send in place of the store's. Afterwards it holds the cookies this reply set
    // ("name=value;" each), but only when those differ from what was sent.
    std::string *cookies = nullptr;
    // Filled together with `cookies`, in the form of HttpClient::received_cookies.
    std::string *receivedCookies = nullptr;

    // Received cookies go into the process-wide store; false keeps them out (its cookies are still
    // sent when no cookie text is given).
    bool storeCookies = true;
    bool followRedirects = true;
};

// What a proxy text names: the address, and the credentials written after it in braces and brackets.
struct ProxySettings
{
    bool used = false; // the text is not blank once its spaces are removed
    std::string address; // the text before "{" (the whole text without one)
    bool hasCredentials = false; // the text holds "{"
    std::string user;
    std::string password;
};

class HttpClient
{
public:
    static constexpr int kDefaultTimeoutSeconds = 45;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The request and reply members copied; an exchange in progress is not shared with the copy.
    std::unique_ptr<HttpClient> Copy() const;

    // Runs one exchange and gives the body; a failure and a time-out both give "". All request
    // members are reset from the arguments, so nothing leaks from one call into the next.
    Bytes Request(std::string_view url, const HttpClientOptions &options = {});
    // The game operations' form: URL, verb, extra header lines and body.
    Bytes Request(std::string_view url, std::string_view method, std::string_view headers, std::string_view postData);

    // Runs the exchange the request members describe and fills the reply members. 1 when the exchange
    // ran to its end, 0 when none could be made or it was abandoned after the time-out.
    int RequestWorker();

    // Lets go of the current exchange, if any; an abandoned one ends on its own.
    void CloseHandles();

    // A Set-Cookie value without its attributes: everything before the first ";".
    static std::string BeforeSemicolon(std::string_view text);

    // URL pieces; the scheme may be missing or in any letter case.
    static std::string UrlHost(std::string_view url, bool keepPort = false); // lower-cased
    static std::string UrlPath(std::string_view url); // path and query as sent; "/" when the URL stops at the host
    static int UrlPort(std::string_view url); // the explicit port, else 443 (secure) or 80
    static bool UrlIsSecure(std::string_view url);

    // The connect time-out, and the time without a byte received after which the exchange gives up,
    // for an overall time-out.
    static int StepTimeoutMs(int timeoutMs);
    static ProxySettings ParseProxy(std::string_view proxy);

    // The members of the last exchange.
    const std::string &url() const { return m_url; }
    const std::string &method() const { return m_method; }
    const std::string &proxy() const { return m_proxy; }
    const std::string &user_name() const { return m_userName; }
    const std::string &password() const { return m_password; }
    const std::string &user_agent() const { return m_userAgent; }
    const std::string &headers() const { return m_headers; } // with the default lines appended
    const std::string &post_data() const { return m_postData; }
    int timeout_ms() const { return m_timeoutMs; }
    const std::string &response_headers() const { return m_responseHeaders; }
    const std::string &cookies() const { return m_cookies; }
    bool store_cookies() const { return m_storeCookies; }
    bool follow_redirects() const { return m_followRedirects; }
    const Bytes &body() const { return m_body; }
    // Per Set-Cookie line: "http://" or "https://", host, 0x01, name, 0x01, value and attributes, CR LF.
    const std::string &received_cookies() const { return m_receivedCookies; }
    bool has_open_exchange() const { return static_cast<bool>(m_exchange); }

private:
    // storeFrom: the address whose reply the header block is, when its cookies go into the store.
    void takeCookies(bool secure, const std::string &host, const std::string &storeFrom);

    std::string m_url;
    std::string m_method;
    std::string m_proxy;
    std::string m_userName;
    std::string m_password;
    std::string m_userAgent;
    std::string m_headers;
    std::string m_postData;
    int m_timeoutMs = kDefaultTimeoutSeconds * 1000;
    std::string m_responseHeaders;
    std::string m_cookies;
    bool m_storeCookies = true;
    bool m_followRedirects = true;
    std::shared_ptr<Curl::Exchange> m_exchange; // open only during an exchange
    BoundProc<int()> m_threadStub; // RequestWorker of this very object
    Bytes m_body;
    std::string m_receivedCookies;
    // Cleared on destruction, so an exchange whose object went away inside its own wait (a handler
    // run meanwhile destroyed it) leaves the object alone.
    std::shared_ptr<bool> m_alive;
};

} // namespace Common
