// A new user's first run of the demo, as the run script sets it up: the stand-in's demo world and the
// settings file it seeds. Picking a demo account and clicking 登录 signs in with the remembered
// password; the first-login question follows and the bot starts by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>
#include <QWebEngineView>

#include "automation/bot.h"
#include "common/ending.h"
#include "common/servers.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/font.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/popup.h"
#include "session/session.h"
#include "session/tray.h"
#include "standin/demo.h"
#include "standin/standin.h"
#include "support/captions.h"
#include "support/automation.h"
#include "support/program.h"
#include "support/testsupport.h"
#include "support/webpage.h"

using namespace std::chrono_literals;

namespace {

const char *const kFirstLoginQuestion = "首次登录 是否进行软件设置?\r\n按否 将使用默认设置!";

using Common::qstr;

struct DemoAccount
{
    const char *qq;
    const char *imageCode; // the code its verification image shows; nullptr: none is asked for
};

// The account names the test case in CTest's list.
void PrintTo(const DemoAccount &account, std::ostream *out)
{
    *out << account.qq;
}

class DemoFirstRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    void SetUp() override
    {
        Testing::begin_program_run(m_home, m_servers);
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::populateDemoWorld(m_servers.world());
        }
        StandIn::seedDemoConfig(m_home.iniPath());
    }

    void TearDown() override { Testing::end_program_run(m_main, m_login); }

    template <typename T> T *loginControl(const char *name) const
    {
        return Testing::expect_child<T>(m_login.data(), name);
    }

    // Opens the account box's list and clicks the account in it, as a user picks a saved account.
    void pickAccount(const std::string &qq)
    {
        auto *accounts = loginControl<QComboBox>("组合框账号");
        const int index = accounts->findText(qstr(qq));
        ASSERT_GE(index, 0) << qq << " is not listed";
        accounts->showPopup();
        QAbstractItemView *list = accounts->view();
        ASSERT_TRUE(Testing::run_until([list] { return list->isVisible(); }, 10s));
        const QRect item = list->visualRect(accounts->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(Testing::run_until([list] { return !list->isVisible(); }, 10s));
        ASSERT_EQ(accounts->currentText(), qstr(qq));
    }

    void clickLogin() { QTest::mouseClick(loginControl<QPushButton>("按钮登录"), Qt::LeftButton); }

    // Waits until the bot has sent a train (after the first `since` requests the servers received) and
    // its pass has ended.
    bool sentATrain(std::size_t since = 0) const
    {
        const auto sent = [&] {
            const std::vector<StandIn::RecordedRequest> requests = m_servers.requests();
            for (std::size_t i = since; i < requests.size(); ++i) {
                if (requests[i].path == "/traindb/TrainDispatch")
                    return true;
            }
            return false;
        };
        return Testing::run_until([&] { return sent() && !Automation::g_pass_busy; }, 60s);
    }

    static Session::LoginWindow *visibleLogin()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *login = qobject_cast<Session::LoginWindow *>(top); login && login->isVisible())
                return login;
        }
        return nullptr;
    }

    Session::MainWindow *mainWindow()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<Session::MainWindow *>(top); window && window->isVisible())
                m_main = window;
        }
        return m_main;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QPointer<Session::LoginWindow> m_login;
    QPointer<Session::MainWindow> m_main;
};

class DemoAccounts : public DemoFirstRun, public ::testing::WithParamInterface<DemoAccount>
{
};

TEST_P(DemoAccounts, PickedAccountSignsInWithItsRememberedPassword)
{
    const DemoAccount &account = GetParam();
    m_login = new Session::LoginWindow;
    m_login->show();
    pickAccount(account.qq);
    EXPECT_EQ(loginControl<QLineEdit>("编辑框密码")->text(), qstr(std::string(Session::kSavedPasswordPlaceholder)));

    // No to the first-login question: the defaults serve.
    Common::MessageBoxScript::queue(false);
    clickLogin();
    if (account.imageCode) {
        ASSERT_FALSE(m_login.isNull());
        EXPECT_EQ(m_servers.count("qq_login", "/login"), 0);
        QTest::keyClicks(loginControl<QLineEdit>("编辑框3"), QString::fromUtf8(account.imageCode));
        clickLogin();
    }

    EXPECT_EQ(m_servers.count("qq_login", "/login"), 1);
    EXPECT_EQ(Session::g_session.qq, account.qq);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kFirstLoginQuestion});
    ASSERT_NE(mainWindow(), nullptr);
    // The bot started by itself.
    auto *bot = m_main->findChild<QPushButton *>(QStringLiteral("按钮_挂机"));
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(bot->text(), QString::fromUtf8("取消挂机"));
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoAccounts,
    ::testing::Values(DemoAccount {"10001", nullptr}, DemoAccount {"10002", nullptr}, DemoAccount {"10003", "XY3Z"}),
    [](const ::testing::TestParamInfo<DemoAccount> &info) { return std::string(info.param.qq); });

// The windows' layouts place every control at a fixed size, made for the program's font: with it every
// caption shows whole on every page, and so does the demo player's data once the bot has played.
TEST_F(DemoFirstRun, EveryWindowShowsItsTextsWhole)
{
    Common::use_program_font();
    ASSERT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("WenQuanYi Zen Hei Mono"))
        << "the program's font is missing: scripts/setup.sh installs it (fonts-wqy-zenhei)";
    m_login = new Session::LoginWindow;
    m_login->show();
    EXPECT_EQ(Testing::cut_texts(m_login), std::vector<std::string> {});

    // The verification image's stage shows the code box and the raised button.
    pickAccount("10003");
    Common::MessageBoxScript::queue(false);
    clickLogin();
    ASSERT_FALSE(m_login.isNull());
    EXPECT_EQ(Testing::cut_texts(m_login), std::vector<std::string> {});
    QTest::keyClicks(loginControl<QLineEdit>("编辑框3"), QStringLiteral("XY3Z"));
    clickLogin();

    ASSERT_NE(mainWindow(), nullptr);
    ASSERT_TRUE(sentATrain());
    // The pages whose data comes with a click on their refresh button.
    for (const char *refresh : {"按钮_刷新图谱查询", "按钮23", "按钮31", "按钮40_挖宝"})
        m_main->findChild<QPushButton *>(QString::fromUtf8(refresh))->click();
    EXPECT_EQ(Testing::cut_texts(m_main), std::vector<std::string> {});

    QWidget *popup = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<Session::PopupWindow *>(top) && top->isVisible())
            popup = top;
    }
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Testing::cut_texts(popup), std::vector<std::string> {});
}

// Another account after a change of user: the window shows its town and the game requests carry its
// session alone, nothing of the account signed in before.
TEST_F(DemoFirstRun, ChangeOfUserPlaysTheNextAccount)
{
    m_login = new Session::LoginWindow;
    m_login->show();
    pickAccount("10001");
    Common::MessageBoxScript::queue(false);
    clickLogin();
    ASSERT_NE(mainWindow(), nullptr);
    const QPointer<Session::MainWindow> first = m_main;
    EXPECT_EQ(first->findChild<QLineEdit *>(QStringLiteral("编辑框_名字"))->text().toStdString(), "演示镇长10001");

    Common::MessageBoxScript::queue(true); // "是否进行切换用户?"
    auto *toolbar = first->findChild<QToolBar *>(QStringLiteral("工具条1"));
    QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(0)), Qt::LeftButton);
    // qWaitFor also deletes what waits for deletion, as the program's event loop does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && visibleLogin() != nullptr; }, 30000));
    m_login = visibleLogin();
    const std::size_t before = m_servers.requests().size();
    pickAccount("10003");
    Common::MessageBoxScript::queue(false);
    clickLogin();
    ASSERT_FALSE(m_login.isNull());
    QTest::keyClicks(loginControl<QLineEdit>("编辑框3"), QStringLiteral("XY3Z"));
    clickLogin();
    ASSERT_NE(mainWindow(), nullptr);
    ASSERT_TRUE(sentATrain(before));

    StandIn::Account expected;
    {
        std::lock_guard lock(m_servers.worldMutex());
        expected = m_servers.world().accounts["10003"];
    }
    const Session::SessionInfo session = Session::session_snapshot();
    EXPECT_EQ(session.qq, "10003");
    EXPECT_EQ(session.openid, expected.openid);
    EXPECT_EQ(session.openkey, expected.openkey);
    EXPECT_EQ(session.uid, "710003");
    EXPECT_EQ(m_main->findChild<QLineEdit *>(QStringLiteral("编辑框_名字"))->text().toStdString(), "演示镇长10003");

    // Every game request since the second sign-in is the second account's.
    const std::map<QString, std::string> keys
        = {{QStringLiteral("openid"), expected.openid}, {QStringLiteral("openkey"), expected.openkey},
            {QStringLiteral("fbtok"),
                QByteArray::fromPercentEncoding(QByteArray::fromStdString(expected.token)).toStdString()}};
    const std::vector<StandIn::RecordedRequest> requests = m_servers.requests();
    int games = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
        const StandIn::RecordedRequest &request = requests[i];
        if (!request.role.starts_with("game_") || !request.path.starts_with("/traindb/"))
            continue;
        ++games;
        EXPECT_EQ(request.body.find("10001"), std::string::npos) << request.path << " " << request.body;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        for (const auto &[key, value] : keys) {
            if (body.contains(key)) {
                EXPECT_EQ(body.value(key).toString().toStdString(), value) << request.path << " " << key.toStdString();
            }
        }
    }
    EXPECT_GT(games, 0);
}

// One icon for the program: its windows carry it and the tray shows it when the main window is
// minimised.
TEST_F(DemoFirstRun, WindowsAndTrayShowTheProgramIcon)
{
    const QSize size(64, 64);
    const QImage icon = QIcon(QStringLiteral(":/session/kovrel.png")).pixmap(size).toImage();
    ASSERT_FALSE(icon.isNull());
    const auto shows = [&](const QIcon &shown) { return shown.pixmap(size).toImage() == icon; };

    m_login = new Session::LoginWindow;
    m_login->show();
    EXPECT_TRUE(shows(m_login->windowIcon()));
    pickAccount("10001");
    Common::MessageBoxScript::queue(false);
    clickLogin();
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(shows(m_main->windowIcon()));
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<Session::PopupWindow *>(top)) {
            EXPECT_TRUE(shows(top->windowIcon()));
        }
    }

    Session::set_tray_available_override(true);
    m_main->showMinimized();
    ASSERT_TRUE(Testing::run_until([] { return Session::tray_icon_shown(); }, 10s));
    EXPECT_TRUE(shows(Session::tray_icon()->icon()));
    Session::RemoveTrayIcon();
    Session::set_tray_available_override(std::nullopt);
}

// The demo's browsers show small pages of their own that say what they stand for, in the program's
// font like everything else, the quick-login page's controls included.
TEST_F(DemoFirstRun, BrowsersShowPagesOfTheirOwnInTheProgramsFont)
{
    // Elements of the page drawn in another font, by tag and font.
    const QString otherFonts = QStringLiteral(
        "Array.from(document.querySelectorAll('body, body *')).filter(e => !['SCRIPT', 'STYLE'].includes(e.tagName))"
        ".map(e => e.tagName + ': ' + getComputedStyle(e).fontFamily)"
        ".filter(f => !f.includes('WenQuanYi Zen Hei Mono')).join('; ')");
    const auto check = [&](QWebEngineView *view, const char *name, const char *says) {
        SCOPED_TRACE(name);
        ASSERT_NE(view, nullptr);
        const QString path = view->url().path();
        ASSERT_TRUE(Testing::wait_for_page(view, path)) << path.toStdString();
        const QString text = Testing::page_script(view, QStringLiteral("document.body.innerText")).toString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(says))) << text.toStdString();
        EXPECT_FALSE(text.contains(path)) << text.toStdString();
        EXPECT_EQ(Testing::page_script(view, otherFonts).toString().toStdString(), "") << path.toStdString();
    };

    m_login = new Session::LoginWindow;
    m_login->show();
    auto *quickLogin = loginControl<QWebEngineView>("超文本浏览框1");
    ASSERT_TRUE(Testing::run_until([&] { return quickLogin->url().path() == QStringLiteral("/cgi-bin/qlogin"); }, 60s));
    check(quickLogin, "quick login", "10001");
    check(loginControl<QWebEngineView>("超文本浏览框2"), "login window", "广告");

    pickAccount("10001");
    Common::MessageBoxScript::queue(false);
    clickLogin();
    ASSERT_NE(mainWindow(), nullptr);
    const std::pair<const char *, const char *> pages[] = {
        {"超文本浏览框1", "帮助"},
        {"超文本浏览框2", "公告"},
        {"超文本浏览框3", "广告"},
        {"超文本浏览框4", "广告"},
        {"超文本浏览框5", "广告"},
        {"超文本浏览框6", "广告"},
        {"超文本浏览框7", "Vantor系列"},
    };
    for (const auto &[name, says] : pages)
        check(Testing::expect_child<QWebEngineView>(m_main.data(), name), name, says);
    // The checks wait with events handled, and a window deleted meanwhile leaves the list behind: the
    // popups are held as guarded pointers first.
    std::vector<QPointer<Session::PopupWindow>> popups;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *popup = qobject_cast<Session::PopupWindow *>(top))
            popups.emplace_back(popup);
    }
    for (const QPointer<Session::PopupWindow> &popup : popups) {
        if (popup)
            check(Testing::expect_child<QWebEngineView>(popup.data(), "超文本浏览框1"), "popup", "广告");
    }
}

} // namespace
