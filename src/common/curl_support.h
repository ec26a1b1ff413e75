#pragma once
// What both HTTP transports share over libcurl: the process-wide cookie store, the easy-handle set-up,
// and the running of exchanges. Every exchange of the process is carried by one long-lived transfer
// thread, so connections to a server are kept and reused from one exchange to the next; the thread
// that asked waits for its own exchange (the GUI thread handling events meanwhile).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "common/runtime.h"

class QEventLoop;

namespace Common::Curl {

// Replies larger than this are refused (the exchange fails) rather than filling memory.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;
// Raw header blocks are kept up to this size; a longer block is marked as overflowing.
inline constexpr std::size_t kMaxHeaderBytes = 64u * 1024u;
// After a reply of this size the memory it took is handed back to the system once it is likely freed.
inline constexpr std::size_t kLargeReplyBytes = 4u * 1024u * 1024u;

// No exchange takes longer than this from start to end, however steadily its bytes trickle in.
inline constexpr int kExchangeLimitMs = 10 * 60 * 1000;
// Sets that limit for the exchanges started afterwards; for tests.
void set_exchange_limit_for_testing(int ms);

// For tests: every exchange started afterwards reaches each of these host names at 127.0.0.1, on the
// port its address names, as though the names were looked up there.
void connect_names_to_loopback_for_testing(const std::vector<std::string> &names);

// The cookie store every exchange of the process reads and writes.
CURLSH *cookie_store();

// A new easy handle attached to the cookie store, with the cookie engine on and signals off. Null when
// libcurl cannot make one.
CURL *new_handle();

// At most this many Set-Cookie headers of one response count, as the transport itself takes no more.
inline constexpr int kMaxCookiesPerResponse = 50;

// One exchange: the configured handle, what it sends and what it received. Shared between the waiting
// thread and the transfer thread, so an abandoned exchange stays alive until the transfer thread has
// let go of it.
struct Exchange
{
    // withCookieStore false: a handle that neither sends nor keeps cookies until some are given to it.
    explicit Exchange(bool withCookieStore = true);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // Set a header line list for the handle; it stays alive as long as the exchange.
    void set_header_lines(const std::string &lines);

    const bool keepsCookies;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    std::string requestBody; // kept alive for CURLOPT_POSTFIELDS, or read by curl through callbacks
    std::size_t requestBodyRead = 0; // how much of it curl has taken, when it reads the body itself

    Bytes body; // reply body as received
    std::string rawHeaders; // the last response's header block
    bool headersOverflow = false;
    bool bodyOverflow = false;
    int cookiesInResponse = 0; // Set-Cookie headers of the current response so far
    CURLcode result = CURLE_FAILED_INIT;

    // The wait for the current transfer: set by the transfer thread, read by the waiter, under mutex.
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    QEventLoop *loop = nullptr; // the waiter's loop, quit when the transfer ends
};

// Runs the exchange to its end. On a thread with an event loop the thread handles events meanwhile;
// elsewhere it sleeps until the transfer ends. idleTimeoutMs > 0 gives up after that long without any
// event handled (on a thread without events: after that long): the result is then false and the
// transfer is dropped. So does the end of the calling work's session, on every thread, and no transfer
// starts for a session that has ended. True when the transfer ran to its end (whatever curl's result).
bool perform(const std::shared_ptr<Exchange> &exchange, int idleTimeoutMs = 0);

// perform() for a request whose header lines are headerLines. curl repeats every header line on each
// redirect it follows, the body lines too, so a POST it turned into a GET would announce a body it
// never sends: for a POST with a body the redirects are taken here up to the first that turns it into a
// GET (the body and its lines kept only for 307 and 308, cookie lines and log-in only within the first
// origin), and curl follows the rest.
// The body of such a POST goes out once per answer: curl sends a request again by itself when a kept
// connection dies before any answer, and a server may have acted on the first (a signed update, a
// dispatch), so that exchange fails instead and its caller decides what to repeat.
// Redirects lead to http and https addresses only; one elsewhere ends the exchange with an empty
// body. An exchange cut off by the overall limit (kExchangeLimitMs) gives an empty body too.
bool perform_request(const std::shared_ptr<Exchange> &exchange, const std::string &headerLines, bool postWithBody,
    bool followRedirects, int idleTimeoutMs = 0);

// Scheme, host and port of an absolute address ("http://host:80"), for telling origins apart; empty
// when it cannot be read.
std::string origin_of(const char *address);

// Waits (at most timeoutMs) until no exchange is in flight any more, abandoned ones included; for
// tests. running_workers() is the number in flight.
bool wait_for_workers(int timeoutMs);
int running_workers();

} // namespace Common::Curl
