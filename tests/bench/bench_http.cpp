// Benchmark, run by hand: the cost of a game request on each transport. N requests of the game's form
// (POST to "/traindb/...", the default header lines) go to the stand-in's game server, which runs in a
// child process so this process's CPU time is the client's alone. Beside the two transports, a bare
// libcurl loop on one reused handle shows what the exchange itself costs. For each: process CPU time
// and wall time per request, and the sockets left in TIME-WAIT on the game port by the run.
//
// usage: bench_http [requests per transport, default 1000]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <curl/curl.h>

#include <QCoreApplication>

#include "common/http.h"
#include "common/httpclient.h"
#include "support/testsupport.h"

namespace {

const std::string kBody = R"({"openid":"BENCHOPENID","openkey":"BENCHOPENKEY","fbtok":"BENCHFBTOK"})";

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Sockets in TIME-WAIT whose local or remote port is the given one.
int timeWaitCount(int port)
{
    FILE *pipe = popen("ss -Htan state time-wait", "r");
    if (!pipe)
        return -1;
    const std::string suffix = ":" + std::to_string(port);
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char local[128] = {};
        char peer[128] = {};
        if (std::sscanf(line, "%*s %*s %127s %127s", local, peer) != 2)
            continue;
        if (std::string(local).ends_with(suffix) || std::string(peer).ends_with(suffix))
            ++count;
    }
    pclose(pipe);
    return count;
}

std::size_t discard(char *, std::size_t size, std::size_t count, void *user)
{
    static_cast<std::string *>(user)->append(size * count, '.');
    return size * count;
}

void measure(const char *what, int requests, int port, const std::function<bool()> &oneRequest)
{
    const int waitingBefore = timeWaitCount(port);
    const double cpuBefore = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < requests; ++i) {
        if (!oneRequest())
            ++failed;
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuMs() - cpuBefore;
    const int waitingAfter = timeWaitCount(port);
    std::printf("%-34s %8.3f ms %8.3f ms %10d %8d\n", what, cpu / requests, wall / requests,
        waitingAfter - waitingBefore, failed);
}

} // namespace

int main(int argc, char **argv)
{
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    const Testing::StandInChild standIn;
    const int port = standIn.port("game_1");
    if (port == 0)
        return 1;

    QCoreApplication app(argc, argv);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/traindb/SessionProbe";
    const std::string headers = "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n";

    std::printf("%d requests each                    CPU/request wall/request  TIME-WAIT   failed\n", requests);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *easy = curl_easy_init();
    std::string reply;
    curl_slist *lines = nullptr;
    lines = curl_slist_append(lines, "Accept: */*");
    lines = curl_slist_append(lines, ("Referer: " + url).c_str());
    lines = curl_slist_append(lines, "Accept-Language: zh-cn");
    lines = curl_slist_append(lines, "Content-Type: application/x-www-form-urlencoded");
    lines = curl_slist_append(lines, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(Common::kUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    measure("bare libcurl, one reused handle", requests, port, [&] {
        reply.clear();
        return curl_easy_perform(easy) == CURLE_OK && !reply.empty();
    });
    curl_easy_cleanup(easy);
    curl_slist_free_all(lines);

    measure("HttpClient::Request", requests, port, [&] {
        Common::HttpClient client;
        return !client.Request(url, "POST", "", kBody).empty();
    });
    measure(
        "HttpRequestText", requests, port, [&] { return !Common::HttpRequestText(url, "POST", "", kBody).empty(); });

    return 0;
}
