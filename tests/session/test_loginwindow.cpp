// The login window driven as a user would, against the stand-in QQ servers: its form, the saved
// accounts, the two server boxes, and the account check with its code or verification image.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "common/servers.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const QRect kButtonLowered(42, 89, 216, 96);
const QRect kButtonRaised(42, 143, 216, 40);

class LoginWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        {
            std::lock_guard lock(m_servers.worldMutex());
            auto &accounts = m_servers.world().accounts;
            accounts["10001"] = {"p1", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
            accounts["10002"] = {"p2", StandIn::CheckMode::Code, "K7PQ", "ABCD"};
            accounts["10003"] = {"p3", StandIn::CheckMode::Image, "!QWE", "XY3Z"};
        }
        m_home.writeFile("train_config.ini",
            "[配置]\nappParams=\n[100]\nTime=1\n[123]\nTime=1\n[124]\nTime=1\n"
            "[10001]\nPass=\n[10002]\n进行线路=1\n[10003]\n进行线路=0\n");
        g_session.qq.clear();
        Common::MessageBoxScript::clear();
        m_window = std::make_unique<LoginWindow>();
        m_window->show();
    }

    template <typename T> T *widget(const char *name) const { return Testing::expect_child<T>(m_window.get(), name); }
    QComboBox *accounts() const { return widget<QComboBox>("组合框账号"); }
    QPushButton *loginButton() const { return widget<QPushButton>("按钮登录"); }
    QLabel *picture() const { return widget<QLabel>("图片框1"); }
    QString codeText() const { return widget<QLineEdit>("编辑框3")->text(); }

    void typeAccount(const char *qq) const
    {
        accounts()->lineEdit()->clear();
        QTest::keyClicks(accounts()->lineEdit(), QString::fromUtf8(qq));
    }
    void chooseAccount(const char *qq) const
    {
        const int index = accounts()->findText(QString::fromUtf8(qq));
        ASSERT_GE(index, 0) << qq;
        accounts()->setCurrentIndex(index);
        emit accounts()->activated(index); // what a pick from the drop-down list sends
    }
    void clickLogin() const { QTest::mouseClick(loginButton(), Qt::LeftButton); }
    void pressPicture() const { QTest::mousePress(picture(), Qt::LeftButton, {}, QPoint(10, 10)); }
    int checks() const { return m_servers.count("qq_check", "/check"); }
    int images() const { return m_servers.count("qq_captcha", "/getimage"); }
    // With the password box empty, a login started by the check stops at once with this message.
    int logins() const
    {
        int n = 0;
        for (const std::string &text : Common::MessageBoxScript::shown())
            n += text == "请填写完整信息!" ? 1 : 0;
        return n;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::unique_ptr<LoginWindow> m_window;
};

TEST_F(LoginWindowTest, FormHasTheControlsWhereTheyBelong)
{
    EXPECT_EQ(m_window->windowTitle(), QString::fromUtf8("Kovrel辅助 - 登录"));
    EXPECT_EQ(m_window->size(), QSize(353, 319));

    struct Control
    {
        const char *name;
        const char *parent; // the widget it sits in ("" for the window itself)
        QRect place;
        const char *caption;
    };
    const Control controls[] = {
        {"选择夹1", "", {8, 8, 330, 240}, nullptr},
        {"分组框1", "普通登录页", {9, 23, 312, 208}, nullptr},
        {"标签4", "分组框1", {42, 30, 32, 16}, "账号"},
        {"组合框账号", "分组框1", {82, 25, 176, 20}, nullptr},
        {"标签2", "分组框1", {42, 57, 32, 16}, "密码"},
        {"编辑框密码", "分组框1", {82, 54, 176, 20}, nullptr},
        {"标签3", "分组框1", {40, 94, 104, 16}, "↓请输入验证码↓"},
        {"编辑框3", "分组框1", {42, 113, 88, 24}, nullptr},
        {"图片框1", "分组框1", {136, 89, 122, 48}, nullptr},
        {"超文本浏览框1", "快速登录页", {3, 26, 322, 208}, nullptr},
        {"loading", "快速登录页", {3, 26, 322, 208}, "正在读入网页 loading...  (0%)"},
        {"分组框2", "", {8, 250, 330, 32}, nullptr},
        {"选择框1", "分组框2", {16, 12, 80, 16}, "空间"},
        {"选择框2", "分组框2", {72, 12, 80, 16}, "校友"},
        {"选择框3", "分组框2", {128, 12, 200, 16}, "线路管理(取消能快速进入游戏)"},
        {"超文本浏览框2", "", {232, 318, 72, 72}, nullptr},
        {"标签1", "", {100, 888, 72, 56}, nullptr},
        {"标签_up", "", {8, 8, 330, 208}, "标签"},
        {"按钮_更新", "", {56, 222, 88, 26}, "确认 - 更新"},
        {"按钮_取消", "", {185, 222, 88, 26}, "取消 - 更新"},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *w = widget<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        const QWidget *parent = w->parentWidget();
        QRect place = w->geometry();
        // Page places count from the top of the tab control, tab bar included.
        if (parent->parentWidget() && parent->parentWidget()->parentWidget() == widget<QWidget>("选择夹1"))
            place.translate(0, widget<QTabWidget>("选择夹1")->tabBar()->sizeHint().height());
        EXPECT_EQ(place, c.place);
        EXPECT_EQ(parent == m_window.get() ? QString() : parent->objectName(), QString::fromUtf8(c.parent));
        if (c.caption) {
            const QString text = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                           : qobject_cast<QAbstractButton *>(w)->text();
            EXPECT_EQ(text, QString::fromUtf8(c.caption));
        }
    }

    auto *tabs = widget<QTabWidget>("选择夹1");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("普通登录"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("快速登录"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(accounts()->isEditable());
    EXPECT_EQ(widget<QLineEdit>("编辑框密码")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(widget<QLabel>("标签1")->isVisible());
    EXPECT_EQ(loginButton()->text(), QString::fromUtf8("登录"));
    // The update notice lies under the tab control.
    EXPECT_NE(m_window->childAt(100, 100), widget<QLabel>("标签_up"));
}

TEST_F(LoginWindowTest, StartsWithTheSavedAccountsAndNoImage)
{
    QStringList listed;
    for (int i = 0; i < accounts()->count(); ++i)
        listed << accounts()->itemText(i);
    // 配置, 100 and 123 are not accounts.
    EXPECT_EQ(listed,
        QStringList(
            {QStringLiteral("124"), QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003")}));
    EXPECT_TRUE(accounts()->currentText().isEmpty());

    EXPECT_TRUE(widget<QCheckBox>("选择框1")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("选择框2")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("选择框3")->isChecked());
    EXPECT_EQ(loginButton()->geometry(), kButtonLowered);
    EXPECT_EQ(g_ini_path, m_home.iniPath());
    EXPECT_NE(g_key_text2.find("Pn4Yd"), std::string::npos);
    EXPECT_FALSE(g_key_piece.empty());
    EXPECT_FALSE(Common::tag_text(widget<QLabel>("标签3")).empty());
    EXPECT_EQ(checks(), 0); // nothing is checked before the user asks

    // The quick-login browser starts at the logout page, with no account before the first login.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_servers.count("qq_friends", "/passport.php") >= 1; }, 30000));
    const auto logout = m_servers.requests("qq_friends", "/passport.php").front();
    EXPECT_EQ(logout.target, "/passport.php?action=logout&end&uin=");
}

// A header cut off before its bracket is no account and takes nothing from the line below it.
TEST_F(LoginWindowTest, BrokenHeaderIsNoAccount)
{
    m_home.writeFile("train_config.ini", "[12345\n首次=1\n[10001]\nPass=\n[20002\n");
    m_window->FillAccountList();
    QStringList listed;
    for (int i = 0; i < accounts()->count(); ++i)
        listed << accounts()->itemText(i);
    EXPECT_EQ(listed, QStringList {QStringLiteral("10001")});
}

TEST_F(LoginWindowTest, OneServerBoxStaysTicked)
{
    struct Step
    {
        const char *box;
        bool qzone;
        bool alumni;
    };
    // From the start state (空间 ticked); each row is one click and the state after it.
    const Step steps[] = {
        {"选择框1", false, true}, // unticking the only ticked box ticks the other
        {"选择框2", true, false},
        {"选择框2", true, true}, // both may be ticked
        {"选择框1", false, true},
        {"选择框2", true, false},
    };
    auto *qzone = widget<QCheckBox>("选择框1");
    auto *alumni = widget<QCheckBox>("选择框2");
    int row = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(row++);
        QTest::mouseClick(widget<QCheckBox>(step.box), Qt::LeftButton, {}, QPoint(4, 8));
        EXPECT_EQ(qzone->isChecked(), step.qzone);
        EXPECT_EQ(alumni->isChecked(), step.alumni);
    }
}

TEST_F(LoginWindowTest, CheckGivesACodeOrAnImage)
{
    struct Case
    {
        const char *qq;
        const char *code;
        bool image;
        bool login; // logs in at once, with the button lowered over the image
    };
    const Case cases[] = {
        {"10002", "K7PQ", false, false}, {"10001", "!QWE", false, true}, {"10003", "", true, false},
        {"55555", "", true, false}, // unknown to the service
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qq);
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        loginButton()->setGeometry(kButtonRaised); // as when an image is waiting to be read
        typeAccount(c.qq);
        pressPicture();

        EXPECT_EQ(checks(), 1);
        EXPECT_EQ(images(), c.image ? 1 : 0);
        EXPECT_EQ(codeText(), QString::fromUtf8(c.code));
        EXPECT_EQ(picture()->pixmap().isNull(), !c.image);
        EXPECT_EQ(Common::tag_text(picture()), c.qq);
        EXPECT_EQ(logins(), c.login ? 1 : 0);
        EXPECT_EQ(loginButton()->geometry(), c.login ? kButtonLowered : kButtonRaised);
        EXPECT_TRUE(loginButton()->isEnabled());
        EXPECT_TRUE(picture()->isEnabled());
    }
}

TEST_F(LoginWindowTest, PressingTheImageFetchesANewOne)
{
    typeAccount("10003");
    pressPicture();
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(images(), 1);
    EXPECT_FALSE(picture()->pixmap().isNull());

    QTest::mousePress(picture(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(checks(), 1);
}

TEST_F(LoginWindowTest, ChoosingAnotherAccountChecksIt)
{
    const QString placeholder
        = QString::fromUtf8(kSavedPasswordPlaceholder.data(), qsizetype(kSavedPasswordPlaceholder.size()));

    // No image yet: choosing only fills in the remembered password.
    chooseAccount("10003");
    EXPECT_EQ(widget<QLineEdit>("编辑框密码")->text(), placeholder);
    EXPECT_EQ(checks(), 0);

    pressPicture();
    ASSERT_EQ(Common::tag_text(picture()), "10003");
    ASSERT_EQ(checks(), 1);

    // The account the image was fetched for: nothing to fetch.
    widget<QLineEdit>("编辑框密码")->clear();
    chooseAccount("10003");
    EXPECT_EQ(widget<QLineEdit>("编辑框密码")->text(), placeholder);
    EXPECT_EQ(checks(), 1);

    m_servers.clearRequests();
    chooseAccount("10002");
    const auto sent = m_servers.requests("qq_check", "/check");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("uin"), "10002");
    EXPECT_EQ(Common::tag_text(picture()), "10002");
    EXPECT_EQ(codeText(), QStringLiteral("K7PQ"));
    EXPECT_TRUE(picture()->pixmap().isNull());
}

// Enter in the account box, or leaving it, is no pick: the list keeps the saved accounts only, and a
// password the user typed stays (a pick puts the remembered-password placeholder in its place).
TEST_F(LoginWindowTest, EnterInTheAccountBoxKeepsListAndPassword)
{
    auto *password = widget<QLineEdit>("编辑框密码");
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Enter}) {
        for (const char *qq : {"55555", "10002"}) { // new, and saved
            SCOPED_TRACE(std::string(qq) + " key " + std::to_string(key));
            const int listed = accounts()->count();
            accounts()->setFocus();
            typeAccount(qq);
            password->setText(QStringLiteral("typed-secret"));
            QTest::keyClick(QApplication::focusWidget(), key); // where the user's keys go
            ASSERT_EQ(QApplication::focusWidget(), key == Qt::Key_Tab ? password : static_cast<QWidget *>(accounts()));
            EXPECT_EQ(accounts()->count(), listed);
            EXPECT_EQ(accounts()->currentText().toStdString(), qq);
            EXPECT_EQ(password->text().toStdString(), "typed-secret");
        }
    }
    EXPECT_EQ(checks(), 0);

    // A pick from the list, once the typing is over, still brings the placeholder.
    QCoreApplication::processEvents();
    chooseAccount("10002");
    EXPECT_EQ(password->text().toStdString(), kSavedPasswordPlaceholder);
}

// The account box has the focus in an active window, as at start: a pick with the mouse from the
// drop-down list moves the focus to the list for a moment, and is still a pick.
TEST_F(LoginWindowTest, MousePickWithTheFocusInTheBoxFillsThePassword)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    accounts()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return accounts()->hasFocus(); }, 10000));
    const int index = accounts()->findText(QStringLiteral("10002"));
    ASSERT_GE(index, 0);
    accounts()->showPopup();
    QAbstractItemView *list = accounts()->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 10000));
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(accounts()->model()->index(index, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 10000));
    EXPECT_EQ(accounts()->currentText(), QStringLiteral("10002"));
    EXPECT_EQ(widget<QLineEdit>("编辑框密码")->text().toStdString(), kSavedPasswordPlaceholder);
}

TEST_F(LoginWindowTest, WindowStaysLiveDuringACheck)
{
    // The check is held for a while; meanwhile the server boxes answer and the login controls do not.
    m_servers.inject("qq_check", "/check", StandIn::Fault::Delay, 1, std::chrono::milliseconds(800));
    bool buttonEnabled = true;
    bool pictureEnabled = true;
    bool sawCheck = false;
    QTimer::singleShot(300, m_window.get(), [&] {
        sawCheck = true;
        buttonEnabled = loginButton()->isEnabled();
        pictureEnabled = picture()->isEnabled();
        QTest::mouseClick(widget<QCheckBox>("选择框2"), Qt::LeftButton, {}, QPoint(4, 8));
        pressPicture(); // must not start a second check
        clickLogin();
    });
    typeAccount("10002");
    pressPicture();

    ASSERT_TRUE(sawCheck);
    EXPECT_FALSE(buttonEnabled);
    EXPECT_FALSE(pictureEnabled);
    EXPECT_TRUE(widget<QCheckBox>("选择框2")->isChecked());
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(codeText(), QStringLiteral("K7PQ"));
    EXPECT_TRUE(loginButton()->isEnabled());
    EXPECT_TRUE(picture()->isEnabled());
}

// A check that leaves nothing to type and nothing to read says so, and goes back to the stage before
// the image, so that the next click of 登录 checks again.
TEST_F(LoginWindowTest, BadRepliesShowAnEmptyOrFreshImage)
{
    struct Case
    {
        const char *name;
        const char *qq;
        const char *role;
        const char *path;
        StandIn::Fault fault;
        bool imageShown;
        const char *message; // nullptr: none
    };
    const Case cases[] = {
        {"image not a JPEG", "10003", "qq_captcha", "/getimage", StandIn::Fault::Garbage, false,
            "验证码图片读取失败，请稍后再试!"},
        {"empty image", "10003", "qq_captcha", "/getimage", StandIn::Fault::Empty, false,
            "验证码图片读取失败，请稍后再试!"},
        {"empty check reply", "10002", "qq_check", "/check", StandIn::Fault::Empty, true, nullptr},
        {"garbage check reply", "10001", "qq_check", "/check", StandIn::Fault::Garbage, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearFaults();
        // A picture from an earlier check must not survive a failed one.
        typeAccount("10003");
        pressPicture();
        ASSERT_FALSE(picture()->pixmap().isNull());
        m_servers.inject(c.role, c.path, c.fault);

        Common::MessageBoxScript::clear();
        loginButton()->setGeometry(kButtonRaised);
        typeAccount(c.qq);
        pressPicture();
        EXPECT_TRUE(codeText().isEmpty());
        EXPECT_EQ(picture()->pixmap().isNull(), !c.imageShown);
        EXPECT_EQ(Common::tag_text(picture()), c.qq);
        EXPECT_EQ(logins(), 0);
        EXPECT_EQ(Common::MessageBoxScript::shown(),
            c.message ? std::vector<std::string> {c.message} : std::vector<std::string> {});
        EXPECT_EQ(loginButton()->geometry(), c.message ? kButtonLowered : kButtonRaised);
        EXPECT_TRUE(loginButton()->isEnabled());
    }
}

} // namespace
