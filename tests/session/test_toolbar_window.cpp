// The main window's toolbar and small handlers, the tray icon and the popup window, as a user meets
// them: real windows, real timers, the stand-in servers behind the logins.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "common/ending.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/popup.h"
#include "session/session.h"
#include "session/toolbar.h"
#include "session/tray.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const char *const kQq = "20001";
const char *const kOtherQq = "20002";
const char *const kPassword = "p1";

using Common::qstr;
using Testing::expect_child;

// Takes what the desktop would be asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open");
    }
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }
    std::vector<std::string> urls;

public slots:
    void open(const QUrl &url) { urls.push_back(url.toString().toStdString()); }
};

std::vector<QWidget *> visibleTopLevels(const char *className)
{
    std::vector<QWidget *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->inherits(className))
            found.push_back(top);
    }
    return found;
}

struct DesignedSize
{
    const char *name;
    QPointer<QWidget> window;
    QSize size;
};

// Asks each window to grow and to shrink: each stays at its designed size.
void expectSizesKept(const std::vector<DesignedSize> &windows)
{
    for (const DesignedSize &w : windows) {
        SCOPED_TRACE(w.name);
        ASSERT_FALSE(w.window.isNull());
        EXPECT_EQ(w.window->size(), w.size);
        for (const QSize asked : {w.size + QSize(200, 150), w.size - QSize(100, 100)}) {
            w.window->resize(asked);
            QCoreApplication::processEvents();
            EXPECT_EQ(w.window->size(), w.size) << asked.width() << " x " << asked.height();
        }
        // The window manager offers no maximise button and no resizing for a window whose least and
        // greatest sizes are one.
        EXPECT_FALSE(w.window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(w.window->minimumSize(), w.size);
        EXPECT_EQ(w.window->maximumSize(), w.size);
    }
}

MainWindowHooks sessionHooks()
{
    MainWindowHooks hooks;
    hooks.removeTrayIcon = RemoveTrayIcon;
    hooks.loadPopup = LoadPopupWindow;
    return hooks;
}

class ToolbarWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        for (const char *qq : {kQq, kOtherQq}) {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::Account &account = m_servers.world().accounts[qq];
            account.password = kPassword;
            account.check = StandIn::CheckMode::AutoCode;
            account.openid = std::string("OPENID") + qq;
            account.openkey = std::string("OPENKEY") + qq;
            account.uid = std::string("7") + qq;
            account.token = std::string("7") + qq + "%7C1700000000%7Ctb";
            m_servers.world().players.byQq[qq].name = std::string("镇长") + qq;
        }
        m_home.writeFile("train_config.ini",
            std::string("[") + kQq + "]\n首次=0\n[" + kOtherQq + "]\n首次=0\n");
        g_ini_path = m_home.iniPath();
        g_session = SessionInfo();
        g_session.qq = kQq;
        Common::MessageBoxScript::begin();
        Common::set_program_ending(false);
        set_main_window_hooks({});
        g_toggle_done = false;
        g_toggle_started = false;
        set_tray_available_override(std::nullopt);
    }

    void TearDown() override
    {
        m_window.reset();
        // A main window whose user was changed opens a login window as it goes: a second round
        // takes that away too.
        for (int round = 0; round < 3; ++round) {
            std::vector<QPointer<QWidget>> windows;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->inherits("Session::LoginWindow") || top->inherits("Session::PopupWindow")
                    || top->inherits("Session::MainWindow"))
                    windows.emplace_back(top);
            }
            for (const QPointer<QWidget> &top : windows)
                delete top.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        set_main_window_hooks({});
        set_tray_available_override(std::nullopt);
        Common::set_log_list(nullptr);
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
    }

    MainWindow &window()
    {
        if (!m_window) {
            m_window = std::make_unique<MainWindow>();
            m_window->show();
        }
        return *m_window;
    }
    QTabWidget *tabs() { return expect_child<QTabWidget>(&window(), "选择夹1"); }

    // A click on toolbar button k, as the user makes it.
    void clickTool(int k)
    {
        auto *toolbar = expect_child<QToolBar>(&window(), "工具条1");
        QWidget *button = toolbar->widgetForAction(toolbar->actions().at(2 * k));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Signs in through a login window as a user does; the main window has run its start-up when the
    // click returns.
    static void signIn(QWidget *login, const char *qq) { Testing::type_sign_in(*login, qq, kPassword); }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ToolbarWindow, ButtonsSwitchToTheirPages)
{
    struct Case
    {
        int button;
        int page;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 7}, {8, 10}};
    Common::set_tag_text(expect_child<QPushButton>(&window(), "按钮3"), "OK"); // nothing unsaved
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        tabs()->setCurrentIndex(5);
        clickTool(c.button);
        EXPECT_EQ(tabs()->currentIndex(), c.page);
    }
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());

    // The position counts the separators too; any odd position is the button before it.
    tabs()->setCurrentIndex(5);
    OnToolbarClick(window(), 2 * 6 + 1);
    EXPECT_EQ(tabs()->currentIndex(), 7);
}

TEST_F(ToolbarWindow, UnsavedSettingsAskBeforeLeaving)
{
    auto *save = expect_child<QPushButton>(&window(), "按钮3");
    tabs()->setCurrentIndex(2);

    Common::MessageBoxScript::queue(false);
    clickTool(1);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"是否取消本次修改?"});
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(Common::tag_text(save), "");

    Common::MessageBoxScript::clear();
    Common::MessageBoxScript::queue(true);
    clickTool(4);
    EXPECT_EQ(tabs()->currentIndex(), 3);
    EXPECT_EQ(Common::tag_text(save), "OK");

    // Answered once, never asked again.
    Common::MessageBoxScript::clear();
    tabs()->setCurrentIndex(2);
    clickTool(1);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
}

TEST_F(ToolbarWindow, MakersPagesOpenInTheDesktopBrowser)
{
    OpenedUrls opened;
    const std::string site = m_servers.base("maker");
    struct Case
    {
        const char *what;
        std::function<void()> act;
        std::string url;
    };
    const Case cases[] = {
        {"官方网站 button", [this] { clickTool(5); }, site + "/?l"},
        {"site label", [this] { QTest::mousePress(expect_child<QLabel>(&window(), "标签14"), Qt::LeftButton); },
            site + "/?j"},
        {"forum label", [this] { QTest::mousePress(expect_child<QLabel>(&window(), "标签18"), Qt::LeftButton); },
            site + "/thread-37180-1-1.html"},
        {"mail label", [this] { QTest::mousePress(expect_child<QLabel>(&window(), "标签13"), Qt::LeftButton); },
            "mailto:" + maker_contact_address()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        opened.urls.clear();
        c.act();
        EXPECT_EQ(opened.urls, std::vector<std::string> {c.url});
    }
    EXPECT_EQ(expect_child<QLabel>(&window(), "标签14")->text().toStdString(), site);
    // A right click on a label opens nothing.
    opened.urls.clear();
    QTest::mousePress(expect_child<QLabel>(&window(), "标签14"), Qt::RightButton);
    EXPECT_TRUE(opened.urls.empty());
}

TEST_F(ToolbarWindow, SidePanelWaitsForTheStartUpAndCountsDown)
{
    auto *panel = expect_child<QGroupBox>(&window(), "分组框12");
    auto *close = expect_child<QPushButton>(&window(), "按钮28");
    QTimer *countdown = window().countdownTimer();

    // Before the start-up has started Ping the button does nothing.
    clickTool(7);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(countdown->isActive());

    window().pingTimer()->start(1000);
    clickTool(7);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(close->text(), qstr("关闭 [20]"));
    EXPECT_TRUE(countdown->isActive());
    EXPECT_EQ(countdown->interval(), 1000);
    // The real timer's first tick (the interval is checked above; this bound only ends a wait for a
    // tick that never comes).
    EXPECT_TRUE(QTest::qWaitFor([close] { return close->text() == qstr("关闭 [19]"); }, 10000));

    // The rest of the count, tick by tick: "关闭 [0]" after twenty, closed at the twenty-first.
    countdown->stop();
    for (int left = 18; left >= 0; --left)
        OnCloseCountdownTimer(window());
    EXPECT_EQ(close->text(), qstr("关闭 [0]"));
    EXPECT_TRUE(panel->isVisible());
    countdown->start(1000);
    OnCloseCountdownTimer(window());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(countdown->isActive());

    // Shown again it counts from 20 again; a second click hides it and stops the count.
    clickTool(7);
    EXPECT_EQ(close->text(), qstr("关闭 [20]"));
    OnCloseCountdownTimer(window());
    EXPECT_EQ(close->text(), qstr("关闭 [19]"));
    clickTool(7);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(countdown->isActive());

    // The close button does the same.
    clickTool(7);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(countdown->isActive());
}

TEST_F(ToolbarWindow, TickerCyclesThroughItsLines)
{
    auto *label = expect_child<QLabel>(&window(), "透明标签");
    // The real timer keeps moving the ticker; it leaves its rest within about three seconds, later on a
    // busy machine.
    label->move(label->x(), 0);
    g_ticker_pause = 0;
    EXPECT_TRUE(QTest::qWaitFor([label] { return label->y() != 0; }, 30000));
    window().tickerTimer()->stop();

    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> shown; // captions as each line enters
    };
    const Case cases[] = {
        {"three lines", {"一", "二", "三"}, {"二", "三", "一", "二"}},
        {"one line", {"独"}, {"独", "独"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ticker_lines = c.lines;
        g_ticker_index = 1;
        g_ticker_pause = 0;
        label->setText(QString::fromStdString(c.lines.front()));
        label->move(label->x(), 0);

        // At rest for 29 ticks, moving on the 30th.
        for (int i = 0; i < 29; ++i)
            OnTickerTimer(window());
        EXPECT_EQ(label->y(), 0);
        OnTickerTimer(window());
        EXPECT_EQ(label->y(), -1);

        std::vector<std::string> shown;
        int ticks = 0;
        while (shown.size() < c.shown.size() && ticks < 10000) {
            const int top = label->y();
            OnTickerTimer(window());
            ++ticks;
            if (top < -24) {
                EXPECT_EQ(label->y(), 24);
                shown.push_back(label->text().toStdString());
            }
        }
        EXPECT_EQ(shown, c.shown);
        // Out at -25 after 24 steps up and in at 24 on the next tick; then 24 steps down, 30 at rest,
        // 24 up and the entering tick: 79 ticks for every further line.
        EXPECT_EQ(ticks, 25 + (int(c.shown.size()) - 1) * 79);
    }

    // Lines replaced by fewer than the index reached: it wraps instead of reading past the end.
    g_ticker_lines = {"甲", "乙"};
    g_ticker_index = 7;
    label->move(label->x(), -25);
    OnTickerTimer(window());
    EXPECT_EQ(label->text(), qstr("甲"));
    EXPECT_EQ(g_ticker_index, 1);
}

// Counts the paint events each widget receives.
class PaintCounter : public QObject
{
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    std::map<const QObject *, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
};

TEST_F(ToolbarWindow, TickerStepRepaintsOnlyItsStrip)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().tickerTimer()->stop();
    auto *label = expect_child<QLabel>(&window(), "透明标签");
    auto *strip = expect_child<QFrame>(&window(), "外形框1");
    g_ticker_lines = {"发车的获得EXP是根据乘客而定", "如果出现卡死请等待几秒钟"};
    g_ticker_index = 1;
    label->setText(qstr("发车的获得EXP是根据乘客而定"));
    label->move(label->x(), -25);
    g_ticker_pause = 0;
    // The browsers paint on their own while their pages load, which says nothing of the ticker: wait
    // until half a second goes by without a paint anywhere in the window.
    const auto quiet = [this] {
        PaintCounter settling;
        QTest::qWait(500);
        for (const auto &[widget, count] : settling.counts) {
            const auto *painted = qobject_cast<const QWidget *>(widget);
            if (painted && painted->window() == &window())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(quiet, 60000));

    // The first step brings the next line in; the painting says nothing on the terminal.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
              if (type != QtDebugMsg && type != QtInfoMsg)
                  warnings << text;
          });
    PaintCounter painted;
    for (int step = 1; step <= 11; ++step) {
        OnTickerTimer(window());
        ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[label] >= step; }, 5000)) << step;
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(label->text(), qstr("如果出现卡死请等待几秒钟"));
    EXPECT_EQ(label->y(), 14);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // Everything that was painted lies within the strip: not the group box around it, nor the
    // window and the browser beside it.
    for (const auto &[widget, count] : painted.counts) {
        const auto *painted = qobject_cast<const QWidget *>(widget);
        if (!painted || painted->window() != &window())
            continue;
        EXPECT_TRUE(painted == strip || painted == label)
            << painted->metaObject()->className() << " " << painted->objectName().toStdString() << " " << count;
    }
    // And what the screen shows there is the line: dark text on the light box.
    const QPoint at = strip->mapTo(&window(), QPoint());
    const QImage shown
        = window().screen()->grabWindow(window().winId(), at.x(), at.y(), strip->width(), strip->height()).toImage();
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 100 ? 1 : 0;
    }
    EXPECT_GT(dark, 50);
}

TEST_F(ToolbarWindow, StatusTextsRepaintOnlyTheirOwnPart)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().tickerTimer()->stop();
    QTest::qWait(200);

    // The clock and the running time change every second at the same width.
    PaintCounter painted;
    window().setStatusText(1, "12-17 08:00:01");
    window().setStatusText(6, "00:00:01");
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[window().statusPart(1)] > 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[window().statusPart(6)] > 0; }, 5000));
    QTest::qWait(100);
    for (int part : {0, 2, 3, 4, 5})
        EXPECT_EQ(painted.counts[window().statusPart(part)], 0) << part;

    // A text that needs more room still gets it.
    QLabel *first = window().statusPart(0);
    window().setStatusText(0, " 服务器：一个比原来长得多的服务器名字");
    EXPECT_TRUE(QTest::qWaitFor([first] { return first->width() >= first->sizeHint().width(); }, 5000))
        << first->width() << " " << first->sizeHint().width();
}

TEST_F(ToolbarWindow, BrowsersOutOfSightNeitherPaintNorRun)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const auto shown
        = [this](const char *browser) { return expect_child<QWebEngineView>(&window(), browser)->page()->isVisible(); };
    // Beside the pages; on page 3; on page 5; on page 10.
    EXPECT_TRUE(shown("超文本浏览框2"));
    for (const char *browser : {"超文本浏览框1", "超文本浏览框3", "超文本浏览框6", "超文本浏览框7"})
        EXPECT_FALSE(shown(browser)) << browser;

    tabs()->setCurrentIndex(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("超文本浏览框1"); }, 5000));
    tabs()->setCurrentIndex(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("超文本浏览框1"); }, 5000));

    window().showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("超文本浏览框2"); }, 5000));
}

TEST_F(ToolbarWindow, MaximizeLabelTogglesTheLogLayout)
{
    auto *label = expect_child<QLabel>(&window(), "最大化");
    auto *log = expect_child<QGroupBox>(&window(), "分组框2");
    auto *list = expect_child<QListWidget>(&window(), "列表框1");
    struct Step
    {
        const char *caption;
        QRect log;
        QRect list;
        QPoint label;
    };
    const Step steps[] = {
        {"最小化", {6, 23, 754, 500}, {6, 13, 740, 480}, {712, 20}},
        {"最大化", {7, 385, 746, 137}, {6, 13, 740, 116}, {712, 382}},
        {"最小化", {6, 23, 754, 500}, {6, 13, 740, 480}, {712, 20}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.caption);
        QTest::mousePress(label, Qt::LeftButton);
        EXPECT_EQ(label->text(), qstr(s.caption));
        EXPECT_EQ(log->geometry(), s.log);
        EXPECT_EQ(list->geometry(), s.list);
        EXPECT_EQ(label->pos(), s.label);
        // The label stays clickable above the log in both layouts.
        const QObjectList siblings = label->parent()->children();
        EXPECT_GT(siblings.indexOf(label), siblings.indexOf(log));
    }
}

// The side panel covers what lies behind it, the news page and the ticker, with its own background.
TEST_F(ToolbarWindow, SidePanelHidesWhatIsBehindIt)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().tickerTimer()->stop();
    // What lies behind is drawn in a colour that the panel never shows.
    const QColor behind(255, 0, 255);
    auto *ticker = expect_child<QLabel>(&window(), "透明标签");
    QPalette palette = ticker->palette();
    palette.setColor(QPalette::Window, behind);
    palette.setColor(QPalette::WindowText, behind);
    ticker->setPalette(palette);
    ticker->setAutoFillBackground(true);
    ticker->move(ticker->x(), 0);
    expect_child<QWebEngineView>(&window(), "超文本浏览框2")->page()->setBackgroundColor(behind);

    auto *panel = expect_child<QGroupBox>(&window(), "分组框12");
    const auto pixelsOfWhatIsBehind = [&] {
        const QPoint at = panel->mapTo(&window(), QPoint());
        const QImage shown = window()
                                 .screen()
                                 ->grabWindow(window().winId(), at.x(), at.y(), panel->width(), panel->height())
                                 .toImage();
        int count = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                count += pixel.red() > 200 && pixel.green() < 80 && pixel.blue() > 200 ? 1 : 0;
            }
        }
        return count;
    };
    ASSERT_FALSE(panel->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixelsOfWhatIsBehind() > 1000; }, 10000)) << pixelsOfWhatIsBehind();

    panel->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsOfWhatIsBehind() == 0; }, 5000)) << pixelsOfWhatIsBehind();
}

// The windows' layouts are fixed: each keeps its designed size whatever is asked of it, and none
// offers a maximise button.
TEST_F(ToolbarWindow, WindowsKeepTheirDesignedSize)
{
    set_main_window_hooks(sessionHooks());
    auto *login = new LoginWindow;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
    expectSizesKept({{"login", login, {353, 319}}});

    // The maker's page below the login window's edge does not show in its bottom row.
    const QImage shown = login->grab().toImage();
    const int bottom = shown.height() - 1;
    EXPECT_EQ(shown.pixel(260, bottom), shown.pixel(20, bottom));

    signIn(login, kQq);
    const std::vector<QWidget *> mains = visibleTopLevels("Session::MainWindow");
    const std::vector<QWidget *> popups = visibleTopLevels("Session::PopupWindow");
    ASSERT_EQ(mains.size(), 1u);
    ASSERT_EQ(popups.size(), 1u);
    expectSizesKept({{"main", mains.front(), {765, 597}}, {"popup", popups.front(), {307, 282}}});
}

TEST_F(ToolbarWindow, SendLimitHintFollowsTheFocus)
{
    auto *hint = expect_child<QLabel>(&window(), "图片框2");
    auto *check = expect_child<QCheckBox>(&window(), "选择框2");
    auto *limit = expect_child<QLineEdit>(&window(), "编辑框1");
    const auto focus = [](QWidget *target, QEvent::Type type) {
        QFocusEvent event(type, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(target, &event);
    };
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool shown;
    };
    const Step steps[] = {
        {"check box clicked", [&] { QTest::mouseClick(check, Qt::LeftButton); }, true},
        {"check box left", [&] { focus(check, QEvent::FocusOut); }, false},
        {"limit entered", [&] { focus(limit, QEvent::FocusIn); }, true},
        {"limit left", [&] { focus(limit, QEvent::FocusOut); }, false},
        {"limit entered again", [&] { focus(limit, QEvent::FocusIn); }, true},
        {"hint clicked", [&] { QTest::mousePress(hint, Qt::LeftButton); }, false},
    };
    EXPECT_TRUE(hint->isHidden());
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(!hint->isHidden(), s.shown); // its page is not the one shown
    }
}

TEST_F(ToolbarWindow, InviteLinkIsCopiedOnARightClick)
{
    auto *box = expect_child<QLineEdit>(&window(), "编辑框9");
    QClipboard *clipboard = QGuiApplication::clipboard();
    struct Case
    {
        const char *name;
        const char *link;
        const char *clipboardBefore;
        bool copied;
    };
    const Case cases[] = {
        {"empty box", "", "前", false},
        {"new link", "http://qzone.invalid/invite?k=1", "前", true},
        {"already on the clipboard", "http://qzone.invalid/invite?k=1", "http://qzone.invalid/invite?k=1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        box->setText(qstr(c.link));
        clipboard->setText(qstr(c.clipboardBefore));
        QTest::mouseClick(box, Qt::RightButton);
        EXPECT_EQ(clipboard->text(), qstr(c.copied ? c.link : c.clipboardBefore));
        EXPECT_EQ(Common::MessageBoxScript::shown(),
            c.copied ? std::vector<std::string> {"复制成功!"} : std::vector<std::string> {});
    }
    // A left click copies nothing.
    Common::MessageBoxScript::clear();
    clipboard->setText(qstr("前"));
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), qstr("前"));
}

// The change of user stops the bot first; here a stand-in switch flips the button back after a while,
// as the real one does once its pass has ended.
TEST_F(ToolbarWindow, ChangeOfUserStopsTheBotThenOpensTheLogin)
{
    auto *button = expect_child<QPushButton>(&window(), "按钮_挂机");
    int toggles = 0;
    MainWindowHooks hooks = sessionHooks();
    hooks.toggleBot = [&] {
        ++toggles;
        g_toggle_started = true;
        g_toggle_done = false;
        QTimer::singleShot(300, button, [button] {
            button->setText(qstr("开始挂机"));
            g_toggle_done = true;
        });
    };
    set_main_window_hooks(hooks);
    window().botTimer()->start(1000);
    window().pingTimer()->start(1000);
    button->setText(qstr("取消挂机"));

    // No: nothing changes.
    Common::MessageBoxScript::queue(false);
    clickTool(0);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"是否进行切换用户?"});
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().botTimer()->isActive());
    EXPECT_EQ(toggles, 0);

    Common::MessageBoxScript::queue(true);
    clickTool(0);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(button->text(), qstr("开始挂机"));
    EXPECT_FALSE(window().botTimer()->isActive());
    EXPECT_FALSE(window().pingTimer()->isActive());
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(window().closed());
    // The login comes once the old window is gone (this one belongs to the test).
    EXPECT_TRUE(visibleTopLevels("Session::LoginWindow").empty());
    m_window.reset();
    EXPECT_EQ(visibleTopLevels("Session::LoginWindow").size(), 1u);
}

TEST_F(ToolbarWindow, NewLoginReplacesTheSession)
{
    set_main_window_hooks(sessionHooks());
    auto *first = new LoginWindow;
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->show();
    signIn(first, kQq);
    std::vector<QWidget *> mains = visibleTopLevels("Session::MainWindow");
    ASSERT_EQ(mains.size(), 1u);
    QPointer<MainWindow> oldWindow = qobject_cast<MainWindow *>(mains.front());
    EXPECT_EQ(g_session.qq, kQq);
    EXPECT_EQ(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 1);
    // The popup came with the window.
    EXPECT_EQ(visibleTopLevels("Session::PopupWindow").size(), 1u);

    Common::MessageBoxScript::queue(true);
    QTest::mouseClick(oldWindow->findChild<QToolBar *>(qstr("工具条1"))
                          ->widgetForAction(oldWindow->findChild<QToolBar *>(qstr("工具条1"))->actions().at(0)),
        Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return oldWindow.isNull(); }, 5000));
    std::vector<QWidget *> logins = visibleTopLevels("Session::LoginWindow");
    ASSERT_EQ(logins.size(), 1u);

    signIn(logins.front(), kOtherQq);
    mains = visibleTopLevels("Session::MainWindow");
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_EQ(g_session.qq, kOtherQq);
    EXPECT_EQ(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 2);
    EXPECT_EQ(expect_child<QLineEdit>(mains.front(), "编辑框_名字")->text(), qstr("")); // not the old player's
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleTopLevels("Session::LoginWindow").empty(); }, 5000));
}

// The user is changed while the new window's created handler still waits (here on the first-run
// settings page): the handler ends without entering the game, and the login comes once it has.
TEST_F(ToolbarWindow, ChangeOfUserDuringTheStartUpEndsIt)
{
    m_home.writeFile("train_config.ini", std::string("[") + kQq + "]\n首次=1\n");
    g_session.server_base = m_servers.base("game_1");
    Common::MessageBoxScript::queue(true); // the first-run prompt
    Common::MessageBoxScript::queue(true); // "是否取消本次修改?": the settings page is left unsaved
    Common::MessageBoxScript::queue(true); // "是否进行切换用户?"
    bool loginDuringHandler = false;
    QTimer user;
    user.setInterval(200);
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget *top : visibleTopLevels("Session::MainWindow")) {
            auto *shown = static_cast<MainWindow *>(top);
            if (shown->findChild<QTabWidget *>(qstr("选择夹1"))->currentIndex() != 2)
                continue;
            user.stop();
            auto *toolbar = shown->findChild<QToolBar *>(qstr("工具条1"));
            QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(0)), Qt::LeftButton);
            loginDuringHandler = !visibleTopLevels("Session::LoginWindow").empty();
            return;
        }
    });
    user.start();
    QPointer<MainWindow> window = MainWindow::Load();

    EXPECT_EQ(Common::MessageBoxScript::shown(),
        (std::vector<std::string> {"首次登录 是否进行软件设置?\r\n按否 将使用默认设置!", "是否取消本次修改?", "是否进行切换用户?"}));
    EXPECT_FALSE(loginDuringHandler);
    ASSERT_FALSE(window.isNull()); // deleted later, not under its own handler
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(visibleTopLevels("Session::LoginWindow").size(), 1u);
}

TEST_F(ToolbarWindow, WithoutANotificationAreaMinimisingKeepsTheWindowReachable)
{
    set_tray_available_override(false);
    window().showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(tray_icon_shown());
    RemoveTrayIcon(); // nothing shown: nothing to do
    EXPECT_FALSE(tray_icon_shown());
}

TEST_F(ToolbarWindow, MinimisingHidesIntoTheTrayAndAClickBringsItBack)
{
    // The offscreen platform has no notification area; the icon object works all the same.
    set_tray_available_override(true);
    g_session.qq = kQq;
    expect_child<QLineEdit>(&window(), "编辑框_名字")->setText(qstr("镇长甲"));
    struct Case
    {
        const char *name;
        QSystemTrayIcon::ActivationReason reason;
    };
    const Case cases[] = {{"single click", QSystemTrayIcon::Trigger}, {"double click", QSystemTrayIcon::DoubleClick}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window().showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window().isVisible(); }, 2000));
        ASSERT_TRUE(tray_icon_shown());
        QSystemTrayIcon *icon = window().findChild<QSystemTrayIcon *>();
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->toolTip(), qstr("列车小镇 QQ:20001"));
        EXPECT_EQ(tray_data().szInfoTitle, "Kovrel");
        EXPECT_EQ(tray_data().szInfo,
            "登陆用户：镇长甲(20001)\r\n当前版本：V6.8\r\n使用交流：" + m_servers.base("maker"));
        EXPECT_EQ(tray_data().dwInfoFlags, 1);
        auto *balloon = window().findChild<QTimer *>(qstr("气泡时钟"));
        ASSERT_NE(balloon, nullptr);
        EXPECT_TRUE(balloon->isActive());
        EXPECT_EQ(balloon->interval(), 8000);

        // A right click does nothing.
        emit icon->activated(QSystemTrayIcon::Context);
        EXPECT_FALSE(window().isVisible());
        EXPECT_TRUE(tray_icon_shown());

        emit icon->activated(c.reason);
        EXPECT_TRUE(window().isVisible());
        EXPECT_FALSE(window().isMinimized());
        EXPECT_FALSE(tray_icon_shown());
        EXPECT_FALSE(icon->isVisible());
    }

    // The balloon goes at its time-out, also after the window came back.
    TrayBalloonTimeout();
    EXPECT_EQ(tray_data().szInfo, "");
    EXPECT_EQ(tray_data().szInfoTitle, "");

    // The close query takes the icon away before the window closes.
    set_main_window_hooks(sessionHooks());
    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tray_icon_shown(); }, 2000));
    Common::MessageBoxScript::queue(true);
    EXPECT_TRUE(window().close());
    EXPECT_FALSE(tray_icon_shown());
}

TEST_F(ToolbarWindow, TrayTextsAreCutAtTheirFieldWidths)
{
    set_tray_available_override(true);
    std::string longTip = "列车小镇 QQ:";
    while (longTip.size() < 200)
        longTip += "长";
    ASSERT_TRUE(AddTrayIcon(&window(), nullptr, &longTip));
    EXPECT_LE(tray_data().szTip.size(), 127u);
    EXPECT_TRUE(QString::fromUtf8(tray_data().szTip).toUtf8().toStdString() == tray_data().szTip);
    EXPECT_EQ(longTip.rfind(tray_data().szTip, 0), 0u);
    TraySetBalloon(std::string(100, 'T'), std::string(400, 'x'), 1);
    EXPECT_EQ(tray_data().szInfoTitle.size(), 63u);
    EXPECT_EQ(tray_data().szInfo.size(), 255u);
    RemoveTrayIcon();
}

TEST(TrayIcon, IconFromIcoBytesReadsOnlyWhatIsThere)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray ico;
    {
        QBuffer buffer(&ico);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ICO");
        ASSERT_TRUE(writer.write(image));
    }
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int n;
        bool icon;
    };
    QByteArray pastTheEnd = ico;
    pastTheEnd[6 + 12] = char(0xF0); // the image's offset far beyond the file
    const Case cases[] = {
        {"whole file", ico, 0, true},
        {"no such entry", ico, 1, false},
        {"negative entry", ico, -1, false},
        {"empty", QByteArray(), 0, false},
        {"directory cut short", ico.left(12), 0, false},
        {"image cut short", ico.left(ico.size() / 2), 0, false},
        {"offset past the end", pastTheEnd, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int width = -1;
        int height = -1;
        const QIcon icon = IconFromIcoBytes(c.bytes, c.n, &width, &height);
        EXPECT_EQ(!icon.isNull(), c.icon);
        if (c.icon) {
            EXPECT_EQ(width, 16);
            EXPECT_EQ(height, 16);
        }
    }
}

TEST_F(ToolbarWindow, PopupSlidesUpFromTheLowerRightCorner)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPointer<PopupWindow> popup = new PopupWindow;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(popup->windowTitle(), qstr("广告"));
    EXPECT_EQ(popup->size(), QSize(307, 282));
    popup->OnPopupWindowCreated();
    EXPECT_EQ(popup->pos(), QPoint(screen.width() - 300, screen.height() - 110));
    popup->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->y() == screen.height() - 310; }, 5000));
    QTest::qWait(100); // and no further
    EXPECT_EQ(popup->pos(), QPoint(screen.width() - 300, screen.height() - 310));
    EXPECT_EQ(expect_child<QWidget>(popup.data(), "超文本浏览框1")->geometry(), QRect(-12, -19, 336, 298));

    // Closed halfway, the rest of the slide goes nowhere.
    QPointer<PopupWindow> early = new PopupWindow;
    early->setAttribute(Qt::WA_DeleteOnClose);
    early->OnPopupWindowCreated();
    early->close();
    QTest::qWait(200);
    EXPECT_TRUE(early.isNull());

    // Closing the popup leaves the main window as it was.
    window();
    popup->close();
    QTest::qWait(50);
    EXPECT_TRUE(popup.isNull());
    EXPECT_TRUE(window().isVisible());
}

} // namespace

#include "test_toolbar_window.moc"
