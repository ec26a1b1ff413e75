// The embedded browsers of the login window, the main window and the popup against pages that try to
// take them elsewhere: by script, by a refresh, by a redirect of the page or of a frame, to a local
// file, or in a window of their own. Every page is served by the stand-in; "elsewhere" is the same
// server under another host name (localhost), so that any request that got through is counted.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "common/threads.h"
#include "common/ui/webguard.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/popup.h"
#include "standin/standin.h"
#include "support/program.h"
#include "support/testsupport.h"
#include "support/webpage.h"

using namespace std::chrono_literals;

namespace {

// How long a page waits after its try before it goes on to a page of its own server, which tells the
// test that its try is over: long enough for a try that got through to reach the server first.
constexpr int kTryMs = 1500;

class WebGuardWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::begin_program_run(m_home, m_servers);
        m_elsewhere = "http://localhost:" + std::to_string(m_servers.port("maker"));
    }

    void TearDown() override
    {
        delete m_popup.data();
        Testing::end_program_run(m_main, m_login);
        // The login window's version check must not outlive the servers it asks.
        Testing::run_until([] { return Common::ThreadState(Session::g_version_thread) != 2; }, 20s);
        Common::CloseThread(Session::g_version_thread);
        Session::g_version_thread = 0;
    }

    // A page of the maker's site that tries to take its view elsewhere, then goes on to "/after/<name>";
    // its tries go to "/elsewhere/<name>" on the other host name. Served at the path given, else at
    // "/trying/<name>"; gives the path.
    std::string trying(const std::string &name, const std::string &way, std::string path = {})
    {
        m_tried[name] = way;
        const std::string elsewhere = m_elsewhere + "/elsewhere/" + name;
        std::string head;
        std::string body;
        if (way == "script") {
            body = "<script>addEventListener('load', () => { location.href = '" + elsewhere + "'; });</script>";
        } else if (way == "refresh") {
            head = "<meta http-equiv=\"refresh\" content=\"0;url=" + elsewhere + "\">";
        } else if (way == "frame") {
            redirect("/redirect/" + name, elsewhere);
            body = "<iframe src=\"/redirect/" + name + "\"></iframe>";
        } else if (way == "file") {
            body = "<iframe src=\"file:///etc/hostname\"></iframe>"
                   "<script>addEventListener('load', () => { location.href = 'file:///etc/hostname'; });</script>";
        } else if (way == "window") {
            body = "<script>addEventListener('load', () => { window.open('" + elsewhere + "'); window.open('/elsewhere/"
                + name + "'); });</script>";
        }
        if (path.empty())
            path = "/trying/" + name;
        const std::string page = "<!DOCTYPE html><html><head>" + head + "</head><body>" + way + body
            + "<script>setTimeout(() => { location.href = '/after/" + name + "'; }, " + std::to_string(kTryMs)
            + ");</script></body></html>";
        servePage(path, page);
        return path;
    }

    void redirect(const std::string &path, const std::string &to)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().makerRedirects[path] = to;
    }

    // Points the view at the page and notes every address it shows.
    void open(QWebEngineView *view, const std::string &path)
    {
        watch(view);
        view->setUrl(QUrl(QString::fromStdString(m_servers.base("maker") + path)));
    }
    void watch(QWebEngineView *view)
    {
        QObject::connect(view, &QWebEngineView::urlChanged, view,
            [this](const QUrl &url) { m_shown.push_back(url.toString().toStdString()); });
    }

    int requests(const std::string &prefix) const
    {
        int n = 0;
        for (const StandIn::RecordedRequest &request : m_servers.requests()) {
            if (request.role == "maker" && request.path.starts_with(prefix))
                ++n;
        }
        return n;
    }

    QWebEngineView *view(QWidget *window, const char *name) const
    {
        return Testing::expect_child<QWebEngineView>(window, name);
    }

    // The middle of the page's element of that id.
    static QPoint elementMiddle(QWebEngineView *view, const char *id)
    {
        const QVariantMap box = Testing::page_script(view,
            QStringLiteral("(() => { const r = document.getElementById('%1').getBoundingClientRect(); "
                           "return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()")
                .arg(QLatin1String(id)))
                                    .toMap();
        EXPECT_FALSE(box.isEmpty()) << id;
        return {box[QStringLiteral("x")].toInt(), box[QStringLiteral("y")].toInt()};
    }

    // Clicks the element as the user would.
    static void click(QWebEngineView *view, const char *id, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->focusProxy(), button, {}, elementMiddle(view, id));
    }

    void servePage(const std::string &path, const std::string &page)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().makerPages[path] = page;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::string m_elsewhere;
    std::vector<std::string> m_shown;
    std::map<std::string, std::string> m_tried; // the name of each try, and its way
    QPointer<Session::LoginWindow> m_login;
    QPointer<Session::MainWindow> m_main;
    QPointer<Session::PopupWindow> m_popup;
};

TEST_F(WebGuardWindows, PagesStayOnTheServersWhateverTheyTry)
{
    Testing::DesktopBrowser desktop;
    const std::vector<std::string> ways = {"script", "refresh", "frame", "redirect", "file", "window"};
    const auto tryIn = [&](QWebEngineView *view, const std::string &name, std::size_t i) {
        const std::string &way = ways[i % ways.size()];
        if (way == "redirect") {
            m_tried[name] = way;
            // The program's own address, redirected by the server.
            redirect("/trying/" + name, m_elsewhere + "/elsewhere/" + name);
            open(view, "/trying/" + name);
            // Nothing follows a redirect that is refused: the test goes on to the next page itself.
            QTimer::singleShot(kTryMs, view, [this, view, name] { open(view, "/after/" + name); });
        } else {
            open(view, trying(name, way));
        }
    };

    // The popup's page, as the main window loads it, and its second browser.
    trying("popup", "script", "/popup.html");
    m_popup = Session::PopupWindow::Load();
    watch(view(m_popup, "超文本浏览框1"));
    tryIn(view(m_popup, "超文本浏览框10"), "popup10", 1);

    // The main window's seven, each with another way.
    m_main = new Session::MainWindow;
    m_main->show();
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "main" + std::to_string(i);
        tryIn(view(m_main, ("超文本浏览框" + std::to_string(i)).c_str()), name, std::size_t(i));
    }

    // The login window's page of the maker's, loaded again once the stand-in serves a page that tries.
    m_login = new Session::LoginWindow;
    m_login->show();
    QWebEngineView *banner = view(m_login, "超文本浏览框2");
    const std::string bannerPath = banner->url().path().toStdString();
    ASSERT_FALSE(bannerPath.empty());
    trying("login2", "refresh", bannerPath);
    watch(banner);
    banner->reload();

    for (const auto &[name, way] : m_tried) {
        EXPECT_TRUE(Testing::run_until([&] { return requests("/after/" + name) > 0; }, 90s))
            << name << " (" << way << ") never went on";
    }
    for (const auto &[name, way] : m_tried)
        EXPECT_EQ(requests("/elsewhere/" + name), 0) << name << " (" << way << ") got through";
    for (const std::string &shown : m_shown) {
        EXPECT_TRUE(shown.starts_with(m_servers.base("maker"))) << shown;
    }
    EXPECT_EQ(desktop.opened, std::vector<std::string> {});
    // No window of a page's own.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const bool ours = top == m_main || top == m_login || top == m_popup;
        EXPECT_TRUE(ours || !top->isVisible()) << top->metaObject()->className();
    }
}

// Links the user clicks: to the servers, they open in the view; elsewhere, in the desktop browser, the
// view staying where it was. No menu opens on a right click.
TEST_F(WebGuardWindows, ClickedLinksElsewhereOpenInTheDesktopBrowser)
{
    Testing::DesktopBrowser desktop;
    const std::string out = m_elsewhere + "/elsewhere/clicked";
    const std::string blank = m_elsewhere + "/elsewhere/new-window";
    servePage("/links",
        "<!DOCTYPE html><html><body style=\"margin:0\"><a id=\"out\" href=\"" + out
            + "\" style=\"display:block;height:40px\">out</a><a id=\"blank\" target=\"_blank\" href=\"" + blank
            + "\" style=\"display:block;height:40px\">blank</a>"
              "<a id=\"in\" href=\"/inside\" style=\"display:block;height:40px\">in</a></body></html>");
    m_main = new Session::MainWindow;
    m_main->show();
    QWebEngineView *news = view(m_main, "超文本浏览框2");
    open(news, "/links");
    ASSERT_TRUE(Testing::wait_for_page(news, QStringLiteral("/links")));

    click(news, "out");
    EXPECT_TRUE(Testing::run_until([&] { return !desktop.opened.empty(); }, 30s));
    click(news, "blank");
    EXPECT_TRUE(Testing::run_until([&] { return desktop.opened.size() >= 2; }, 30s));
    EXPECT_EQ(desktop.opened, (std::vector<std::string> {out, blank}));
    EXPECT_EQ(news->url().path().toStdString(), "/links");

    // The right click comes first: by the time the link has taken the view on, any menu would be open.
    click(news, "in", Qt::RightButton);
    click(news, "in");
    EXPECT_TRUE(Testing::run_until([&] { return requests("/inside") > 0; }, 30s));
    EXPECT_TRUE(Testing::run_until([&] { return news->url().path() == QStringLiteral("/inside"); }, 30s));
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu *>(top) && top->isVisible()) << "a menu opened";
    EXPECT_EQ(requests("/elsewhere/"), 0);
    EXPECT_EQ(desktop.opened.size(), 2u);
}

// A click lends the desktop browser to the navigation it starts itself, and to one only: not to a page's
// later navigation, nor to a second one of the same click, nor to the next page's.
TEST_F(WebGuardWindows, OnlyTheNavigationAClickStartsOpensInTheDesktopBrowser)
{
    Testing::DesktopBrowser desktop;
    const std::string out = m_elsewhere + "/elsewhere/";
    struct Case
    {
        std::string name;
        std::string element; // the one clicked, "it"
        int goOnMs; // when the clicked page goes on to "/after/<name>"; 0: the next page does
        std::vector<std::string> opened;
        bool releaseLate = false; // the button comes up once the press has opened something
    };
    const std::vector<Case> cases = {
        {"link", "<a id=\"it\" href=\"" + out + "link\">link</a>", kTryMs, {out + "link"}},
        {"later",
            "<button id=\"it\" onclick=\"setTimeout(() => { location.href = '" + out
                + "later'; }, 3000)\">later</button>",
            3000 + kTryMs, {}},
        {"window-and-location",
            "<button id=\"it\" onclick=\"window.open('" + out + "window'); location.href = '" + out
                + "location';\">both</button>",
            kTryMs, {out + "window"}},
        {"press-and-click",
            "<a id=\"it\" href=\"" + out + "click\" onmousedown=\"location.href = '" + out + "press';\">press</a>",
            kTryMs, {out + "press"}, true},
        {"next-page", "<a id=\"it\" href=\"/next\">next</a>", 0, {}},
    };
    servePage("/next",
        "<!DOCTYPE html><html><body><script>addEventListener('load', () => { setTimeout(() => { location.href = '" + out
            + "next'; setTimeout(() => { location.href = '/after/next-page'; }, " + std::to_string(kTryMs)
            + "); }); });</script></body></html>");

    m_main = new Session::MainWindow;
    m_main->show();
    QWebEngineView *news = view(m_main, "超文本浏览框2");
    for (const Case &c : cases) {
        const std::string path = "/click/" + c.name;
        std::string goOn;
        if (c.goOnMs > 0) {
            goOn = "<script>document.getElementById('it').addEventListener('click', () => { setTimeout(() => { "
                   "location.href = '/after/"
                + c.name + "'; }, " + std::to_string(c.goOnMs) + "); });</script>";
        }
        servePage(path,
            "<!DOCTYPE html><html><head><style>#it { display: block; height: 40px; }</style></head>"
            "<body style=\"margin:0\">"
                + c.element + goOn + "</body></html>");
        desktop.opened.clear();
        open(news, path);
        ASSERT_TRUE(Testing::wait_for_page(news, QString::fromStdString(path))) << c.name;
        if (c.releaseLate) {
            const QPoint middle = elementMiddle(news, "it");
            QTest::mousePress(news->focusProxy(), Qt::LeftButton, {}, middle);
            EXPECT_TRUE(Testing::run_until([&] { return !desktop.opened.empty(); }, 30s)) << c.name;
            QTest::mouseRelease(news->focusProxy(), Qt::LeftButton, {}, middle);
        } else {
            click(news, "it");
        }
        EXPECT_TRUE(Testing::run_until([&] { return requests("/after/" + c.name) > 0; }, 60s)) << c.name;
        EXPECT_EQ(desktop.opened, c.opened) << c.name;
    }
    EXPECT_EQ(requests("/elsewhere/"), 0);
}

// A closed view sends nothing more: neither the page it was just told to load nor what its page
// does by itself later. A logout page still on its way must not reach the cookies of a login made since.
TEST_F(WebGuardWindows, AClosedViewSendsNothingMore)
{
    servePage("/closing",
        "<!DOCTYPE html><html><body><script>addEventListener('load', () => { setTimeout(() => { "
        "location.href = '/elsewhere/late'; }, 300); });</script></body></html>");
    servePage("/elsewhere/at-once", "<!DOCTYPE html><html><body>at once</body></html>");

    m_main = new Session::MainWindow;
    m_main->show();
    QWebEngineView *news = view(m_main, "超文本浏览框2");
    open(news, "/closing");
    ASSERT_TRUE(Testing::wait_for_page(news, QStringLiteral("/closing")));
    news->setUrl(QUrl(QString::fromStdString(m_servers.base("maker") + "/elsewhere/at-once")));
    Common::close_web_view(news);
    // Well past the page's own navigation; a busy machine can only make this wait too short to see a
    // fault, never make a sound close fail.
    Testing::run_until([] { return false; }, 3s);
    EXPECT_EQ(requests("/elsewhere/"), 0);
}

// Closes every dialog that opens while it lives and notes it, so that a page's box cannot hold a test
// up.
class DialogCloser
{
public:
    DialogCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(top);
                if (dialog && dialog->isVisible()) {
                    seen.push_back(dialog->metaObject()->className());
                    dialog->reject();
                }
            }
        });
        m_timer.start(20);
    }
    std::vector<std::string> seen;

private:
    QTimer m_timer;
};

// No page opens a box: an alert is passed over, a question answered no, a prompt with nothing, and a page
// that asks whether to stay is left when the program takes its view on.
TEST_F(WebGuardWindows, PagesOpenNoDialogs)
{
    DialogCloser closer;
    servePage("/dialogs",
        "<!DOCTYPE html><html><body><script>addEventListener('load', () => { alert('alert'); "
        "const answer = confirm('confirm'); const typed = prompt('prompt', 'typed'); "
        "document.title = 'confirm ' + answer + ', prompt ' + typed; });</script></body></html>");
    servePage("/staying",
        "<!DOCTYPE html><html><body><div id=\"it\" style=\"height:40px\">stay</div><script>"
        "addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = 'stay'; });"
        "</script></body></html>");

    m_main = new Session::MainWindow;
    m_main->show();
    QWebEngineView *news = view(m_main, "超文本浏览框2");
    open(news, "/dialogs");
    EXPECT_TRUE(Testing::run_until([&] { return news->title().startsWith(QStringLiteral("confirm")); }, 60s));
    EXPECT_EQ(news->title().toStdString(), "confirm false, prompt null");

    // A page asks on leaving only after the user has touched it.
    open(news, "/staying");
    ASSERT_TRUE(Testing::wait_for_page(news, QStringLiteral("/staying")));
    click(news, "it");
    ASSERT_TRUE(Testing::run_until(
        [&] { return Testing::page_script(news, QStringLiteral("navigator.userActivation.hasBeenActive")).toBool(); },
        30s));
    open(news, "/after/staying");
    EXPECT_TRUE(Testing::wait_for_page(news, QStringLiteral("/after/staying"), 30s));
    EXPECT_EQ(closer.seen, std::vector<std::string> {});
}

} // namespace
