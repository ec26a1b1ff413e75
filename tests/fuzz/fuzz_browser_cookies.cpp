// The cookies the embedded browser receives, copied into the program's store as the login window
// copies them (domain, path, name, value, secure flag) so that the program's own requests carry them;
// the input is the Set-Cookie text the browser read them from. Each cookie is copied as the browser
// holds it and once more for the loopback host, a request there carries them, and removing them again
// leaves none behind.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QNetworkCookie>

#include "common/cookies.h"
#include "common/http.h"
#include "common/runtime.h"
#include "fuzzsupport.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_requests;

Fuzz::ReplyServer &server()
{
    static Fuzz::ReplyServer instance(
        [](const std::string &request) {
            std::lock_guard lock(g_mutex);
            g_requests.push_back(request.substr(0, request.find("\r\n\r\n")));
            return Fuzz::ReplyServer::response("ok");
        },
        true);
    return instance;
}

void copy(const QNetworkCookie &cookie, const std::string &domain, bool removed)
{
    Common::StoredCookie stored;
    stored.domain = domain;
    stored.path = cookie.path().toStdString();
    stored.name = cookie.name().toStdString();
    stored.value = cookie.value().toStdString();
    stored.secure = cookie.isSecure();
    stored.httpOnly = cookie.isHttpOnly();
    Common::put_stored_cookie(stored, removed);
}

// The header block of one request to the server, with the cookies the store gives it.
std::string requestHead()
{
    {
        std::lock_guard lock(g_mutex);
        g_requests.clear();
    }
    (void)Common::HttpRequest(server().base() + "/page", "");
    std::lock_guard lock(g_mutex);
    return g_requests.empty() ? std::string() : g_requests.back();
}

// Lines of the request's header block that are not the request line: each one a header the program
// sends, and at most one of them the cookie line. The cookie line, or "".
std::string checkHead(const std::string &head)
{
    static const std::set<std::string> sent = {"host", "user-agent", "accept", "referer", "accept-language", "cookie"};
    std::string cookieLine;
    const std::vector<std::string> lines = Common::text_split(head, "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string name = Common::text_to_lower(lines[i].substr(0, lines[i].find(':')));
        if (!sent.count(name))
            Fuzz::fail("a cookie made a header line of its own", head);
        if (name == "cookie") {
            if (!cookieLine.empty())
                Fuzz::fail("two cookie lines", head);
            cookieLine = lines[i];
        }
    }
    return cookieLine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::prepare_program();
    Fuzz::empty_cookie_store();
    const QList<QNetworkCookie> cookies
        = QNetworkCookie::parseCookies(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const QNetworkCookie &cookie : cookies) {
        copy(cookie, cookie.domain().toStdString(), false);
        copy(cookie, "127.0.0.1", false);
    }
    const std::string text = Common::InternetGetCookie(server().base() + "/page");
    if (text.find_first_of("\r\n") != std::string::npos)
        Fuzz::fail("a cookie text holds a line break", text);
    checkHead(requestHead());

    for (const QNetworkCookie &cookie : cookies) {
        copy(cookie, cookie.domain().toStdString(), true);
        copy(cookie, "127.0.0.1", true);
    }
    const std::string left = checkHead(requestHead());
    if (!left.empty())
        Fuzz::fail("a removed cookie is still sent", left);
    if (!Common::InternetGetCookie(server().base() + "/page").empty())
        Fuzz::fail("a removed cookie is still in the store");
    return 0;
}
