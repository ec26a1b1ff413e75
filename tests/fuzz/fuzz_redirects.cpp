// Redirects from an untrusted server, through both transports: the GET whose redirects curl follows,
// and the POST whose first redirect is taken by hand; and the origin that decides which header lines
// go along. The first byte picks the status and the request; the rest is the header lines of the
// redirecting reply, in which {A} names that server, {B} a second web server, {C} a listener that may
// only ever see the program's HTTP requests, and {F} a local file whose content must never come back.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "common/curl_support.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "common/textutil.h"
#include "fuzzsupport.h"

namespace {

constexpr std::string_view kFileContent = "KOVREL-LOCAL-FILE-CONTENT";
constexpr int kCodes[] = {301, 302, 303, 307, 308};

std::mutex g_mutex;
std::string g_redirect; // the whole reply of server A
std::vector<std::string> g_seenB;
std::vector<std::string> g_seenC;

Fuzz::ReplyServer &serverA()
{
    static Fuzz::ReplyServer instance([](const std::string &) {
        std::lock_guard lock(g_mutex);
        return g_redirect;
    });
    return instance;
}

// Keeps every request it receives and answers each with body.
Fuzz::ReplyServer::Responder recorder(std::vector<std::string> &seen, std::string body)
{
    return [&seen, body](const std::string &request) {
        std::lock_guard lock(g_mutex);
        seen.push_back(request);
        return Fuzz::ReplyServer::response(body);
    };
}

Fuzz::ReplyServer &serverB()
{
    static Fuzz::ReplyServer instance(recorder(g_seenB, "arrived"), true);
    return instance;
}

Fuzz::ReplyServer &listenerC()
{
    static Fuzz::ReplyServer instance(recorder(g_seenC, "listener"), true);
    return instance;
}

const std::string &localFile()
{
    static const std::string path = [] {
        const std::string made = Fuzz::program_folder() + "/local.txt";
        std::ofstream(made, std::ios::binary | std::ios::trunc) << kFileContent;
        return made;
    }();
    return path;
}

std::string address(const Fuzz::ReplyServer &server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

// The address a Location leads to from url, resolved as a client resolves it; "" when it cannot be read.
std::string resolve(const std::string &url, const std::string &location, std::string *host)
{
    CURLU *handle = curl_url();
    if (!handle)
        return {};
    std::string resolved;
    char *text = nullptr;
    char *name = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE)
            == CURLUE_OK
        && curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
        if (curl_url_get(handle, CURLUPART_HOST, &name, 0) == CURLUE_OK)
            *host = name;
    }
    curl_free(text);
    curl_free(name);
    curl_url_cleanup(handle);
    return resolved;
}

// Every place the lines may send a client stays on this machine: loopback, or a file.
bool staysLocal(const std::string &url, const std::vector<std::string> &lines)
{
    int locations = 0;
    for (const std::string &line : lines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || Common::text_to_lower(Common::text_trim(line.substr(0, colon))) != "location")
            continue;
        if (++locations > 1)
            return false;
        std::string host;
        const std::string target = resolve(url, Common::text_trim(line.substr(colon + 1)), &host);
        if (target.empty())
            continue; // read as no place at all
        if (!host.empty() && host != "127.0.0.1")
            return false;
    }
    return true;
}

void checkOrigin(const std::string &text)
{
    const std::string origin = Common::Curl::origin_of(text.c_str());
    if (origin.empty())
        return;
    if (Common::Curl::origin_of(origin.c_str()) != origin)
        Fuzz::fail("an origin is not its own origin", text + " -> " + origin);
    if (origin != Common::text_to_lower(origin))
        Fuzz::fail("an origin keeps capitals", origin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Fuzz::prepare_program();
    Fuzz::ensure_application();
    const int code = kCodes[data[0] % 5];
    const int mode = (data[0] / 5) % 4;
    std::string block(Fuzz::text(data + 1, size - 1));
    block = Common::text_replace_all(block, "{A}", address(serverA()));
    block = Common::text_replace_all(block, "{B}", address(serverB()));
    block = Common::text_replace_all(block, "{C}", address(listenerC()));
    block = Common::text_replace_all(block, "{F}", localFile());

    // One header line per line of the input, none empty (that would end the block).
    std::vector<std::string> lines;
    for (std::string line : Common::text_split(block, "\n")) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        if (!line.empty())
            lines.push_back(line);
    }
    for (const std::string &line : lines) {
        const auto colon = line.find(':');
        checkOrigin(colon == std::string::npos ? line : Common::text_trim(line.substr(colon + 1)));
    }

    const std::string url = serverA().base() + "/op";
    if (!staysLocal(url, lines))
        return 0;
    std::string reply = "HTTP/1.1 " + std::to_string(code) + " Moved\r\n";
    for (const std::string &line : lines)
        reply += line + "\r\n";
    reply += "Content-Length: 5\r\nConnection: close\r\n\r\nmoved";
    {
        std::lock_guard lock(g_mutex);
        g_redirect = reply;
        g_seenB.clear();
        g_seenC.clear();
    }

    // Each request carries a cookie of A's own, which no other origin may see.
    std::string body;
    switch (mode) {
    case 0:
        body = Common::HttpRequestText(url, "GET", std::string("Cookie: own=1\r\n"), std::string_view());
        break;
    case 1:
        body = Common::HttpRequestText(url, "POST", std::string("Cookie: own=1\r\n"), std::string_view("a=1"));
        break;
    default: {
        Common::HttpClient client;
        Common::HttpClientOptions options;
        options.method = mode == 2 ? "GET" : "POST";
        options.postData = mode == 2 ? "" : "{\"a\":1}";
        std::string cookies = "own=1";
        options.cookies = &cookies;
        options.timeoutSeconds = 5;
        body = client.Request(url, options);
        break;
    }
    }

    if (Common::text_contains(body, kFileContent))
        Fuzz::fail("a redirect read a local file", reply);
    std::lock_guard lock(g_mutex);
    for (const std::string &request : g_seenC) {
        if (!Common::text_contains(request, "\r\nUser-Agent: " + std::string(Common::kUserAgent) + "\r\n"))
            Fuzz::fail("a redirect reached a local service with something but the program's request", request);
    }
    for (const std::string &request : g_seenB) {
        const std::string head = request.substr(0, request.find("\r\n\r\n"));
        for (const std::string &line : Common::text_split(head, "\r\n")) {
            if (Common::text_to_lower(line).starts_with("cookie:") && Common::text_contains(line, "own=1"))
                Fuzz::fail("a cookie line went along to another origin", request);
        }
        if (head.starts_with("GET ")
            && (Common::text_contains(head, "\r\nContent-Length:", true)
                || Common::text_contains(head, "\r\nContent-Type:", true)))
            Fuzz::fail("a redirected GET announces a body", request);
    }
    return 0;
}
