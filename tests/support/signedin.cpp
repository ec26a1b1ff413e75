#include "support/signedin.h"

#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "automation/bot.h"
#include "automation/houses.h"
#include "automation/traintable.h"
#include "common/ending.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "support/automation.h"

namespace Testing {

using namespace std::chrono_literals;
using Common::qstr;

bool run_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

SignedIn::SignedIn()
{
    Common::set_program_ending(false);
    Common::MessageBoxScript::begin();
}

SignedIn::~SignedIn()
{
    delete m_main.data();
    delete m_login.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Common::set_log_list(nullptr);
    Common::set_program_ending(false);
    Common::MessageBoxScript::begin();
}

void SignedIn::enterGame(const std::optional<StandIn::GamePlayer> &player, const std::string &gameRole)
{
    enter_game_session(m_servers, m_home, gameRole, player, m_keys);
    Session::g_player = Session::initial_player_data();
    Session::g_player.tok = "T0K3N";
}

Session::MainWindow &SignedIn::openMainWindow()
{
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
    Session::g_session = Session::SessionInfo();
    Session::g_player = Session::initial_player_data();
    Session::g_toggle_done = false;
    Session::g_toggle_started = false;
    Automation::g_train_table.clear();
    Automation::g_houses.clear();
    Automation::g_house_cursor = 0;
    Automation::g_pass_busy = false;

    m_login = new Session::LoginWindow;
    m_login->show();
    auto *accounts = Common::child<QComboBox>(m_login.data(), "组合框账号");
    accounts->lineEdit()->clear();
    QTest::keyClicks(accounts->lineEdit(), qstr(m_keys.qq));
    auto *passwordBox = Common::child<QLineEdit>(m_login.data(), "编辑框密码");
    passwordBox->clear();
    QTest::keyClicks(passwordBox, qstr(password));
    QTest::mouseClick(Common::child<QPushButton>(m_login.data(), "按钮登录"), Qt::LeftButton);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Session::MainWindow *>(top))
            m_main = window;
    }
    return m_main;
}

StandIn::GamePlayer SignedIn::serverPlayer()
{
    std::lock_guard lock(m_servers.worldMutex());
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
    for (const std::string &line : log())
        n += line == message;
    return n;
}

} // namespace Testing
