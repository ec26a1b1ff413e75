#pragma once
// Synchronous HTTP requests: one exchange on the calling thread's behalf. The transfer runs on the
// shared transfer thread; meanwhile the GUI thread keeps handling window events, so other handlers
// (timers, buttons, further requests) can run while a request is under way, and a worker thread
// sleeps. Each step is bounded by 18-second time-outs; there is no overall time-out.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Common {

// The user agent of every request the program makes.
inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct HttpRequestOptions
{
    // Header lines, each ending in CR LF. In and out: the default lines are appended to this text.
    std::string *headers = nullptr;
    // Filled with the raw response header block (up to 1,024 bytes) only when given.
    std::string *responseHeaders = nullptr;
    // A proxy for the http scheme only.
    const std::string *proxy = nullptr;
};

// A verb that reads "POST" after upper-casing makes a POST (body sent with Content-Type and
// Content-Length when it is not empty); anything else a GET without body. The result is the body as
// received; empty when no connection can be made.
Bytes HttpRequest(std::string_view url, std::string_view verb, std::string_view body = {},
                  const HttpRequestOptions &options = {});
// The same, with the body cut at its first zero byte.
std::string HttpRequestText(std::string_view url, std::string_view verb, std::string_view body = {},
                            const HttpRequestOptions &options = {});
// Convenience for the common case: request header text passed by value.
Bytes HttpRequest(std::string_view url, std::string_view verb, std::string headers, std::string_view body);
std::string HttpRequestText(std::string_view url, std::string_view verb, std::string headers, std::string_view body);

// URL splitting for "http://" addresses (the scheme compared without case).
std::string UrlHost(std::string_view url); // host without port, lower-cased
int UrlPort(std::string_view url); // the number after ":" (0 when none is written), else 80
std::string UrlPath(std::string_view url); // from the first "/" after the host, query included; "/" when none

} // namespace Common
