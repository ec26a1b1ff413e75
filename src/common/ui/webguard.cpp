#include "common/ui/webguard.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "common/servers.h"
#include "common/ui/openurl.h"

namespace Common {

namespace {

// Chromium lets a page act on a click for this long after it; a link followed later than that was
// followed by the page alone.
constexpr qint64 kClickLastsMs = 5000;

bool is_web_scheme(const QUrl &url)
{
    return url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https");
}

void open_in_desktop_browser(const QUrl &url)
{
    OpenUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

// The host as the browser compares it: lower case, international names in their ASCII form, no final
// dot.
QString host_of(const QUrl &url)
{
    QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// Qt's cookie jar knows the public suffixes ("com", "co.uk", "github.io"), which belong to no one: a
// cookie for one of them is refused.
class SuffixCheck final : public QNetworkCookieJar
{
public:
    bool isPublicSuffix(const QString &domain) const
    {
        QNetworkCookie cookie;
        cookie.setDomain(QLatin1Char('.') + domain);
        return !validateCookie(cookie, QUrl(QStringLiteral("http://x.") + domain + QLatin1Char('/')));
    }
};

// The domain a host name belongs to: its shortest ending of two labels or more that is no public
// suffix, or the name itself. Empty for an address by number, which stands for itself alone.
QString domain_of(const QString &host)
{
    if (!QHostAddress(host).isNull())
        return {};
    const QStringList labels = host.split(QLatin1Char('.'));
    const SuffixCheck check;
    for (qsizetype n = 2; n < labels.size(); ++n) {
        const QString ending = labels.sliced(labels.size() - n).join(QLatin1Char('.'));
        if (!check.isPublicSuffix(ending))
            return ending;
    }
    return host;
}

// The page of a guarded view. The program's own addresses pass the same check as the page's.
class GuardedPage final : public QWebEnginePage
{
public:
    explicit GuardedPage(QObject *parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // Nothing opens a window inside the program; one the user asked for with a click opens in the
        // desktop browser. Left unanswered, the request opens nothing.
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest &request) {
            if (request.isUserInitiated() && is_web_scheme(request.requestedUrl()))
                open_in_desktop_browser(request.requestedUrl());
        });
    }

    void userActed() { m_lastInput.start(); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // An empty frame, which pages fill from their own script.
        if (web_address_allowed(url) || url == QUrl(QStringLiteral("about:blank")))
            return true;
        if (type == NavigationTypeLinkClicked && is_web_scheme(url) && m_lastInput.isValid()
            && m_lastInput.elapsed() < kClickLastsMs) {
            // One click, one page: a script that follows it does not get a second.
            m_lastInput.invalidate();
            open_in_desktop_browser(url);
        }
        return false;
    }

private:
    QElapsedTimer m_lastInput;
};

// Notes the user's clicks and keys on a view, so that its page can tell a link the user followed from
// one a script followed. They reach the widget Qt WebEngine draws into, a child of the view that it
// may replace.
class InputWatch final : public QObject
{
public:
    InputWatch(QWebEngineView *view, GuardedPage *page)
        : QObject(view)
        , m_page(page)
    {
        watch(view);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
                watch(child);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            if (m_page)
                m_page->userActed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QObject *object)
    {
        object->installEventFilter(this);
        for (QObject *child : object->children()) {
            if (child->isWidgetType())
                watch(child);
        }
    }

    QPointer<GuardedPage> m_page;
};

} // namespace

bool web_address_allowed(const QUrl &url)
{
    if (!url.isValid() || !is_web_scheme(url))
        return false;
    const QString host = host_of(url);
    if (host.isEmpty())
        return false;
    // Other services may listen on the same hosts: a page gets the configured port, or the usual one.
    const int usualPort = url.scheme() == QStringLiteral("https") ? 443 : 80;
    const int port = url.port(usualPort);
    for (const std::string &configured : all_server_hosts()) {
        const QUrl server(QStringLiteral("http://") + QString::fromStdString(configured));
        const QString own = host_of(server);
        if (own.isEmpty())
            continue;
        if (host == own) {
            if (port == server.port(usualPort))
                return true;
            continue;
        }
        const QString domain = domain_of(own);
        if (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain)) && port == usualPort)
            return true;
    }
    return false;
}

void guard_web_views(QWidget *window)
{
    QList<QWebEngineView *> views = window->findChildren<QWebEngineView *>();
    if (auto *itself = qobject_cast<QWebEngineView *>(window))
        views.prepend(itself);
    for (QWebEngineView *view : views) {
        auto *page = new GuardedPage(view);
        view->setPage(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        new InputWatch(view, page);
    }
}

} // namespace Common
