#include "common/ui/webguard.h"

#include <QChildEvent>
#include <QCoreApplication>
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
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "common/servers.h"
#include "common/ui/cookiebridge.h"
#include "common/ui/openurl.h"

namespace Common {

namespace {

// A click or key press lends the desktop browser to the one navigation it starts, which comes within
// moments; a page's script that navigates later, from a timer, is the page's own doing.
constexpr qint64 kClickStartsMs = 2000;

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
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            if (request.isUserInitiated() && takeClick() && is_web_scheme(request.requestedUrl()))
                open_in_desktop_browser(request.requestedUrl());
        });
    }

    // A button or key goes down: a new click.
    void userPressed() { m_click.start(); }
    // It comes up: a click that has started nothing yet may still do so.
    void userReleased()
    {
        if (m_click.isValid())
            m_click.start();
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The first navigation after a click is the one it started, wherever it goes; any other is the
        // page's.
        const bool clicked = type == NavigationTypeLinkClicked && takeClick();
        // An empty frame, which pages fill from their own script.
        if (web_address_allowed(url) || url == QUrl(QStringLiteral("about:blank")))
            return true;
        if (clicked && is_web_scheme(url))
            open_in_desktop_browser(url);
        return false;
    }

    // No page holds the program up with a box or asks the user for anything: alerts pass unseen,
    // questions are answered no and prompts with nothing.
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        // Qt puts a page's question on leaving through here as well; the answer is to leave, so that a
        // page cannot keep its view from the program's next address.
        return message == QCoreApplication::translate("QWebEnginePage", kLeaveQuestion);
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }

private:
    static constexpr const char *kLeaveQuestion
        = "Are you sure you want to leave this page? Changes that you made may not be saved.";

    // True for the first navigation or window of a click, soon enough after it; spends the click.
    bool takeClick()
    {
        const bool fresh = m_click.isValid() && m_click.elapsed() < kClickStartsMs;
        m_click.invalidate();
        return fresh;
    }

    QElapsedTimer m_click; // since the click that has started nothing yet, if any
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
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            if (m_page)
                m_page->userPressed();
            break;
        case QEvent::MouseButtonRelease:
            if (m_page)
                m_page->userReleased();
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

namespace {

// Refuses every request of the page it is set on.
class RefuseEverything final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.block(true); }
};

} // namespace

void close_web_view(QWebEngineView *view)
{
    QWebEnginePage *page = view->page();
    // Set first: a navigation the stop cannot reach yet (its request not sent) is refused when it comes.
    page->setUrlRequestInterceptor(new RefuseEverything(page));
    view->stop();
}

void guard_web_views(QWidget *window)
{
    // Every view shares the default profile, whose cookies are the program's too.
    install_cookie_bridge();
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
