#include "common/ui/cookiebridge.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "common/cookies.h"
#include "common/delay.h"
#include "common/runtime.h"

namespace Common {

namespace {

using Clock = std::chrono::steady_clock;
// domain (a leading "." for a domain cookie), path, name: a cookie as the web engine files it
using Key = std::tuple<std::string, std::string, std::string>;

// The marker cookie that tells how far the web engine's reports have come. It lives on a host no
// server has, and its value carries a secret of this process, so no server's cookie passes for it.
constexpr const char *kMarkerName = "kovrel_settle";
constexpr const char *kMarkerHost = "kovrel-settle.invalid";
// A handover whose marker never came back (the web engine refused it) stops holding back the pages'
// changes of its cookies after this long.
constexpr auto kUnconfirmedLimit = std::chrono::seconds(10);
// Past this many cookies waiting for their marker the oldest handovers are given up.
constexpr std::size_t kMaxWaiting = 20000;

bool g_unheard = false;

std::string lower(const QString &text)
{
    return text_to_lower(text.toStdString());
}

// Where the web engine files a cookie the server at address sent: its own host unless the cookie
// names a domain, its path unless it names none that is absolute.
Key webKeyOf(const QNetworkCookie &cookie, const QUrl &address)
{
    std::string domain = lower(address.host());
    if (!cookie.domain().isEmpty()) {
        std::string named = lower(cookie.domain());
        if (named.starts_with("."))
            named.erase(0, 1);
        // An address as the domain keeps the cookie on that address alone.
        domain = QHostAddress(QString::fromStdString(named)).isNull() ? "." + named : named;
    }
    const std::string path = cookie.path().startsWith(QLatin1Char('/'))
        ? cookie.path().toStdString()
        : default_cookie_path(address.path(QUrl::FullyEncoded).toStdString());
    return {domain, path, cookie.name().toStdString()};
}

Key reportedKeyOf(const QNetworkCookie &cookie)
{
    return {lower(cookie.domain()), cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString(),
        cookie.name().toStdString()};
}

StoredCookie storedOf(const QNetworkCookie &cookie)
{
    StoredCookie stored;
    stored.domain = lower(cookie.domain());
    stored.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    stored.name = cookie.name().toStdString();
    stored.value = cookie.value().toStdString();
    stored.secure = cookie.isSecure();
    stored.httpOnly = cookie.isHttpOnly();
    if (!cookie.isSessionCookie())
        stored.expiry = std::max<long long>(1, cookie.expirationDate().toSecsSinceEpoch());
    return stored;
}

class CookieBridge;
std::atomic<CookieBridge *> g_bridge {nullptr};

// The web views' store and the program's, kept one store in both directions. A cookie a server sends
// the program is handed to the web views as that server's, with the address of the exchange it came
// in, so the web engine judges it by the same rules as the program's store did. A change the web
// engine reports (a page's, its own expiry or eviction) is put into the program's store as exactly
// that cookie. The web engine reports in the order it changes its store: a report of a cookie handed
// over is either that change coming back (its value, or the old one going as the new one replaces
// it), or a page's change made before it, which the handover overwrites in the web views as well;
// neither changes the program's store. Each handover ends with a marker; once the marker's report is
// in, whatever of the handover did not come back (the web engine refused it, or it removed nothing)
// is no longer waited for.
class CookieBridge final : public QObject
{
public:
    explicit CookieBridge(QWebEngineCookieStore *store)
        : QObject(store)
        , m_store(store)
        , m_secret(QByteArray::number(QRandomGenerator::system()->generate64(), 16)
              + QByteArray::number(QRandomGenerator::system()->generate64(), 16))
    {
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { fromBrowser(cookie, false); });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { fromBrowser(cookie, true); });
        g_bridge = this;
        follow_received_cookies(&CookieBridge::received);
    }

    ~CookieBridge() override
    {
        follow_received_cookies(nullptr);
        g_bridge = nullptr;
    }

    CookieBridge(const CookieBridge &) = delete;
    CookieBridge &operator=(const CookieBridge &) = delete;

    bool settle()
    {
        handOver();
        const qint64 marker = setMarker({});
        QEventLoop loop;
        m_waits.push_back(&loop);
        run_events_for(loop, kCookieSettleLimitMs, [&] { return m_confirmed >= marker; });
        std::erase(m_waits, &loop);
        return m_confirmed >= marker;
    }

private:
    struct Handover
    {
        qint64 marker;
        Clock::time_point at;
        std::vector<Key> keys;
    };

    // A change handed over whose report has not come back: the value set, or none for a removal.
    struct Expected
    {
        std::optional<std::string> value;
        qint64 marker;
    };

    // Any thread: a server set cookies; they are handed over once control is back on this thread.
    static void received()
    {
        if (CookieBridge *bridge = g_bridge.load())
            QMetaObject::invokeMethod(bridge, [bridge] { bridge->handOver(); }, Qt::QueuedConnection);
    }

    void handOver()
    {
        const std::vector<ReceivedCookie> received = take_received_cookies();
        if (received.empty())
            return;
        const qint64 marker = m_markersSet + 1;
        std::vector<Key> keys;
        for (const ReceivedCookie &one : received) {
            const QUrl address(QString::fromStdString(one.url));
            if (!address.isValid())
                continue;
            for (const QNetworkCookie &cookie :
                QNetworkCookie::parseCookies(QByteArray::fromStdString(one.setCookie))) {
                const Key key = webKeyOf(cookie, address);
                const bool removal
                    = !cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc();
                m_waiting[key].push_back(
                    {removal ? std::nullopt : std::optional<std::string>(cookie.value().toStdString()), marker});
                keys.push_back(key);
                m_store->setCookie(cookie, address);
            }
        }
        setMarker(std::move(keys));
    }

    qint64 setMarker(std::vector<Key> keys)
    {
        const qint64 marker = ++m_markersSet;
        m_handovers.push_back({marker, Clock::now(), std::move(keys)});
        giveUpStale();
        m_store->setCookie(QNetworkCookie(kMarkerName, m_secret + '.' + QByteArray::number(marker)),
            QUrl(QStringLiteral("http://") + QLatin1String(kMarkerHost) + QLatin1Char('/')));
        return marker;
    }

    // The marker number of a report of the marker cookie; 0 for any other cookie.
    qint64 markerOf(const QNetworkCookie &cookie) const
    {
        if (cookie.name() != kMarkerName || cookie.domain() != QLatin1String(kMarkerHost)
            || !cookie.value().startsWith(m_secret + '.'))
            return 0;
        return cookie.value().mid(m_secret.size() + 1).toLongLong();
    }

    void confirm(qint64 marker)
    {
        m_confirmed = std::max(m_confirmed, marker);
        while (!m_handovers.empty() && m_handovers.front().marker <= m_confirmed)
            release();
        for (QEventLoop *loop : m_waits)
            loop->quit();
    }

    void release()
    {
        const Handover &handover = m_handovers.front();
        for (const Key &key : handover.keys) {
            const auto waiting = m_waiting.find(key);
            if (waiting == m_waiting.end())
                continue;
            std::deque<Expected> &expected = waiting->second;
            if (!expected.empty() && expected.front().marker <= handover.marker)
                expected.pop_front();
            if (expected.empty())
                m_waiting.erase(waiting);
        }
        m_waitingCount -= std::min(m_waitingCount, handover.keys.size());
        m_handovers.pop_front();
    }

    void giveUpStale()
    {
        m_waitingCount += m_handovers.back().keys.size();
        const Clock::time_point now = Clock::now();
        while (m_handovers.size() > 1
            && (now - m_handovers.front().at > kUnconfirmedLimit || m_waitingCount > kMaxWaiting))
            release();
    }

    // A change the web engine reports.
    void fromBrowser(const QNetworkCookie &cookie, bool removed)
    {
        if (const qint64 marker = markerOf(cookie)) {
            if (!removed && !g_unheard)
                confirm(marker);
            return;
        }
        if (const auto waiting = m_waiting.find(reportedKeyOf(cookie)); waiting != m_waiting.end()) {
            // A change of this cookie handed over is still to come back. This report is that change, or
            // the old cookie making way for it, or a page's change that it overwrites: what the web views
            // end up with is what the program's store holds already.
            std::deque<Expected> &expected = waiting->second;
            const Expected &next = expected.front();
            const bool echo = removed ? !next.value : next.value == cookie.value().toStdString();
            if (echo) {
                expected.pop_front();
                if (expected.empty())
                    m_waiting.erase(waiting);
            }
            return;
        }
        put_stored_cookie(storedOf(cookie), removed);
    }

    QWebEngineCookieStore *m_store;
    const QByteArray m_secret;
    std::map<Key, std::deque<Expected>> m_waiting; // changes handed over, in order, not yet reported back
    std::size_t m_waitingCount = 0;
    std::deque<Handover> m_handovers;
    qint64 m_markersSet = 0;
    qint64 m_confirmed = 0;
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
