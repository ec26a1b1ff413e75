#pragma once
// The plain blocking request of the login, the entry pages and many game operations. The transfer
// itself runs on the shared transfer thread. A GUI caller keeps handling events while it waits, so a
// timer or a click may run (and even start another request) before the call returns; a worker caller
// just sleeps. Connecting and 18 s of silence give up; beyond that only a generous limit on the whole
// exchange (Curl::kExchangeLimitMs) ends one whose bytes keep trickling in.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Common {

// The user agent of every request the program makes.
inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct HttpRequestOptions
{
    // Header lines, each ending in CR LF. The default lines are added to the caller's text itself,
    // so a caller that reuses it sends them again without a second copy.
    std::string *headers = nullptr;
    // When given, filled with the last response's raw header block; "" when the block passed
    // kMaxHeaderBytes (64 KiB), rather than a cut block a reader could misread.
    std::string *responseHeaders = nullptr;
    // A proxy for the http scheme only.
    const std::string *proxy = nullptr;
};

// "POST" in any letter case posts the body (an empty body goes without Content-Type and
// Content-Length); every other verb is sent as a GET and the body is dropped. HTTP error statuses are
// not told apart: callers see an empty reply when nothing could be exchanged, and judge bodies by
// their content.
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
