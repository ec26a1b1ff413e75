/*
 * Drives a test's account from entry to clean-up. A test either fills the session directly and may
 * then open a main window, or types into a real login window that opens the main window itself.
 * The windows are held by QPointer, which becomes null when a window is destroyed, so the log
 * reader and the clean-up can tell whether one is still there.
 */
#include "support/signedin.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/ending.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "support/automation.h"

namespace Testing {

using Common::qstr;

void type_sign_in(QWidget &login, const std::string &qq, const std::string &password)
{
    // The fields are cleared first because key clicks add to the text already there, such as a
    // remembered account.
    auto *accounts = Common::child<QComboBox>(login, "组合框账号");
    accounts->lineEdit()->clear();
    QTest::keyClicks(accounts->lineEdit(), qstr(qq));
    auto *passwordBox = Common::child<QLineEdit>(login, "编辑框密码");
    passwordBox->clear();
    QTest::keyClicks(passwordBox, qstr(password));
    QTest::mouseClick(Common::child<QPushButton>(login, "按钮登录"), Qt::LeftButton);
}

SignedIn::SignedIn()
{
    Common::set_program_ending(false);
    Common::MessageBoxScript::begin();
}

// This body runs before the members are destroyed, so the windows go while the servers, the home
// folder and m_log still exist.
SignedIn::~SignedIn()
{
    end_program_run(m_main.data(), m_login.data());
}

void SignedIn::enterGame(const std::optional<StandIn::GamePlayer> &player, const std::string &gameRole)
{
    enter_game_session(m_servers, m_home, gameRole, player, m_keys);
    // enter_game_session leaves g_player alone, so data of an earlier test is replaced here.
    Session::g_player = Session::initial_player_data();
    Session::g_player.tok = "T0K3N";
}

Session::MainWindow &SignedIn::openMainWindow()
{
    // The pointer does not own the window; end_program_run deletes it.
    m_main = new Session::MainWindow;
    return *m_main;
}

Session::MainWindow *SignedIn::signIn(const std::string &password, const std::optional<StandIn::GamePlayer> &player)
{
    serve_game_account(m_servers, m_home, player, m_keys);
    {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::Account &account = m_servers.world().accounts[m_keys.qq];
        account.password = password;
        account.check = StandIn::CheckMode::AutoCode;
    }
    // Nothing of an earlier session may linger: the login and the start-up fill all of it.
    reset_program_globals();

    m_login = new Session::LoginWindow;
    m_login->show();
    type_sign_in(*m_login, m_keys.qq, password);
    // The login window hands back no pointer to what it opened, so the main window is searched for
    // among the top-level widgets; m_main stays as it was if there is none.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Session::MainWindow *>(top))
            m_main = window;
    }
    return m_main;
}

StandIn::GamePlayer SignedIn::serverPlayer()
{
    std::lock_guard lock(m_servers.worldMutex());
    // The copy is made while the lock is held, so later changes in the world do not show in it.
    return m_servers.world().players.byQq[m_keys.qq];
}

std::vector<std::string> SignedIn::log() const
{
    const QListWidget *list = m_main ? control<QListWidget>("列表框1") : &m_log;
    return log_messages(*list);
}

int SignedIn::logCount(const std::string &message) const
{
    int n = 0;
    // Whole messages are compared: for "a", a log of "a", "ab", "a" gives 2.
    for (const std::string &line : log())
        n += line == message;
    return n;
}

} // namespace Testing
