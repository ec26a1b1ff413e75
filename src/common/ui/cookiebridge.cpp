#include "common/ui/cookiebridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QThread>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/delay.h"
#include "common/runtime.h"

namespace Common {

namespace {

using Clock = std::chrono::steady_clock;
// domain (a leading "." for a domain cookie), path, name
using Key = std::tuple<std::string, std::string, std::string>;

// The marker cookie of a settle: on a host under ".invalid", which no server ever has.
constexpr const char *kMarkerName = "kovrel_settle";
constexpr const char *kMarkerOrigin = "http://settle.kovrel.invalid/";
// A copy the web engine refused never comes back; after this long it stops holding off the pages'
// changes of that cookie.
constexpr auto kCopyEchoLimit = std::chrono::seconds(10);

bool g_unheard = false;
std::atomic<bool> g_syncPosted {false};

Key keyOf(const std::string &domain, const std::string &path, const std::string &name)
{
    return {text_to_lower(domain), path.empty() ? std::string("/") : path, name};
}

Key keyOf(const StoredCookie &cookie)
{
    return keyOf(cookie.domain, cookie.path, cookie.name);
}

// The address a cookie of the program's store belongs to, for the web engine to check it against.
QUrl originOf(const StoredCookie &cookie)
{
    const std::string host = cookie.domain.starts_with(".") ? cookie.domain.substr(1) : cookie.domain;
    return QUrl(QString::fromStdString((cookie.secure ? "https://" : "http://") + host + cookie.path));
}

QNetworkCookie webCookieOf(const StoredCookie &cookie)
{
    QNetworkCookie web(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    // Without a domain the web engine keeps it for the origin's host alone, as the program's store does.
    if (cookie.domain.starts_with("."))
        web.setDomain(QString::fromStdString(cookie.domain));
    web.setPath(QString::fromStdString(cookie.path));
    web.setSecure(cookie.secure);
    web.setHttpOnly(cookie.httpOnly);
    if (cookie.expiry > 0)
        web.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expiry));
    return web;
}

class CookieBridge;
std::atomic<CookieBridge *> g_bridge {nullptr};

class CookieBridge final : public QObject
{
public:
    explicit CookieBridge(QWebEngineCookieStore *store)
        : QObject(store)
        , m_store(store)
    {
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { fromBrowser(cookie, false); });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { fromBrowser(cookie, true); });
        g_bridge = this;
        Curl::set_cookie_change_hook(&CookieBridge::programChanged);
        fromProgram();
    }

    ~CookieBridge() override
    {
        Curl::set_cookie_change_hook(nullptr);
        g_bridge = nullptr;
    }

    CookieBridge(const CookieBridge &) = delete;
    CookieBridge &operator=(const CookieBridge &) = delete;

    bool settle()
    {
        const qint64 marker = ++m_markersSet;
        const QNetworkCookie cookie(kMarkerName, QByteArray::number(marker));
        const QUrl origin(QString::fromLatin1(kMarkerOrigin));
        // The web engine reports its changes in the order they happen: once the marker's own report is
        // in, so is that of every change before it.
        m_store->setCookie(cookie, origin);
        QEventLoop loop;
        m_waits.push_back(&loop);
        run_events_for(loop, kCookieSettleLimitMs, [&] { return m_markersSeen >= marker; });
        std::erase(m_waits, &loop);
        m_store->deleteCookie(cookie, origin);
        return m_markersSeen >= marker;
    }

private:
    // A copy into the web views' store whose report has not come back yet; no value for a removal.
    struct Copy
    {
        std::optional<std::string> value;
        Clock::time_point at;
    };

    // Any thread: the program's store may have changed. Compared at once on the GUI thread, else once
    // control is back there.
    static void programChanged()
    {
        CookieBridge *bridge = g_bridge.load();
        if (!bridge)
            return;
        if (QThread::currentThread() == bridge->thread()) {
            bridge->fromProgram();
            return;
        }
        if (!g_syncPosted.exchange(true)) {
            QMetaObject::invokeMethod(
                bridge,
                [bridge] {
                    g_syncPosted = false;
                    bridge->fromProgram();
                },
                Qt::QueuedConnection);
        }
    }

    // Copies what changed in the program's store since the last look into the web views' store.
    void fromProgram()
    {
        if (m_applying)
            return;
        std::map<Key, StoredCookie> now;
        for (StoredCookie &cookie : stored_cookies())
            now.insert_or_assign(keyOf(cookie), std::move(cookie));
        for (const auto &[key, cookie] : now) {
            const auto known = m_known.find(key);
            if (known != m_known.end() && known->second.value == cookie.value && known->second.expiry == cookie.expiry)
                continue;
            const auto web = m_web.find(key);
            if (web != m_web.end() && web->second == cookie.value)
                continue;
            m_copies[key].push_back({cookie.value, Clock::now()});
            m_store->setCookie(webCookieOf(cookie), originOf(cookie));
        }
        for (const auto &[key, cookie] : m_known) {
            // Only what the web views hold: a removal of nothing would never be reported back.
            if (now.contains(key) || !m_web.contains(key))
                continue;
            m_copies[key].push_back({std::nullopt, Clock::now()});
            m_store->deleteCookie(webCookieOf(cookie), originOf(cookie));
        }
        m_known = std::move(now);
    }

    // A change the web engine reports: a page's, or the report of a copy from the program's store.
    void fromBrowser(const QNetworkCookie &cookie, bool removed)
    {
        if (cookie.name() == kMarkerName && cookie.domain().endsWith(QStringLiteral(".invalid"))) {
            if (!removed && !g_unheard) {
                m_markersSeen = std::max(m_markersSeen, cookie.value().toLongLong());
                for (QEventLoop *loop : m_waits)
                    loop->quit();
            }
            return;
        }
        const std::string domain = cookie.domain().toStdString();
        const std::string path = cookie.path().toStdString();
        const std::string name = cookie.name().toStdString();
        const std::string value = cookie.value().toStdString();
        const Key key = keyOf(domain, path, name);
        if (removed)
            m_web.erase(key);
        else
            m_web[key] = value;

        if (const auto copies = m_copies.find(key); copies != m_copies.end()) {
            std::deque<Copy> &waiting = copies->second;
            std::erase_if(waiting, [](const Copy &copy) { return Clock::now() - copy.at > kCopyEchoLimit; });
            const auto echo = std::find_if(waiting.begin(), waiting.end(),
                [&](const Copy &copy) { return removed ? !copy.value : copy.value == value; });
            const bool ownCopy = echo != waiting.end();
            if (ownCopy)
                waiting.erase(waiting.begin(), echo + 1);
            const bool newerComing = !waiting.empty();
            if (waiting.empty())
                m_copies.erase(copies);
            // The report of our own copy changes nothing; a page's change that a newer copy of the
            // program's follows is overwritten by it in the web views' store too.
            if (ownCopy || newerComing)
                return;
        }

        m_applying = true;
        InternetSetCookie(domain, path, name, value, cookie.isSecure(), removed);
        m_applying = false;
        // Takes in this change (the web views hold it already, so nothing goes back) and copies what
        // the program's requests changed meanwhile.
        fromProgram();
    }

    QWebEngineCookieStore *m_store;
    std::map<Key, StoredCookie> m_known; // the program's store as last copied
    std::map<Key, std::string> m_web; // the web views' store as reported
    std::map<Key, std::deque<Copy>> m_copies;
    bool m_applying = false;
    qint64 m_markersSet = 0;
    qint64 m_markersSeen = 0;
    std::vector<QEventLoop *> m_waits;
};

} // namespace

void install_cookie_bridge()
{
    if (!g_bridge.load())
        new CookieBridge(QWebEngineProfile::defaultProfile()->cookieStore());
}

bool settle_browser_cookies()
{
    CookieBridge *bridge = g_bridge.load();
    return !bridge || bridge->settle();
}

void set_cookie_settle_unheard_for_testing(bool unheard)
{
    g_unheard = unheard;
}

} // namespace Common
