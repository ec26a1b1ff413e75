// The login from the login window, as a user does it, against the stand-in QQ login server (which
// checks the hashed password and the code it issued) and the game entry behind it: the session and
// the settings a login leaves, refusals, the remembered password, the verification image, and the
// password never showing up in the log or on stderr.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/ini.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/realboxes.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const QRect kButtonLowered(42, 89, 216, 96);
const QRect kButtonRaised(42, 143, 216, 40);
const char *const kWrongPassword = "您输入的帐号或密码不正确，请重新输入。";
const char *const kWrongCode = "您输入的验证码有误，请重试。";
const char *const kLoginServerSilent = "登录服务器没有响应，请稍后再试!";
// Passwords that must never be seen outside the hash.
const char *const kPassword1 = "Secr3t-密码";
const char *const kPassword2 = "Tr41nP4ss";
const char *const kPassword3 = "Xq9-Image";

QString placeholder()
{
    return QString::fromUtf8(kSavedPasswordPlaceholder.data(), qsizetype(kSavedPasswordPlaceholder.size()));
}

class LoginFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // stderr goes to a file for the length of the test, to be searched for the passwords.
        std::fflush(stderr);
        m_savedStderr = dup(STDERR_FILENO);
        std::FILE *capture = std::fopen(m_home.file("stderr.txt").c_str(), "w");
        ASSERT_NE(capture, nullptr);
        dup2(fileno(capture), STDERR_FILENO);
        std::fclose(capture);

        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        {
            std::lock_guard lock(m_servers.worldMutex());
            auto &accounts = m_servers.world().accounts;
            accounts["10001"] = {kPassword1, StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
            accounts["10002"] = {kPassword2, StandIn::CheckMode::Code, "K7PQ", "ABCD"};
            accounts["10003"] = {kPassword3, StandIn::CheckMode::Image, "!QWE", "XY3Z"};
            accounts["10002"].skey = "@xY9kLm3Q";
            // What the game entry behind a login needs to find.
            for (auto &[qq, account] : accounts) {
                account.openid = "OPENID" + qq;
                account.openkey = "OPENKEY" + qq;
                account.uid = "U" + qq;
                account.token = "T" + qq;
                m_servers.world().players.byQq[qq];
            }
        }
        m_home.writeFile(
            "train_config.ini", "[配置]\nappParams=\n[10001]\n首次=0\n[10002]\n进行线路=1\n首次=0\n[10003]\n首次=0\n");
        g_session = SessionInfo();
        Common::MessageBoxScript::clear();
        Common::set_log_list(&m_log);
        openWindow();
    }

    void TearDown() override
    {
        delete m_window.data();
        Common::set_log_list(nullptr);
        std::fflush(stderr);
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);

        std::string seen = m_home.readFile("stderr.txt");
        for (int i = 0; i < m_log.count(); ++i)
            seen += m_log.item(i)->text().toStdString() + "\n";
        for (const std::string &text : Common::MessageBoxScript::shown())
            seen += text + "\n";
        for (const StandIn::RecordedRequest &request : m_servers.requests())
            seen += request.target + "\n";
        for (const char *password : {kPassword1, kPassword2, kPassword3}) {
            EXPECT_EQ(seen.find(password), std::string::npos) << "password seen";
            EXPECT_EQ(m_home.readFile("train_config.ini").find(password), std::string::npos) << "password saved";
        }
    }

    void openWindow()
    {
        m_window = new LoginWindow;
        m_window->show();
    }

    template <typename T> T *widget(const char *name) const { return Testing::expect_child<T>(m_window.data(), name); }
    QPushButton *loginButton() const { return widget<QPushButton>("按钮登录"); }
    QLineEdit *passwordBox() const { return widget<QLineEdit>("编辑框密码"); }
    QLineEdit *codeBox() const { return widget<QLineEdit>("编辑框3"); }
    QCheckBox *box(const char *name) const { return widget<QCheckBox>(name); }

    void typeAccount(const char *qq) const
    {
        auto *accounts = widget<QComboBox>("组合框账号");
        accounts->lineEdit()->clear();
        QTest::keyClicks(accounts->lineEdit(), QString::fromUtf8(qq));
    }
    void typePassword(const char *password) const
    {
        passwordBox()->clear();
        // keyClicks takes Latin-1 only; the key events carry the text either way.
        for (const QChar c : QString::fromUtf8(password))
            QTest::sendKeyEvent(QTest::Click, passwordBox(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        EXPECT_EQ(passwordBox()->text(), QString::fromUtf8(password));
    }
    void typeCode(const char *code) const
    {
        codeBox()->clear();
        QTest::keyClicks(codeBox(), QString::fromUtf8(code));
    }
    // Picks a saved account from the list, as the user does; the placeholder stands in the password box.
    bool chooseSavedAccount(const char *qq) const
    {
        auto *accounts = widget<QComboBox>("组合框账号");
        const int index = accounts->findText(QString::fromUtf8(qq));
        if (index < 0)
            return false;
        accounts->setCurrentIndex(index);
        emit accounts->activated(index);
        return passwordBox()->text() == placeholder();
    }
    void clickLogin() const { QTest::mouseClick(loginButton(), Qt::LeftButton); }
    void setBox(const char *name, bool ticked) const
    {
        if (box(name)->isChecked() != ticked)
            QTest::mouseClick(box(name), Qt::LeftButton, {}, QPoint(4, 8));
    }

    // The window is destroyed once control is back in the event loop.
    bool windowDestroyed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_window.isNull();
    }

    int checks() const { return m_servers.count("qq_check", "/check"); }
    int images() const { return m_servers.count("qq_captcha", "/getimage"); }
    int logins() const { return m_servers.count("qq_login", "/login"); }
    std::string ini(const std::string &qq, const char *key) const
    {
        return Common::ini_read(m_home.iniPath(), qq, key, "<none>");
    }
    std::vector<std::string> shown() const { return Common::MessageBoxScript::shown(); }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QListWidget m_log;
    QPointer<LoginWindow> m_window;
    int m_savedStderr = -1;
};

TEST_F(LoginFlow, TypedPasswordLogsInAndEntersTheGame)
{
    struct Case
    {
        const char *name;
        bool qzone; // 选择框1 "空间"
        bool alumni; // 选择框2 "校友"
        bool routes; // 选择框3
        const char *server; // the game server the session uses
        const char *routesValue;
        const char *bothValue;
    };
    const Case cases[] = {
        {"空间", true, false, true, "game_2", "1", "<none>"},
        {"校友, no route management", false, true, false, "game_1", "0", "<none>"},
        {"both: 空间 wins", true, true, true, "game_2", "1", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!m_window)
            openWindow();
        m_home.writeFile("train_config.ini", "[配置]\nappParams=\n[10001]\n首次=0\n[10002]\n首次=0\n[10003]\n首次=0\n");
        Testing::FileReplacements replacements(m_home.iniPath());
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        g_session = SessionInfo();

        setBox("选择框2", true); // keeps one box ticked while the other changes
        setBox("选择框1", c.qzone);
        setBox("选择框2", c.alumni);
        setBox("选择框3", c.routes);
        typeAccount("10001");
        typePassword(kPassword1);
        clickLogin();

        // The check hands out "!QWE": no code to type; the stand-in accepted hash and code.
        EXPECT_TRUE(shown().empty()) << (shown().empty() ? "" : shown().front());
        const auto sent = m_servers.requests("qq_login", "/login");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target,
            "/login?u=10001&p=" + sent[0].param("p") + "&verifycode=!QWE&aid=15000101&u1=http%3A%2F%2F127.0.0.1%3A"
                + std::to_string(m_servers.port("qzone_imgcache"))
                + "%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone&ptredirect=1&h=1&from_ui=1&dumy="
                  "&fp=loginerroralert&action=4-4-25516");

        EXPECT_EQ(g_session.qq, "10001");
        EXPECT_EQ(g_session.g_tk, "691920125"); // of "@AbCdEf12"
        EXPECT_EQ(g_session.server_base, m_servers.base(c.server));
        // The game entry ran on the chosen server with the new g_tk.
        EXPECT_EQ(g_session.openid, "OPENID10001");
        EXPECT_EQ(m_servers.requests(c.server, "/").size(), 2u); // canvas page and banner
        EXPECT_FALSE(m_window->isVisible());

        EXPECT_NE(ini("10001", "Pass"), "<none>");
        EXPECT_EQ(ini("10001", "进行线路"), c.routesValue);
        EXPECT_EQ(ini("10001", "空间校友"), c.bothValue);
        // The password and the route switch go in at once before the main window opens; "空间校友"
        // follows once the main window's start-up is over.
        EXPECT_EQ(replacements.count(), c.qzone && c.alumni ? 2 : 1);
        EXPECT_TRUE(windowDestroyed());
    }
    // The settings file holds the remembered password enciphered and stays the owner's.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(m_home.iniPath()))
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

TEST_F(LoginFlow, ImageCodeIsTypedAfterTheFirstClick)
{
    typeAccount("10003");
    typePassword(kPassword3);
    clickLogin();
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(images(), 1);
    EXPECT_EQ(logins(), 0);
    EXPECT_EQ(loginButton()->geometry(), kButtonRaised);
    EXPECT_EQ(m_window->focusWidget(), codeBox());
    EXPECT_TRUE(loginButton()->isEnabled());

    // A wrong code: the server's message, the placeholder back and a new image.
    typeCode("ZZZZ");
    clickLogin();
    EXPECT_EQ(shown(), std::vector<std::string> {kWrongCode});
    EXPECT_EQ(passwordBox()->text(), placeholder());
    EXPECT_EQ(images(), 2);
    EXPECT_EQ(loginButton()->geometry(), kButtonRaised);
    EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
    EXPECT_TRUE(loginButton()->isEnabled());

    // The code read off the image, typed in lower case.
    typePassword(kPassword3);
    typeCode("xy3z");
    clickLogin();
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(g_session.qq, "10003");
    EXPECT_TRUE(windowDestroyed());
}

TEST_F(LoginFlow, RefusedLoginChecksAgain)
{
    typeAccount("10002");
    typePassword("not-the-password");
    clickLogin();
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(shown(), std::vector<std::string> {kWrongPassword});
    EXPECT_EQ(passwordBox()->text(), placeholder());
    EXPECT_EQ(checks(), 2); // the one before the login and the new one after it
    EXPECT_EQ(codeBox()->text(), QStringLiteral("K7PQ"));
    EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
    EXPECT_TRUE(loginButton()->isEnabled());
    EXPECT_TRUE(g_session.qq.empty());
    EXPECT_EQ(ini("10002", "Pass"), "<none>");
    EXPECT_FALSE(windowDestroyed());
}

// An account whose check needs no code: a refused login gets a new code, and the login waits for the
// next click. Signing in again by itself would send the refused password again, after every refusal.
TEST_F(LoginFlow, RefusedLoginOfACodeFreeAccountWaitsForTheNextClick)
{
    struct Case
    {
        const char *name;
        bool remembered; // a wrong password remembered and chosen, or one typed
    };
    const Case cases[] = {{"typed", false}, {"remembered", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        g_session = SessionInfo();
        Common::ini_write(m_home.iniPath(), "10001", "Pass", c.remembered ? remembered_password("old-password") : "");
        delete m_window.data();
        openWindow();
        if (c.remembered) {
            ASSERT_TRUE(chooseSavedAccount("10001"));
        } else {
            typeAccount("10001");
            typePassword("not-the-password");
        }
        clickLogin();
        EXPECT_EQ(logins(), 1);
        EXPECT_EQ(checks(), 2); // the one before the login and the new one after it
        EXPECT_EQ(shown(), std::vector<std::string> {kWrongPassword});
        EXPECT_EQ(passwordBox()->text(), placeholder());
        EXPECT_EQ(codeBox()->text(), QStringLiteral("!QWE"));
        EXPECT_EQ(loginButton()->geometry(), kButtonLowered);
        EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
        EXPECT_TRUE(loginButton()->isEnabled());
        EXPECT_TRUE(widget<QLabel>("图片框1")->isEnabled());
        EXPECT_FALSE(windowDestroyed());

        // The right password, typed: the next click signs in.
        typePassword(kPassword1);
        clickLogin();
        EXPECT_EQ(logins(), 2);
        EXPECT_EQ(shown(), std::vector<std::string> {kWrongPassword});
        EXPECT_EQ(g_session.qq, "10001");
        EXPECT_TRUE(windowDestroyed());
    }
}

TEST_F(LoginFlow, RememberedPasswordLogsIn)
{
    typeAccount("10002");
    typePassword(kPassword2);
    clickLogin();
    ASSERT_TRUE(windowDestroyed());
    ASSERT_NE(ini("10002", "Pass"), "<none>");
    EXPECT_EQ(ini("10002", "进行线路"), "1");

    // Next start: choosing the saved account fills in the placeholder.
    openWindow();
    ASSERT_TRUE(chooseSavedAccount("10002"));
    m_servers.clearRequests();
    clickLogin();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(g_session.qq, "10002");
    EXPECT_EQ(g_session.g_tk, "533037207"); // of "@xY9kLm3Q"
    EXPECT_NE(ini("10002", "Pass"), "<none>"); // saved again (the cipher draws a fresh text each time)
    EXPECT_TRUE(windowDestroyed());
}

TEST_F(LoginFlow, MissingPasswordStopsBeforeTheLogin)
{
    struct Case
    {
        const char *name;
        const char *password; // nullptr: the placeholder
        const char *message;
        int checks;
    };
    const Case cases[] = {
        {"empty password box", "", "请填写完整信息!", 0},
        {"placeholder, nothing remembered", nullptr, "请输入密码!", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        typeAccount("10002");
        loginButton()->setGeometry(kButtonLowered);
        if (c.password)
            typePassword(c.password);
        else
            passwordBox()->setText(placeholder());
        clickLogin();
        EXPECT_EQ(shown(), std::vector<std::string> {c.message});
        EXPECT_EQ(checks(), c.checks);
        EXPECT_EQ(logins(), 0);
        EXPECT_TRUE(passwordBox()->text().isEmpty());
        EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
        EXPECT_TRUE(loginButton()->isEnabled());
    }
}

TEST_F(LoginFlow, CodeFromThePictureLogsInAtOnce)
{
    typeAccount("10001");
    typePassword(kPassword1);
    QTest::mousePress(widget<QLabel>("图片框1"), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(g_session.qq, "10001");
    EXPECT_TRUE(windowDestroyed());
}

// The login server's message is shown as the characters it sent: a link or an image in it is text,
// never something the box opens or loads. The box belongs to the login window.
TEST_F(LoginFlow, RefusalTextShowsAsCharacters)
{
    const std::string message = "<a href=\"file:///etc/passwd\">帐号</a> 不正确 <img src=\"file:///tmp/x.png\">";
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["10002"].wrongPasswordMessage = message;
    }
    typeAccount("10002");
    typePassword("not-the-password");
    {
        Testing::RealMessageBoxes boxes(false);
        clickLogin();
        ASSERT_EQ(boxes.seen().size(), 1u);
        const Testing::SeenBox &box = boxes.seen().front();
        EXPECT_EQ(box.text.toStdString(), message);
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(box.parent, m_window.data());
    }
    EXPECT_EQ(logins(), 1);
}

// The keyboard: the account box has the focus at start, Tab goes through the form's visible controls
// in the form's order, and Enter in the password or the code box is a click of 登录.
TEST_F(LoginFlow, KeyboardFollowsTheForm)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.data()));
    auto *accounts = widget<QComboBox>("组合框账号");
    EXPECT_TRUE(accounts->hasFocus());

    // The focus widget after each Tab, by name, until the account box has it again.
    const auto tabStops = [this, accounts] {
        std::vector<std::string> stops;
        accounts->setFocus();
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            if (!focus || focus == accounts || focus->focusProxy() == accounts || focus == accounts->lineEdit())
                break;
            // Only a stop that shows: the control is what the window has at its centre.
            const QPoint centre = focus->mapTo(m_window.data(), focus->rect().center());
            QWidget *atCentre = m_window->childAt(centre);
            EXPECT_TRUE(focus->isVisible() && (atCentre == focus || focus->isAncestorOf(atCentre)))
                << focus->objectName().toStdString() << " cannot be seen";
            stops.push_back(focus->objectName().toStdString());
        }
        return stops;
    };
    const std::vector<std::string> noImage = tabStops();
    ASSERT_GE(noImage.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(noImage.begin(), noImage.begin() + 5),
        (std::vector<std::string> {"编辑框密码", "按钮登录", "选择框1", "选择框2", "选择框3"}));

    // The image is shown: the code box is a stop of its own, between the password and 登录.
    typeAccount("10003");
    typePassword(kPassword3);
    QTest::keyClick(passwordBox(), Qt::Key_Return);
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(images(), 1);
    EXPECT_EQ(loginButton()->geometry(), kButtonRaised);
    EXPECT_TRUE(codeBox()->hasFocus());
    const std::vector<std::string> withImage = tabStops();
    ASSERT_GE(withImage.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(withImage.begin(), withImage.begin() + 3),
        (std::vector<std::string> {"编辑框密码", "编辑框3", "按钮登录"}));

    typeCode("XY3Z");
    QTest::keyClick(codeBox(), Qt::Key_Enter);
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(g_session.qq, "10003");
    EXPECT_TRUE(windowDestroyed());
}

// A login request that gets nothing back is no refusal: the user is told that the server did not
// answer, keeps the typed password and the button, and no new check is asked for.
TEST_F(LoginFlow, SilentLoginServerGivesTheButtonBack)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Never}) {
        SCOPED_TRACE(fault == StandIn::Fault::Empty ? "empty reply" : "no answer at all");
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        m_servers.inject("qq_login", "/login", fault);
        typeAccount("10001");
        typePassword(kPassword1);
        clickLogin();
        EXPECT_EQ(shown(), std::vector<std::string> {kLoginServerSilent});
        EXPECT_EQ(logins(), 1);
        EXPECT_EQ(checks(), 1);
        EXPECT_EQ(passwordBox()->text(), QString::fromUtf8(kPassword1));
        EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
        EXPECT_TRUE(loginButton()->isEnabled());
        EXPECT_TRUE(g_session.qq.empty());
        EXPECT_EQ(ini("10001", "Pass"), "<none>");
        EXPECT_FALSE(windowDestroyed());
    }
    // Once the server answers again, the next click signs in.
    Common::MessageBoxScript::clear();
    clickLogin();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(g_session.qq, "10001");
    EXPECT_TRUE(windowDestroyed());
}

// A check that gets nothing back leaves nothing to type or read: the user is told so instead of being
// left at an empty verification box, and the next click checks again.
TEST_F(LoginFlow, SilentCheckIsReportedAndCheckedAgain)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Never}) {
        SCOPED_TRACE(fault == StandIn::Fault::Empty ? "empty reply" : "no answer at all");
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        m_servers.inject("qq_check", "/check", fault);
        m_servers.inject("qq_captcha", "/getimage", StandIn::Fault::Empty);
        typeAccount("10002");
        typePassword(kPassword2);
        clickLogin();
        EXPECT_EQ(shown(), std::vector<std::string> {kLoginServerSilent});
        EXPECT_EQ(checks(), 1);
        EXPECT_EQ(logins(), 0);
        EXPECT_EQ(loginButton()->geometry(), kButtonLowered);
        EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
        EXPECT_TRUE(loginButton()->isEnabled());
        EXPECT_TRUE(codeBox()->text().isEmpty());
        EXPECT_EQ(passwordBox()->text(), QString::fromUtf8(kPassword2));
    }
    m_servers.clearFaults();
    Common::MessageBoxScript::clear();
    clickLogin(); // the check gives the code, and the login goes ahead with it
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(g_session.qq, "10002");
    EXPECT_TRUE(windowDestroyed());
}

TEST_F(LoginFlow, SecondClickDuringTheCheckStartsNothing)
{
    m_servers.inject("qq_check", "/check", StandIn::Fault::Delay, 1, std::chrono::milliseconds(800));
    bool sawCheck = false;
    bool buttonEnabled = true;
    bool pictureEnabled = true;
    QTimer::singleShot(300, m_window.data(), [&] {
        sawCheck = true;
        buttonEnabled = loginButton()->isEnabled();
        pictureEnabled = widget<QLabel>("图片框1")->isEnabled();
        clickLogin();
        QTest::mousePress(widget<QLabel>("图片框1"), Qt::LeftButton, {}, QPoint(10, 10));
    });
    typeAccount("10002");
    typePassword(kPassword2);
    clickLogin();
    ASSERT_TRUE(sawCheck);
    EXPECT_FALSE(buttonEnabled);
    EXPECT_FALSE(pictureEnabled);
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(g_session.qq, "10002");
}

} // namespace
