// The "echo" role: a plain web server for the transports' own tests. It sets cookies and reports the
// ones it receives, redirects, and answers slowly or a byte at a time.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

#include "standin/standin.h"

namespace StandIn {

namespace {

int numberParam(const httplib::Request &request, const std::string &name, int fallback, int most)
{
    if (!request.has_param(name))
        return fallback;
    return std::clamp(std::atoi(request.get_param_value(name).c_str()), 0, most);
}

void both(Servers &servers, const std::string &pattern, const Servers::Handler &handler)
{
    servers.get("echo", pattern, handler);
    servers.post("echo", pattern, handler);
}

} // namespace

void installHttpRoutes(Servers &servers)
{
    // Two cookies, the first with attributes and the second bare; "prefix" keeps one test's names
    // apart from another's, since every port of 127.0.0.1 shares them.
    both(servers, "/set-cookie", [](const httplib::Request &request, httplib::Response &response) {
        const std::string prefix = request.has_param("prefix") ? request.get_param_value("prefix") : "echo";
        response.set_header("Set-Cookie", prefix + "_first=one; path=/");
        response.set_header("Set-Cookie", prefix + "_second=two");
        response.set_content("set", "text/plain");
    });

    // "n" new cookies of "size" bytes each (at most 100 of 4000 bytes), named "prefix" and a number from
    // "from" on: a server that floods the cookie store.
    both(servers, "/cookie-flood", [](const httplib::Request &request, httplib::Response &response) {
        const std::string prefix = request.has_param("prefix") ? request.get_param_value("prefix") : "flood";
        const int from = numberParam(request, "from", 0, 1 << 30);
        const std::string filler(static_cast<std::size_t>(numberParam(request, "size", 1, 4000)), 'x');
        for (int i = from; i < from + numberParam(request, "n", 1, 100); ++i)
            response.set_header("Set-Cookie", prefix + std::to_string(i) + "=" + filler + "; Path=/");
        response.set_content("flooded", "text/plain");
    });

    // The Cookie header as received ("" without one).
    both(servers, "/check-cookie", [](const httplib::Request &request, httplib::Response &response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });

    // 302 (or "code") to "to" (default /target); /target names the verb it was reached with.
    both(servers, "/redirect", [](const httplib::Request &request, httplib::Response &response) {
        response.set_redirect(request.has_param("to") ? request.get_param_value("to") : "/target",
            numberParam(request, "code", 302, 399));
    });
    both(servers, "/target", [](const httplib::Request &request, httplib::Response &response) {
        response.set_content("target:" + request.method, "text/plain");
    });

    // "slow" after ms milliseconds (at most 30 s).
    both(servers, "/slow", [](const httplib::Request &request, httplib::Response &response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(numberParam(request, "ms", 1000, 30000)));
        response.set_content("slow", "text/plain");
    });

    // n bytes "." sent one every ms milliseconds: a reply that keeps moving but takes its time.
    both(servers, "/drip", [](const httplib::Request &request, httplib::Response &response) {
        const int count = numberParam(request, "n", 10, 1000);
        const int ms = numberParam(request, "ms", 100, 10000);
        response.set_content_provider(
            static_cast<size_t>(count), "text/plain", [ms](size_t, size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return sink.write(".", 1); // false once the client has gone
            });
    });
}

} // namespace StandIn
