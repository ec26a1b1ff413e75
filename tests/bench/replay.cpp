// A bare libcurl client for scripts/bench.sh: sends again, in order and on one reused handle, the
// requests that the stand-in wrote out (kovrel-standin --record), and prints the CPU time it spent
// on them. It is the yardstick for what the program itself spends per request.
// Usage: kovrel-replay FILE

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <sys/resource.h>

namespace {

struct Request
{
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

// A record is a line such as "request POST URL 2 5", then two header lines, five body bytes and a
// newline. Returns false at the first malformed or cut-off record, with the earlier ones already
// in the vector; an empty input gives true and no requests.
bool readRequests(std::istream &in, std::vector<Request> &requests)
{
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string word;
        Request request;
        std::size_t headerCount = 0;
        std::size_t bodySize = 0;
        if (!(head >> word >> request.method >> request.url >> headerCount >> bodySize) || word != "request")
            return false;
        for (std::size_t i = 0; i < headerCount && std::getline(in, line); ++i)
            request.headers.push_back(line);
        request.body.resize(bodySize);
        // The body is read by its length because it may itself contain newlines. The newline after
        // it must be consumed here, or the next round would take it for an empty head line and
        // fail.
        if (!in.read(request.body.data(), std::streamsize(bodySize)) || in.get() != '\n')
            return false;
        requests.push_back(std::move(request));
    }
    return true;
}

std::size_t discard(char *, std::size_t size, std::size_t count, void *)
{
    // libcurl takes any count other than the full one as a write error and aborts the transfer.
    return size * count;
}

// User plus system time of the whole process, so time spent waiting for the server does not count.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: kovrel-replay FILE\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<Request> requests;
    if (!file || !readRequests(file, requests)) {
        std::cerr << "kovrel-replay: cannot read " << argv[1] << "\n";
        return 1;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    // Taken after the file is read and libcurl is set up, so neither is charged to the requests.
    // Building the header lists is.
    const double start = cpuMs();
    int failed = 0;
    for (const Request &request : requests) {
        curl_slist *headers = nullptr;
        for (const std::string &line : request.headers)
            headers = curl_slist_append(headers, line.c_str());
        // An empty value makes libcurl leave this header out; otherwise it may add "Expect:
        // 100-continue" to a larger POST and wait for the server's go-ahead.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        if (request.method == "POST") {
            // libcurl keeps only the pointer, so the body must stay in place until the transfer
            // ends. The explicit size lets a body with zero bytes go out whole.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else {
            // Options stay on the reused handle, so after a POST it has to be switched back. Any
            // method other than POST is sent as GET.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        // Counts transfers that broke down; a reply with an HTTP error status still passes as
        // done.
        if (curl_easy_perform(curl) != CURLE_OK)
            ++failed;
        // Freed only after the transfer, since libcurl does not copy the list. The next round sets
        // a new one before it performs.
        curl_slist_free_all(headers);
    }
    const double spent = cpuMs() - start;
    curl_easy_cleanup(curl);
    curl_global_cleanup();

    const double perRequest = requests.empty() ? 0.0 : spent / double(requests.size());
    std::printf("replay: %zu requests (%d failed), %.1f ms CPU, %.3f ms per request\n", requests.size(), failed, spent,
        perRequest);
    return 0;
}
