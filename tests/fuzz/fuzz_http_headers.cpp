// A whole HTTP response from a server, as bytes on the wire: status line, header block with Set-Cookie
// lines, body. It goes through both transports over loopback; the cookies it sets go into the cookie
// store and come out of it again, and the login reads g_tk from the header block.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/cookies.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "common/textutil.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "session/ptlogin.h"

namespace {

std::mutex g_mutex;
std::string g_response;

Fuzz::ReplyServer &server()
{
    static Fuzz::ReplyServer instance([](const std::string &) {
        std::lock_guard lock(g_mutex);
        return g_response;
    });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::prepare_program();
    const std::string_view input = Fuzz::text(data, size);
    {
        std::lock_guard lock(g_mutex);
        g_response.assign(input);
    }
    const std::string url = server().base() + "/check?uin=10001&appid=15000101";
    Fuzz::empty_cookie_store();

    // The game operations' transport, with every cookie out-argument; redirects are not followed, so
    // a Location line sends nothing anywhere else.
    Common::HttpClient client;
    Common::HttpClientOptions options;
    options.method = "POST";
    options.postData = "{\"openid\":\"1\"}";
    options.timeoutSeconds = 5;
    options.followRedirects = false;
    std::string headers;
    std::string cookies = "pt2gguin=o0010001; ";
    std::string received;
    options.responseHeaders = &headers;
    options.cookies = &cookies;
    options.receivedCookies = &received;
    (void)client.Request(url, options);
    (void)Common::HttpClient::BeforeSemicolon(headers);
    try {
        (void)Session::ComputeGtk(headers);
    } catch (const Fuzz::ProgramEnded &) {
        // No session key: the login ends the program, as it should.
    }
    Common::MessageBoxScript::clear();

    // The same reply with the store taking its cookies, then read back for the same address.
    Common::HttpClientOptions stored;
    stored.timeoutSeconds = 5;
    stored.followRedirects = false;
    (void)client.Request(url, stored);
    (void)Common::InternetGetCookie(url);
    (void)Common::InternetGetCookie(server().base() + "/");

    // The synchronous transport follows redirects by itself: only replies that name no other place.
    if (!Common::text_contains(input, "location", true)) {
        std::string block;
        Common::HttpRequestOptions sync;
        sync.responseHeaders = &block;
        (void)Common::HttpRequest(url, "", {}, sync);
    }
    return 0;
}
