#include "common/curl_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "common/delay.h"

namespace Common::Curl {

namespace {

void globalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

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
    exchange->body.append(data, bytes);
    return bytes;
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
    }
    if (exchange->rawHeaders.size() + bytes > kMaxHeaderBytes)
        exchange->headersOverflow = true;
    else if (!exchange->headersOverflow)
        exchange->rawHeaders.append(line);
    return bytes;
}

// Workers whose waiter may have gone: counted so shutdown can let them finish.
struct WorkerCount
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;

    ~WorkerCount()
    {
        // Abandoned transfers end within a poll interval of being told; do not let exit pull the
        // library out from under them.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(3), [this] { return running == 0; });
    }
};

WorkerCount &workers()
{
    static WorkerCount count;
    return count;
}

void runTransfer(Exchange &exchange)
{
    CURLM *multi = curl_multi_init();
    if (!multi) {
        exchange.result = CURLE_OUT_OF_MEMORY;
        return;
    }
    {
        std::lock_guard lock(exchange.multiMutex);
        exchange.multi = multi;
    }
    curl_multi_add_handle(multi, exchange.easy);
    int running = 1;
    while (!exchange.abandoned.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0)
            break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            exchange.result = message->data.result;
    }
    if (exchange.abandoned.load() && running != 0)
        exchange.result = CURLE_ABORTED_BY_CALLBACK;
    curl_multi_remove_handle(multi, exchange.easy);
    {
        std::lock_guard lock(exchange.multiMutex);
        exchange.multi = nullptr;
    }
    curl_multi_cleanup(multi);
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

// What the waiting thread and the worker share about the wait itself.
struct WaitState
{
    std::mutex mutex;
    QEventLoop *loop = nullptr; // cleared by the waiter before its loop goes away
    bool finished = false;
};

CURL *newHandleWithoutCookies()
{
    globalInit();
    CURL *easy = curl_easy_init();
    if (!easy)
        return nullptr;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return easy;
}

} // namespace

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
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    return easy;
}

void store_cookie(std::string_view host, bool secure, std::string_view name, std::string_view rest)
{
    // Netscape cookie-file form: domain, tail match, path, secure, expiry, name, value.
    const auto attributes = text_split(rest, ";");
    const std::string value = attributes.empty() ? std::string() : attributes.front();
    std::string domain = text_to_lower(host);
    bool tailMatch = false;
    std::string path = "/";
    for (std::size_t i = 1; i < attributes.size(); ++i) {
        const std::string attribute = text_trim(attributes[i]);
        const std::string lower = text_to_lower(attribute);
        if (lower.starts_with("domain=") && attribute.size() > 7) {
            domain = text_to_lower(attribute.substr(7));
            if (!domain.starts_with("."))
                domain.insert(0, ".");
            tailMatch = true;
        } else if (lower.starts_with("path=") && attribute.size() > 5) {
            path = attribute.substr(5);
        }
    }
    // A tab or line break would shift the fields of the line below.
    const auto unsafe = [](std::string_view text) { return text.find_first_of("\t\r\n") != std::string_view::npos; };
    if (domain.empty() || name.empty() || unsafe(name) || unsafe(value) || unsafe(domain) || unsafe(path))
        return;
    std::string line = domain + '\t' + (tailMatch ? "TRUE" : "FALSE") + '\t' + path + '\t' +
                       (secure ? "TRUE" : "FALSE") + "\t0\t" + std::string(name) + '\t' + value;
    CURL *easy = new_handle();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(easy);
}

Exchange::Exchange(bool withCookieStore)
    : easy(withCookieStore ? new_handle() : newHandleWithoutCookies())
{
    if (!easy)
        return;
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
    if (!thread_has_event_loop()) {
        runTransfer(*exchange);
        return true;
    }

    QEventLoop loop;
    auto state = std::make_shared<WaitState>();
    state->loop = &loop;

    {
        std::lock_guard lock(workers().mutex);
        ++workers().running;
    }
    try {
        std::thread([exchange, state] {
            runTransfer(*exchange);
            {
                std::lock_guard lock(state->mutex);
                state->finished = true;
                if (state->loop)
                    QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
            std::lock_guard lock(workers().mutex);
            --workers().running;
            workers().changed.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        std::lock_guard lock(workers().mutex);
        --workers().running;
        exchange->result = CURLE_FAILED_INIT;
        return true;
    }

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

    for (;;) {
        loop.exec();
        std::lock_guard lock(state->mutex);
        // A quit meant for a loop nested inside an earlier one can land here; only the worker's end or
        // our own time-out ends the wait.
        if (state->finished || timedOut) {
            state->loop = nullptr;
            break;
        }
    }
    watch.reset();

    if (!state->finished) {
        exchange->abandoned = true;
        std::lock_guard lock(exchange->multiMutex);
        if (exchange->multi)
            curl_multi_wakeup(exchange->multi);
        return false;
    }
    return true;
}

bool wait_for_workers(int timeoutMs)
{
    std::unique_lock lock(workers().mutex);
    return workers().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [] { return workers().running == 0; });
}

int running_workers()
{
    std::lock_guard lock(workers().mutex);
    return workers().running;
}

} // namespace Common::Curl
