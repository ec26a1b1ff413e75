// Benchmark, run by hand: what a reply that sets a cookie costs the program while the web views share
// its cookie store, with few and with many cookies in the store. The stand-in runs in a child process;
// the program's side is a window with a web view, as the login window has. For each store size: the
// GUI thread's CPU time and the wall time per reply (a request whose reply sets one cookie), and the
// longest time the GUI thread's event loop went without turning.
//
// usage: bench_cookies [replies per store size, default 200] [--without-web-views]
// The second form leaves the web views out of the store: what the transport costs on its own.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"
#include "common/ui/cookiebridge.h"
#include "common/ui/webguard.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"

namespace {

constexpr int kSitesForFilling = 8; // each well within a site's limit

std::string siteHost(int site)
{
    return "www.fill" + std::to_string(site) + ".test";
}

} // namespace

int main(int argc, char **argv)
{
    const int replies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const bool withoutWebViews = argc > 2 && std::string(argv[2]) == "--without-web-views";

    const Testing::StandInChild standIn;
    const int port = standIn.port("echo");
    if (port == 0)
        return 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    if (!withoutWebViews)
        Common::guard_web_views(&view);
    std::vector<std::string> names = {"www.reply.test"};
    for (int site = 0; site < kSitesForFilling; ++site)
        names.push_back(siteHost(site));
    Common::Curl::connect_names_to_loopback_for_testing(names);
    const auto base = [port](const std::string &host) { return "http://" + host + ":" + std::to_string(port); };

    std::printf("%d replies each                 GUI CPU/reply   wall/reply   longest stall\n", replies);
    std::size_t filled = 0;
    for (const std::size_t size : {std::size_t(10), std::size_t(1000)}) {
        // The store is filled up to the size from several sites, each a little at a time.
        for (int site = 0; filled < size; site = (site + 1) % kSitesForFilling) {
            const std::size_t n = std::min<std::size_t>(size - filled, 50);
            // Closed after the reply: a kept connection would hold one of the stand-in's few threads.
            Common::HttpRequest(base(siteHost(site)) + "/cookie-flood?prefix=fill&size=40&n=" + std::to_string(n)
                    + "&from=" + std::to_string(filled),
                "GET", "Connection: close\r\n", "");
            filled += n;
        }
        Common::settle_browser_cookies();
        const std::size_t held = Common::stored_cookies().size();

        QElapsedTimer clock;
        clock.start();
        const Testing::Heartbeat heartbeat;
        const double cpuBefore = Testing::thread_cpu_ms();
        for (int i = 0; i < replies; ++i)
            Common::HttpRequest(base("www.reply.test") + "/cookie-flood?prefix=reply&size=40&n=1&from=0", "");
        Common::settle_browser_cookies();
        const double cpu = Testing::thread_cpu_ms() - cpuBefore;
        const double wall = double(clock.elapsed());
        std::printf("%5zu cookies in the store      %9.3f ms %9.3f ms %10lld ms\n", held, cpu / replies, wall / replies,
            static_cast<long long>(heartbeat.longestGapMs()));
    }

    return 0;
}
