#include "common/httpclient.h"

#include <algorithm>
#include <limits>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"

namespace Common {

namespace {

constexpr std::string_view kDefaultAccept
    = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

// Header blocks are read into a buffer of this size, its terminating zero included.
constexpr std::size_t kHeaderBuffer = 4096;
// Seconds beyond this would overflow the millisecond count.
constexpr int kMaxTimeoutSeconds = (std::numeric_limits<int>::max() - 20) / 1000;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text_to_lower(text.substr(0, prefix.size())) == text_to_lower(prefix);
}

// Length of a leading "http://" or "https://", else 0.
std::size_t schemeLength(std::string_view url)
{
    if (startsWithNoCase(url, "http://"))
        return 7;
    if (startsWithNoCase(url, "https://"))
        return 8;
    return 0;
}

// What a server name may hold; anything else (a query glued to the host, user information) makes a
// name no connection can be made to.
bool isHostName(std::string_view host)
{
    if (host.empty())
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_'
            || byte >= 0x80;
    });
}

// Gives a handle that keeps its own cookies a copy of every cookie in the store, so it sends what the
// store would send while what it receives stays with it.
void copyStoreInto(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on even when the store is empty
    CURL *reader = Curl::new_handle();
    if (!reader)
        return;
    curl_slist *cookies = nullptr;
    if (curl_easy_getinfo(reader, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        for (curl_slist *item = cookies; item; item = item->next)
            curl_easy_setopt(easy, CURLOPT_COOKIELIST, item->data);
    }
    curl_slist_free_all(cookies);
    curl_easy_cleanup(reader);
}

// A complete header block ends in an empty line; a transfer cut short inside it left only a part.
bool isCompleteBlock(const std::string &block)
{
    return block.ends_with("\n\r\n") || block.ends_with("\n\n");
}

} // namespace

HttpClient::HttpClient()
    : m_threadStub(BindMethod(this, &HttpClient::RequestWorker))
    , m_alive(std::make_shared<bool>(true))
{
}

HttpClient::~HttpClient()
{
    *m_alive = false;
    CloseHandles();
}

std::unique_ptr<HttpClient> HttpClient::Copy() const
{
    auto copy = std::make_unique<HttpClient>();
    copy->m_url = m_url;
    copy->m_method = m_method;
    copy->m_proxy = m_proxy;
    copy->m_userName = m_userName;
    copy->m_password = m_password;
    copy->m_userAgent = m_userAgent;
    copy->m_headers = m_headers;
    copy->m_postData = m_postData;
    copy->m_timeoutMs = m_timeoutMs;
    copy->m_responseHeaders = m_responseHeaders;
    copy->m_cookies = m_cookies;
    copy->m_storeCookies = m_storeCookies;
    copy->m_followRedirects = m_followRedirects;
    copy->m_body = m_body;
    copy->m_receivedCookies = m_receivedCookies;
    return copy;
}

Bytes HttpClient::Request(
    std::string_view url, std::string_view method, std::string_view headers, std::string_view postData)
{
    HttpClientOptions options;
    options.method = method;
    options.headers = headers;
    options.postData = postData;
    return Request(url, options);
}

Bytes HttpClient::Request(std::string_view url, const HttpClientOptions &options)
{
    m_url = url;
    m_method = options.method;
    m_proxy = options.proxy;
    m_userName = options.userName;
    m_password = options.password;
    m_userAgent = options.userAgent;
    m_headers = options.headers;
    m_postData = options.postData;
    const int seconds
        = options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, kMaxTimeoutSeconds) : kDefaultTimeoutSeconds;
    m_timeoutMs = seconds * 1000;
    m_storeCookies = options.storeCookies;
    m_followRedirects = options.followRedirects;
    m_body.clear();
    m_receivedCookies.clear();
    m_responseHeaders = options.responseHeaders ? *options.responseHeaders : std::string();
    m_cookies = options.cookies ? *options.cookies : std::string();

    // Handlers run during the wait; one of them may destroy this object.
    const std::shared_ptr<bool> alive = m_alive;
    const BoundProc<int()> worker = m_threadStub;
    worker();
    if (!*alive)
        return {};

    if (options.responseHeaders)
        *options.responseHeaders = m_responseHeaders;
    if (options.cookies && m_cookies != *options.cookies)
        *options.cookies = m_cookies;
    if (options.receivedCookies)
        *options.receivedCookies = m_receivedCookies;
    return m_body;
}

int HttpClient::RequestWorker()
{
    const bool secure = UrlIsSecure(m_url);
    const std::string host = UrlHost(m_url);
    const std::string path = UrlPath(m_url);
    int port = UrlPort(m_url);
    if (port == 0)
        port = secure ? 443 : 80; // no number after the colon: the scheme's port
    m_method = text_to_upper(m_method.empty() ? std::string_view("GET") : std::string_view(m_method));
    if (text_trim(m_userAgent).empty())
        m_userAgent = kUserAgent;
    const ProxySettings proxy = ParseProxy(m_proxy);
    if (proxy.hasCredentials)
        m_proxy = proxy.address;
    const bool ownCookies = !text_trim(m_cookies).empty();
    const bool storeCookies = m_storeCookies;

    // Cookie handling: without a cookie text of the caller's, the store's cookies go out and received
    // ones go into the store (or, when they are not to be kept, into a private copy of it). With one,
    // that text is all that is sent and the store is left alone.
    const bool useStore = !ownCookies && storeCookies;
    auto exchange = std::make_shared<Curl::Exchange>(useStore);
    CURL *easy = exchange->easy;
    if (!easy)
        return 0;
    m_exchange = exchange;
    if (!ownCookies && !storeCookies)
        copyStoreInto(easy);

    const std::string scheme = secure ? "https://" : "http://";
    const std::string target = scheme + host + ":" + to_text(port) + path;
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.c_str());

    if (proxy.used && !text_trim(proxy.address).empty()) {
        const std::string address = text_trim(proxy.address);
        curl_easy_setopt(easy, CURLOPT_PROXY, address.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (proxy.hasCredentials) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
            // As for the server's log-in below: credentials go out only when asked for.
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, ""); // direct, whatever the environment says
    }
    const bool hasUser = !text_remove_spaces(m_userName).empty();
    const bool hasPassword = !text_remove_spaces(m_password).empty();
    if (hasUser)
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_userName.c_str());
    if (hasPassword)
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.c_str());
    if (hasUser || hasPassword)
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));

    const int stepMs = StepTimeoutMs(m_timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stepMs));
    // Sends and reads: give up after a step's time in which not a byte moved.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, (stepMs + 999) / 1000)));

    if (!text_contains(m_headers, "Accept: ", true))
        m_headers += kDefaultAccept;
    if (!text_contains(m_headers, "Referer: ", true))
        m_headers += "Referer: " + m_url + "\r\n";
    if (!text_contains(m_headers, "Accept-Language: ", true))
        m_headers += "Accept-Language: zh-cn\r\n";

    std::string extra = "Expect:\r\n"; // no 100-continue round trip
    if (m_method == "POST") {
        if (!m_postData.empty()) {
            if (!text_contains(m_headers, "Content-Type: ", true))
                m_headers += "Content-Type: application/x-www-form-urlencoded\r\n";
            m_headers += "Content-Length: " + to_text(static_cast<std::int64_t>(m_postData.size())) + "\r\n";
        } else {
            extra += "Content-Type:\r\nContent-Length:\r\n"; // curl would add both on its own
        }
        exchange->requestBody = m_postData;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange->requestBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->requestBody.data());
    } else if (m_method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (m_method != "GET")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.c_str());
    }
    const std::string cookieLine = ownCookies ? "Cookie: " + m_cookies + "\r\n" : std::string();
    const std::string headerLines = cookieLine + m_headers + extra;
    exchange->set_header_lines(headerLines);
    // What the rest needs once the wait is over: a handler run meanwhile may have used this object.
    const bool postWithBody = m_method == "POST" && !m_postData.empty();
    const bool followRedirects = m_followRedirects;
    const int idleTimeoutMs = m_timeoutMs + 20;

    const std::shared_ptr<bool> alive = m_alive;
    const bool reachable = isHostName(host) && port > 0 && port <= 65535;
    const bool finished
        = !reachable || Curl::perform_request(exchange, headerLines, postWithBody, followRedirects, idleTimeoutMs);
    if (!finished) {
        // Abandoned: the transfer thread drops the transfer and lets go of the exchange.
        if (*alive) {
            m_body.clear();
            CloseHandles();
        }
        return 0;
    }
    if (!*alive)
        return 0;

    m_body = exchange->bodyOverflow ? Bytes() : std::move(exchange->body);
    const std::string &block = exchange->rawHeaders;
    if (!exchange->headersOverflow && isCompleteBlock(block) && block.size() < kHeaderBuffer)
        m_responseHeaders = block;
    else
        m_responseHeaders.assign(kHeaderBuffer, ' ');
    // The address that answered last: the header block above is its reply, after any redirects.
    char *answered = nullptr;
    const std::string answeredBy
        = curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &answered) == CURLE_OK && answered ? answered : target;
    CloseHandles();

    // The store has already taken this reply's cookies when the exchange used it.
    takeCookies(secure, host, storeCookies && !useStore ? answeredBy : std::string());
    return 1;
}

void HttpClient::takeCookies(bool secure, const std::string &host, const std::string &storeFrom)
{
    m_cookies.clear();
    if (!text_contains(m_responseHeaders, "Set-Cookie: ", true))
        return;
    const std::string scheme = secure ? "https://" : "http://";
    for (const std::string &line : text_split(m_responseHeaders, "\r\n")) {
        // Only the header itself: the words in another header's value name no cookie.
        if (!startsWithNoCase(line, "Set-Cookie: "))
            continue;
        const std::string cookie = line.substr(12);
        const auto equals = cookie.find('=');
        const std::string name = equals == std::string::npos ? std::string() : cookie.substr(0, equals);
        const std::string rest = equals == std::string::npos ? cookie : cookie.substr(equals + 1);
        m_receivedCookies += scheme + host + '\x01' + name + '\x01' + rest + "\r\n";
        // Judged as cookies of the server that sent them, not of the host first asked.
        if (!storeFrom.empty())
            InternetSetCookie(storeFrom, cookie);
        m_cookies += BeforeSemicolon(cookie) + ";";
    }
}

void HttpClient::CloseHandles()
{
    m_exchange.reset();
}

std::string HttpClient::BeforeSemicolon(std::string_view text)
{
    return std::string(text.substr(0, text.find(';')));
}

std::string HttpClient::UrlHost(std::string_view url, bool keepPort)
{
    const std::string lower = text_to_lower(url);
    std::string_view rest = std::string_view(lower).substr(schemeLength(lower));
    rest = rest.substr(0, rest.find('/'));
    if (!keepPort)
        rest = rest.substr(0, rest.find(':'));
    return std::string(rest);
}

std::string HttpClient::UrlPath(std::string_view url)
{
    const std::string host = UrlHost(url);
    // The host is looked for after the scheme, where a short name cannot match the scheme's letters.
    const int afterScheme = static_cast<int>(schemeLength(url)) + 1;
    int from = text_find(url, host, afterScheme, true);
    if (from < 1)
        from = afterScheme;
    const int slash = text_find(url, "/", from);
    if (slash < 1)
        return "/";
    return std::string(url.substr(static_cast<std::size_t>(slash - 1)));
}

int HttpClient::UrlPort(std::string_view url)
{
    const std::string host = UrlHost(url, true);
    const auto colon = host.find(':');
    if (colon == std::string::npos)
        return UrlIsSecure(url) ? 443 : 80;
    return to_int(std::string_view(host).substr(colon + 1));
}

bool HttpClient::UrlIsSecure(std::string_view url)
{
    return startsWithNoCase(url, "https://");
}

int HttpClient::StepTimeoutMs(int timeoutMs)
{
    return std::clamp(timeoutMs / 3, 0, 15000);
}

ProxySettings HttpClient::ParseProxy(std::string_view proxy)
{
    ProxySettings settings;
    settings.used = !text_remove_spaces(proxy).empty();
    const auto brace = proxy.find('{');
    if (brace == std::string_view::npos) {
        settings.address = proxy;
        return settings;
    }
    settings.hasCredentials = true;
    settings.address = proxy.substr(0, brace);
    const auto userEnd = proxy.find('}', brace + 1);
    settings.user
        = proxy.substr(brace + 1, userEnd == std::string_view::npos ? std::string_view::npos : userEnd - brace - 1);
    const auto bracket = proxy.find('[');
    if (bracket != std::string_view::npos) {
        const auto passwordEnd = proxy.find(']', bracket + 1);
        settings.password = proxy.substr(
            bracket + 1, passwordEnd == std::string_view::npos ? std::string_view::npos : passwordEnd - bracket - 1);
    }
    return settings;
}

} // namespace Common
