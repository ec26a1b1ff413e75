#pragma once
// What both HTTP transports share over libcurl: the process-wide cookie store, the easy-handle set-up,
// and the running of one transfer while the GUI thread keeps handling events.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "common/runtime.h"

namespace Common::Curl {

// Replies larger than this are refused (the exchange fails) rather than filling memory.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;
// Raw header blocks are kept up to this size; a longer block is marked as overflowing.
inline constexpr std::size_t kMaxHeaderBytes = 64u * 1024u;

// The cookie store every exchange of the process reads and writes.
CURLSH *cookie_store();

// A new easy handle attached to the cookie store, with the cookie engine on and signals off. Null when
// libcurl cannot make one.
CURL *new_handle();

// Adds one cookie to the store as if host had sent "Set-Cookie: name=rest".
void store_cookie(std::string_view host, bool secure, std::string_view name, std::string_view rest);

// One exchange: the configured handle, what it sends and what it received. Shared between the waiting
// thread and the worker, so an abandoned worker keeps what it uses alive until it has finished.
struct Exchange
{
    // withCookieStore false: a handle that neither sends nor keeps cookies until some are given to it.
    explicit Exchange(bool withCookieStore = true);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // Set a header line list for the handle; it stays alive as long as the exchange.
    void set_header_lines(const std::string &lines);

    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    std::string requestBody;     // kept alive for CURLOPT_POSTFIELDS

    Bytes body;                  // reply body as received
    std::string rawHeaders;      // the last response's header block
    bool headersOverflow = false;
    bool bodyOverflow = false;
    CURLcode result = CURLE_FAILED_INIT;

    std::atomic<bool> abandoned{false};
    std::mutex multiMutex;       // guards multi against the worker's clean-up
    CURLM *multi = nullptr;
};

// Runs the exchange to its end. On a thread with an event loop the transfer runs on a worker and the
// thread handles events meanwhile; elsewhere it runs inline. idleTimeoutMs > 0 gives up after that long
// without any event handled: the result is then false, and the worker aborts its transfer and releases
// it on its own. True when the transfer ran to its end (whatever curl's result).
bool perform(const std::shared_ptr<Exchange> &exchange, int idleTimeoutMs = 0);

// Waits (at most timeoutMs) for abandoned workers still running; used at shutdown and by tests.
bool wait_for_workers(int timeoutMs);
int running_workers();

} // namespace Common::Curl
