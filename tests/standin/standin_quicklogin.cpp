// The quick login's roles: the QQ quick-login page with its account picker, the Qzone login check that
// tells whether the browser's cookies name a signed-in account, the login-success and info-center
// pages, and the maker's version page.

#include <mutex>
#include <string>

#include <httplib.h>

#include "standin/standin.h"

namespace StandIn {

namespace {

std::string htmlEscaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The value of one cookie in a Cookie header; "" when it is not there.
std::string cookieValue(const std::string &header, const std::string &name)
{
    const std::string text = "; " + header;
    const std::string key = "; " + name + "=";
    const auto at = text.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return text.substr(start, text.find(';', start) - start);
}

} // namespace

std::string loginSessionOf(const World &world, const std::string &cookies)
{
    std::string uin = cookieValue(cookies, "uin");
    if (uin.starts_with("o"))
        uin.erase(0, 1);
    const std::string skey = cookieValue(cookies, "skey");
    const auto it = world.accounts.find(uin);
    const bool live = it != world.accounts.end() && it->second.loginSession && !skey.empty() && it->second.skey == skey;
    return live ? uin : std::string();
}

void installQuickLoginRoutes(Servers &servers)
{
    servers.get("maker", "/setup/banbenVX.html", [&servers](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard lock(servers.worldMutex());
        if (auto it = servers.world().makerRedirects.find(request.path); it != servers.world().makerRedirects.end()) {
            response.set_redirect(it->second);
            return;
        }
        response.set_content(servers.world().makerVersion, "text/html");
    });

    // The account picker: one radio button per account; the form goes on to the login-success page u1.
    servers.get(
        "qq_quicklogin", "/cgi-bin/qlogin", [&servers](const httplib::Request &request, httplib::Response &response) {
            // The return address runs to the next "&" and holds "=" of its own, which the library's query
            // parsing splits apart.
            std::string u1;
            if (const auto at = request.target.find("param=u1="); at != std::string::npos) {
                const auto from = at + 9;
                const auto end = request.target.find('&', from);
                u1 = httplib::detail::decode_url(
                    request.target.substr(from, end == std::string::npos ? std::string::npos : end - from), false);
            }
            std::string choices;
            {
                std::lock_guard lock(servers.worldMutex());
                for (const auto &[qq, account] : servers.world().accounts)
                    choices += "<label><input type=\"radio\" name=\"uin\" value=\"" + htmlEscaped(qq) + "\">"
                        + htmlEscaped(qq) + "</label><br>";
            }
            response.set_content(demoPage("快速登录",
                                     "<form method=\"get\" action=\"/cgi-bin/qlogin_go\">" + choices
                                         + "<input type=\"hidden\" name=\"u1\" value=\"" + htmlEscaped(u1)
                                         + "\"><input type=\"submit\" value=\"登录\"></form>"),
                "text/html; charset=utf-8");
        });

    // The pick: the account's session cookies (for this host alone, as every role shares 127.0.0.1) and
    // on to u1.
    servers.get("qq_quicklogin", "/cgi-bin/qlogin_go",
        [&servers](const httplib::Request &request, httplib::Response &response) {
            const std::string uin = request.get_param_value("uin");
            const std::string u1 = request.get_param_value("u1");
            std::string skey;
            {
                std::lock_guard lock(servers.worldMutex());
                auto &accounts = servers.world().accounts;
                if (auto it = accounts.find(uin); it != accounts.end()) {
                    skey = it->second.skey;
                    // The Qzone services know the session from here on, as after a form login.
                    signInAccount(servers.world(), uin);
                }
            }
            if (skey.empty() || !u1.starts_with("http://")) {
                response.set_content(demoPage("快速登录", "登录失败"), "text/html; charset=utf-8");
                return;
            }
            response.set_header("Set-Cookie", "uin=o" + uin + "; path=/");
            response.set_header("Set-Cookie", "skey=" + skey + "; path=/");
            response.set_redirect(u1);
        });

    servers.get(
        "qzone_imgcache", "/qzone/v5/loginsucc.html", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(demoPage("登录成功", "ok"), "text/html; charset=utf-8");
        });

    // Names the user page of the account whose uin and skey cookies belong to a login session.
    servers.get(
        "qzone_php", "/check_login.php", [&servers](const httplib::Request &request, httplib::Response &response) {
            const bool fromHome = request.get_header_value("Referer") == servers.base("qzone_main") + "/new.html";
            std::string uin;
            {
                std::lock_guard lock(servers.worldMutex());
                uin = loginSessionOf(servers.world(), request.get_header_value("Cookie"));
            }
            const bool signedIn = !uin.empty();
            const std::string home = signedIn && fromHome ? servers.base("qzone_user") + "/" + uin : "";
            response.set_content("checkLogin_Callback({\"home\":\"" + home + "\"});", "application/x-javascript");
        });

    servers.get("qzone_user", R"(/(\d+)/infocenter)", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(demoPage("个人中心", "infocenter"), "text/html; charset=utf-8");
    });
}

} // namespace StandIn
