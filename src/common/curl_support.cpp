#include "common/curl_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/cookies.h"
#include "common/delay.h"
#include "common/sessionlife.h"
#include "common/threads.h"

namespace Common::Curl {

namespace {

using Clock = std::chrono::steady_clock;

// Idle connections kept for reuse, over all servers.
constexpr long kMaxIdleConnections = 16;
// After a large reply, free memory is handed back to the system 1, 2, 4, ... 32 seconds later: its
// reader lets the reply go at a time the transport cannot see, normally within the first second.
constexpr int kTrimRounds = 6;
// Redirects one exchange follows at most.
constexpr long kMaxRedirects = 10;

void globalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

std::atomic<int> g_exchangeLimitMs {kExchangeLimitMs};

std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

std::mutex g_loopbackMutex;
curl_slist *g_loopbackNames = nullptr; // kept for the life of the process: handles point at it

void connectNamesToLoopback(CURL *easy)
{
    std::lock_guard lock(g_loopbackMutex);
    if (g_loopbackNames)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, g_loopbackNames);
}

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *)
{
    g_shareLocks[static_cast<std::size_t>(data)].lock();
}

void unlockShare(CURL *, curl_lock_data data, void *)
{
    g_shareLocks[static_cast<std::size_t>(data)].unlock();
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const std::size_t bytes = size * count;
    if (exchange->body.size() + bytes > kMaxBodyBytes) {
        exchange->bodyOverflow = true;
        return 0; // makes curl abort the transfer
    }
    if (exchange->body.empty()) {
        // One allocation of the announced size instead of a chain of doublings, each a copy.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > 0)
            exchange->body.reserve(std::min(static_cast<std::size_t>(announced), kMaxBodyBytes));
    }
    exchange->body.append(data, bytes);
    return bytes;
}

std::size_t onReadBody(char *buffer, std::size_t size, std::size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const std::size_t left
        = exchange->requestBody.size() - std::min(exchange->requestBodyRead, exchange->requestBody.size());
    const std::size_t bytes = std::min(size * count, left);
    exchange->requestBody.copy(buffer, bytes, exchange->requestBodyRead);
    exchange->requestBodyRead += bytes;
    return bytes;
}

// curl rewinds the body to send it again: after an answer that asks for it (a log-in, a redirect that
// keeps the body), or on its own on a new connection when a kept one died before any answer came.
int onSeekBody(void *user, curl_off_t offset, int origin)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (offset != 0 || origin != SEEK_SET || exchange->rawHeaders.empty())
        return CURL_SEEKFUNC_FAIL;
    exchange->requestBodyRead = 0;
    return CURL_SEEKFUNC_OK;
}

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Each response (a redirect, an interim 100) starts its own block; only the last one counts.
    if (line.starts_with("HTTP/")) {
        exchange->rawHeaders.clear();
        exchange->headersOverflow = false;
        exchange->cookiesInResponse = 0;
    }
    // Any response of the chain may set cookies, the redirects' included; each is passed on with the
    // address of the hop that answered, which is what the cookie rules judge it by.
    constexpr std::string_view kSetCookie = "set-cookie:";
    if (exchange->keepsCookies && line.size() > kSetCookie.size()
        && text_to_lower(std::string(line.substr(0, kSetCookie.size()))) == kSetCookie
        && ++exchange->cookiesInResponse <= kMaxCookiesPerResponse) {
        std::string_view value = line.substr(kSetCookie.size());
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.remove_suffix(1);
        char *hop = nullptr;
        if (curl_easy_getinfo(exchange->easy, CURLINFO_EFFECTIVE_URL, &hop) == CURLE_OK && hop)
            cookie_received(hop, text_trim(value));
    }
    if (exchange->rawHeaders.size() + bytes > kMaxHeaderBytes)
        exchange->headersOverflow = true;
    else if (!exchange->headersOverflow)
        exchange->rawHeaders.append(line);
    return bytes;
}

void giveMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// glibc raises its mmap threshold to the size of each large block freed (up to 32 MB) and then keeps up
// to twice that at the top of every thread's heap. With a fixed threshold a reply-sized block comes
// from the system and goes straight back to it when freed.
void keepLargeBlocksOutOfTheHeap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

// The transfer thread: one curl multi handle carries every exchange, so its connection cache serves
// them all. Waiters hand exchanges in and may drop them; the thread sleeps in curl_multi_poll and is
// woken for either.
class Engine
{
public:
    Engine()
    {
        globalInit();
        keepLargeBlocksOutOfTheHeap();
        m_multi = curl_multi_init();
        if (!m_multi)
            return;
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            curl_multi_cleanup(m_multi);
            m_multi = nullptr;
        }
    }

    ~Engine()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        curl_multi_cleanup(m_multi);
    }

    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // False when there is no transfer thread; the exchange is then not taken.
    bool submit(const std::shared_ptr<Exchange> &exchange)
    {
        if (!m_thread.joinable())
            return false;
        {
            std::lock_guard lock(exchange->mutex);
            exchange->finished = false;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            m_toAdd.push_back(exchange);
            ++m_inFlight;
        }
        curl_multi_wakeup(m_multi);
        return true;
    }

    // The waiter has gone: the transfer is dropped, and with it its connection.
    void cancel(const std::shared_ptr<Exchange> &exchange)
    {
        {
            std::lock_guard lock(m_mutex);
            m_toCancel.push_back(exchange);
        }
        curl_multi_wakeup(m_multi);
    }

    int inFlight()
    {
        std::lock_guard lock(m_mutex);
        return m_inFlight;
    }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_inFlight == 0; });
    }

private:
    void run()
    {
        std::unordered_map<CURL *, std::shared_ptr<Exchange>> running;
        int trimRound = kTrimRounds; // none due
        Clock::time_point trimAt;
        for (;;) {
            std::vector<std::shared_ptr<Exchange>> adds;
            std::vector<std::shared_ptr<Exchange>> cancels;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                adds.swap(m_toAdd);
                cancels.swap(m_toCancel);
                stopping = m_stopping;
            }
            for (const std::shared_ptr<Exchange> &exchange : adds) {
                if (curl_multi_add_handle(m_multi, exchange->easy) == CURLM_OK)
                    running.emplace(exchange->easy, exchange);
                else
                    finish(*exchange, CURLE_FAILED_INIT);
            }
            for (const std::shared_ptr<Exchange> &exchange : cancels) {
                const auto found = running.find(exchange->easy);
                if (found == running.end() || found->second != exchange)
                    continue; // ended meanwhile
                curl_multi_remove_handle(m_multi, exchange->easy);
                running.erase(found);
                finish(*exchange, CURLE_ABORTED_BY_CALLBACK);
            }
            if (stopping) {
                // The process is ending: no event loop will run again, so waiters are only released.
                for (const auto &[easy, exchange] : running) {
                    curl_multi_remove_handle(m_multi, easy);
                    finish(*exchange, CURLE_ABORTED_BY_CALLBACK, false);
                }
                return;
            }

            int active = 0;
            curl_multi_perform(m_multi, &active);
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                const auto found = running.find(message->easy_handle);
                if (found == running.end())
                    continue;
                const CURLcode result = message->data.result; // the message goes with the handle
                const std::shared_ptr<Exchange> exchange = std::move(found->second);
                running.erase(found);
                curl_multi_remove_handle(m_multi, exchange->easy);
                if (exchange->body.size() >= kLargeReplyBytes) {
                    trimRound = 0;
                    trimAt = Clock::now() + std::chrono::seconds(1);
                }
                // A server that floods the store with cookies is held to a browser's limits here, off
                // the threads that wait for replies, and before its caller looks.
                keep_cookie_limits();
                finish(*exchange, result);
            }

            if (trimRound < kTrimRounds && Clock::now() >= trimAt) {
                giveMemoryBack();
                ++trimRound;
                trimAt = Clock::now() + std::chrono::seconds(1 << trimRound);
            }
            int timeoutMs = running.empty() ? 60000 : 1000;
            if (trimRound < kTrimRounds) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(trimAt - Clock::now()).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, timeoutMs));
            }
            curl_multi_poll(m_multi, nullptr, 0, timeoutMs, nullptr);
        }
    }

    void finish(Exchange &exchange, CURLcode result, bool wakeLoop = true)
    {
        {
            std::lock_guard lock(exchange.mutex);
            exchange.result = result;
            exchange.finished = true;
            if (exchange.loop && wakeLoop)
                QMetaObject::invokeMethod(exchange.loop, &QEventLoop::quit, Qt::QueuedConnection);
            exchange.ended.notify_all();
        }
        std::lock_guard lock(m_mutex);
        --m_inFlight;
        m_idle.notify_all();
    }

    CURLM *m_multi = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::shared_ptr<Exchange>> m_toAdd;
    std::vector<std::shared_ptr<Exchange>> m_toCancel;
    int m_inFlight = 0;
    bool m_stopping = false;
};

Engine &engine()
{
    static Engine instance;
    return instance;
}

// Restarts the idle timer whenever this thread delivers an event to anything but the timer itself.
class ActivityWatch : public QObject
{
public:
    explicit ActivityWatch(QTimer &timer)
        : m_timer(timer)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_timer && m_timer.isActive())
            m_timer.start();
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer &m_timer;
};

bool isFinished(Exchange &exchange)
{
    std::lock_guard lock(exchange.mutex);
    return exchange.finished;
}

// Waits handling this thread's events; false when idleTimeoutMs passed without any.
bool waitWithEvents(const std::shared_ptr<Exchange> &exchange, int idleTimeoutMs)
{
    QEventLoop loop;
    {
        std::lock_guard lock(exchange->mutex);
        exchange->loop = &loop;
    }
    if (!engine().submit(exchange)) {
        {
            std::lock_guard lock(exchange->mutex);
            exchange->loop = nullptr;
        }
        exchange->result = curl_easy_perform(exchange->easy);
        keep_cookie_limits();
        return true;
    }

    const SessionWait wait(loop);
    bool timedOut = false;
    QTimer idle;
    std::unique_ptr<ActivityWatch> watch;
    if (idleTimeoutMs > 0) {
        idle.setSingleShot(true);
        idle.setInterval(idleTimeoutMs);
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        idle.start();
        watch = std::make_unique<ActivityWatch>(idle);
        QCoreApplication::instance()->installEventFilter(watch.get());
    }
    run_events_until(loop, [&] { return timedOut || wait.session_ended() || isFinished(*exchange); });
    watch.reset();

    std::lock_guard lock(exchange->mutex);
    exchange->loop = nullptr;
    return exchange->finished;
}

// Waits asleep; false when idleTimeoutMs > 0 passed first, or when this worker was asked to stop (the
// program's end must not wait for a server that does not answer) or its session has ended.
bool waitAsleep(const std::shared_ptr<Exchange> &exchange, int idleTimeoutMs)
{
    if (!engine().submit(exchange)) {
        exchange->result = curl_easy_perform(exchange->easy);
        keep_cookie_limits();
        return true;
    }
    constexpr auto kStopCheck = std::chrono::milliseconds(100);
    const Clock::time_point deadline
        = idleTimeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(idleTimeoutMs) : Clock::time_point::max();
    std::unique_lock lock(exchange->mutex);
    const auto over = [&] { return exchange->finished; };
    while (!over()) {
        if (stop_requested() || session_ended(work_session()))
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        exchange->ended.wait_until(lock, std::min(deadline, now + kStopCheck), over);
    }
    return true;
}

// Whether an absolute address is an http or https one.
bool isWebAddress(const char *address)
{
    const std::string origin = origin_of(address);
    return origin.starts_with("http://") || origin.starts_with("https://");
}

std::chrono::milliseconds exchangeLimit()
{
    return std::chrono::milliseconds(g_exchangeLimitMs.load());
}

// Follows a POST's redirects (see perform_request), all within what is left of the exchange's time and
// redirect count. While they keep the body (307, 308) each hop is taken here; the first that turns the
// POST into a GET drops the body lines, and curl follows the rest, whose requests then carry none.
// False when the wait was abandoned.
bool followPostRedirects(const std::shared_ptr<Exchange> &shared, const std::string &headerLines, int idleTimeoutMs,
    Clock::time_point deadline)
{
    Exchange &exchange = *shared;
    CURL *easy = exchange.easy;
    char *current = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current)
        return true;
    // As curl does on the redirects it follows itself: cookie lines and log-in stay with the first origin.
    const std::string origin = origin_of(current);
    std::string lines = headerLines;
    for (long hops = 0;; ++hops) {
        long code = 0;
        char *location = nullptr;
        if (exchange.result != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK
            || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return true;
        const bool keepsBody = code == 307 || code == 308;
        if (!keepsBody && code != 301 && code != 302 && code != 303)
            return true;
        const std::string next = location;
        if (hops == kMaxRedirects || !isWebAddress(next.c_str())) {
            // Too many, or somewhere other than a web server (a local file, another protocol's service):
            // not followed, and the redirect's own body is no reply either.
            exchange.body.clear();
            exchange.result = hops == kMaxRedirects ? CURLE_TOO_MANY_REDIRECTS : CURLE_UNSUPPORTED_PROTOCOL;
            return true;
        }
        const bool sameOrigin = !origin.empty() && origin_of(next.c_str()) == origin;
        std::string kept;
        for (const std::string &line : text_split(lines, "\r\n")) {
            const std::string name = text_to_lower(line.substr(0, line.find(':') + 1));
            const bool bodyLine = name == "content-type:" || name == "content-length:";
            if ((bodyLine && !keepsBody) || (!sameOrigin && name == "cookie:"))
                continue;
            kept += line + "\r\n";
        }
        lines = kept;
        curl_easy_setopt(easy, CURLOPT_URL, next.c_str());
        if (!keepsBody)
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (!sameOrigin) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, static_cast<char *>(nullptr));
            curl_easy_setopt(easy, CURLOPT_PASSWORD, static_cast<char *>(nullptr));
        }
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, keepsBody ? 0L : 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects - hops - 1);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
        exchange.set_header_lines(lines);
        exchange.requestBodyRead = 0;
        exchange.body.clear();
        exchange.rawHeaders.clear();
        exchange.headersOverflow = false;
        exchange.result = CURLE_FAILED_INIT;
        if (!perform(shared, idleTimeoutMs))
            return false;
        if (!keepsBody)
            return true;
    }
}

CURL *newHandleWithoutCookies()
{
    globalInit();
    CURL *easy = curl_easy_init();
    if (!easy)
        return nullptr;
    connectNamesToLoopback(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return easy;
}

} // namespace

std::string origin_of(const char *address)
{
    CURLU *url = curl_url();
    if (!url)
        return {};
    std::string origin;
    char *scheme = nullptr;
    char *host = nullptr;
    char *port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = text_to_lower(scheme) + "://" + text_to_lower(host) + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return origin;
}

void connect_names_to_loopback_for_testing(const std::vector<std::string> &names)
{
    std::lock_guard lock(g_loopbackMutex);
    for (const std::string &name : names)
        g_loopbackNames = curl_slist_append(g_loopbackNames, (name + "::127.0.0.1:").c_str());
}

void set_exchange_limit_for_testing(int ms)
{
    g_exchangeLimitMs = ms;
}

CURLSH *cookie_store()
{
    static CURLSH *share = [] {
        globalInit();
        CURLSH *handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        return handle;
    }();
    return share;
}

CURL *new_handle()
{
    CURLSH *share = cookie_store();
    CURL *easy = curl_easy_init();
    if (!easy)
        return nullptr;
    connectNamesToLoopback(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return easy;
}

Exchange::Exchange(bool withCookieStore)
    : keepsCookies(withCookieStore)
    , easy(withCookieStore ? new_handle() : newHandleWithoutCookies())
{
    if (!easy)
        return;
    // However a server redirects it, an exchange speaks HTTP and nothing else.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
}

Exchange::~Exchange()
{
    if (easy)
        curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
}

void Exchange::set_header_lines(const std::string &lines)
{
    curl_slist_free_all(headerList);
    headerList = nullptr;
    for (const std::string &line : text_split(lines, "\r\n")) {
        if (!line.empty())
            headerList = curl_slist_append(headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
}

bool perform(const std::shared_ptr<Exchange> &exchange, int idleTimeoutMs)
{
    if (!exchange->easy) {
        exchange->result = CURLE_FAILED_INIT;
        return true;
    }
    // Nothing more goes out for a session that has ended. The program's end alone stops none: what still
    // runs then finishes its exchanges, and its loops end by asking.
    if (session_ended(work_session())) {
        exchange->result = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    const bool finished
        = thread_has_event_loop() ? waitWithEvents(exchange, idleTimeoutMs) : waitAsleep(exchange, idleTimeoutMs);
    if (!finished)
        engine().cancel(exchange);
    return finished;
}

bool perform_request(const std::shared_ptr<Exchange> &exchange, const std::string &headerLines, bool postWithBody,
    bool followRedirects, int idleTimeoutMs)
{
    if (!exchange->easy) {
        exchange->result = CURLE_FAILED_INIT;
        return true;
    }
    curl_easy_setopt(exchange->easy, CURLOPT_FOLLOWLOCATION, followRedirects && !postWithBody ? 1L : 0L);
    curl_easy_setopt(exchange->easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (postWithBody) {
        // Read through the callbacks, so that a rewind curl did not get an answer for can be refused.
        exchange->requestBodyRead = 0;
        curl_easy_setopt(exchange->easy, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
        curl_easy_setopt(exchange->easy, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(exchange->easy, CURLOPT_READDATA, exchange.get());
        curl_easy_setopt(exchange->easy, CURLOPT_SEEKFUNCTION, onSeekBody);
        curl_easy_setopt(exchange->easy, CURLOPT_SEEKDATA, exchange.get());
    }
    const Clock::time_point start = Clock::now();
    const std::chrono::milliseconds limit = exchangeLimit();
    curl_easy_setopt(exchange->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    if (!perform(exchange, idleTimeoutMs))
        return false;
    if (postWithBody && followRedirects && !followPostRedirects(exchange, headerLines, idleTimeoutMs, start + limit))
        return false;
    // Cut off by the overall limit: what trickled in so far is no reply. curl's timer may end it a few
    // milliseconds before the limit by this clock.
    constexpr std::chrono::milliseconds kTimerSlack {100};
    if (exchange->result == CURLE_OPERATION_TIMEDOUT && Clock::now() - start + kTimerSlack >= limit)
        exchange->body.clear();
    return true;
}

bool wait_for_workers(int timeoutMs)
{
    return engine().waitIdle(timeoutMs);
}

int running_workers()
{
    return engine().inFlight();
}

} // namespace Common::Curl
