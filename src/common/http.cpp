#include "common/http.h"

#include <algorithm>

#include "common/curl_support.h"

namespace Common {

namespace {

constexpr long kStepTimeoutMs = 18000;

constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

// The host part of an "http://" address with its port, case kept.
std::string hostPart(std::string_view url)
{
    if (url.size() >= 7 && text_to_lower(url.substr(0, 7)) == "http://") {
        const int slash = text_find(url, "/", 8);
        return slash < 1 ? std::string(url.substr(7)) : text_mid(url, 8, slash - 8);
    }
    const int slash = text_find(url, "/");
    return slash < 1 ? std::string(url) : text_left(url, slash - 1);
}

void appendDefaultLines(std::string &headers, std::string_view url)
{
    if (!text_contains(headers, "Accept: ", true))
        headers += kDefaultAccept;
    if (!text_contains(headers, "Referer: ", true))
        headers += "Referer: " + std::string(url) + "\r\n";
    if (!text_contains(headers, "Accept-Language: ", true))
        headers += "Accept-Language: zh-cn\r\n";
}

Bytes request(std::string_view url, std::string_view verb, std::string_view body, const HttpRequestOptions &options)
{
    auto exchange = std::make_shared<Curl::Exchange>();
    CURL *easy = exchange->easy;
    if (!easy)
        return {};

    // No number after the colon reads as 0: the scheme's own port.
    int port = UrlPort(url);
    if (port == 0)
        port = 80;
    if (port < 0 || port > 65535)
        return {};
    // The address is rebuilt from its parts, so an address without a scheme is read the same way.
    const std::string target = "http://" + UrlHost(url) + ":" + to_text(port) + UrlPath(url);
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    if (options.proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy->c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, ""); // direct, whatever the environment says
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kStepTimeoutMs);
    // Sends and reads: give up after 18 s in which not a byte moved.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStepTimeoutMs / 1000);

    std::string ownHeaders;
    std::string &headers = options.headers ? *options.headers : ownHeaders;
    appendDefaultLines(headers, url);

    std::string sent = headers;
    const bool post = text_to_upper(verb) == "POST";
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (!body.empty()) {
            headers += "Content-Type: application/x-www-form-urlencoded\r\n";
            headers += "Content-Length: " + to_text(static_cast<std::int64_t>(body.size())) + "\r\n";
            sent = headers;
        } else {
            // An empty POST carries neither line; curl would add both on its own.
            sent += "Content-Type:\r\nContent-Length:\r\n";
        }
        exchange->requestBody.assign(body);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange->requestBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->requestBody.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    sent += "Expect:\r\n"; // no 100-continue round trip
    exchange->set_header_lines(sent);

    // Abandoned: the transfer thread may still be writing into the exchange until it lets go of it.
    if (!Curl::perform_request(exchange, sent, post && !body.empty(), true))
        return {};

    const bool connected = exchange->result == CURLE_OK || !exchange->rawHeaders.empty();
    if (options.responseHeaders && connected)
        *options.responseHeaders = exchange->headersOverflow ? std::string() : exchange->rawHeaders;
    if (exchange->bodyOverflow)
        return {};
    return std::move(exchange->body);
}

} // namespace

Bytes HttpRequest(std::string_view url, std::string_view verb, std::string_view body, const HttpRequestOptions &options)
{
    return request(url, verb, body, options);
}

std::string HttpRequestText(std::string_view url, std::string_view verb, std::string_view body,
                            const HttpRequestOptions &options)
{
    Bytes reply = request(url, verb, body, options);
    const auto zero = reply.find('\0');
    if (zero != Bytes::npos)
        reply.resize(zero);
    return reply;
}

Bytes HttpRequest(std::string_view url, std::string_view verb, std::string headers, std::string_view body)
{
    HttpRequestOptions options;
    options.headers = &headers;
    return request(url, verb, body, options);
}

std::string HttpRequestText(std::string_view url, std::string_view verb, std::string headers, std::string_view body)
{
    HttpRequestOptions options;
    options.headers = &headers;
    return HttpRequestText(url, verb, body, options);
}

std::string UrlHost(std::string_view url)
{
    std::string host = hostPart(url);
    const int colon = text_find(host, ":");
    if (colon >= 1)
        host.resize(static_cast<std::size_t>(colon - 1));
    return text_to_lower(host);
}

int UrlPort(std::string_view url)
{
    const std::string host = hostPart(url);
    const int colon = text_find(host, ":");
    if (colon < 1)
        return 80;
    const double port = to_double(text_mid(host, colon + 1, static_cast<int>(host.size())));
    // Numbers beyond any port stay beyond it (and fail), without overflowing the integer.
    return static_cast<int>(std::clamp(port, -1.0, 65536.0));
}

std::string UrlPath(std::string_view url)
{
    const std::string host = UrlHost(url);
    int from = host.empty() ? 1 : text_find(url, host, 1, true);
    if (from < 1)
        from = 1;
    const int slash = text_find(url, "/", from);
    if (slash < 1)
        return "/";
    return std::string(url.substr(static_cast<std::size_t>(slash - 1)));
}

} // namespace Common
