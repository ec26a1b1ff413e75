#pragma once
// The fixture of tests that play on a signed-in account against the stand-in servers. It enters the
// game directly or signs in through the login window, opens the real main window when a test wants
// one, reads the activity log, and puts the program's shared state back afterwards. A test file sets
// only what differs: the account's keys, the player the stand-in holds, the settings file, and
// whether it works on the main window or on widgets of its own.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPointer>

#include "common/ui/controls.h"
#include "standin/standin.h"
#include "support/gamesession.h"
#include "support/program.h"
#include "support/testsupport.h"

namespace Session {
class LoginWindow;
class MainWindow;
} // namespace Session

namespace Testing {

// Types the account and the password into a login window and clicks 登录, as a user signs in. The
// click returns once the main window has run its start-up.
void type_sign_in(QWidget &login, const std::string &qq, const std::string &password);

class SignedIn : public ::testing::Test
{
protected:
    SignedIn();
    ~SignedIn() override;

    // Enters the game without a login: the stand-in serves m_keys' account (with the player, when one
    // is given), the session record names it on gameRole, and g_player starts afresh with tok "T0K3N".
    void enterGame(const std::optional<StandIn::GamePlayer> &player = StandIn::GamePlayer(),
        const std::string &gameRole = "game_1");
    // The real main window over the session entered; from now on the program logs into its list.
    Session::MainWindow &openMainWindow();
    // Signs m_keys' account in through the login window, as a user types it, with the stand-in
    // serving it under this password. The click returns once the main window has run its start-up;
    // null when no main window opened.
    Session::MainWindow *signIn(const std::string &password, const std::optional<StandIn::GamePlayer> &player);

    // The stand-in's player of the account, read or changed under the world's lock.
    StandIn::GamePlayer serverPlayer();
    template <typename F> void editPlayer(F change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        change(m_servers.world().players.byQq[m_keys.qq]);
    }

    // A control of the main window.
    template <typename T> T *control(const char *name) const { return Common::child<T>(m_main.data(), name); }
    // The log's messages, oldest first: the main window's while one is open, else m_log's.
    std::vector<std::string> log() const;
    int logCount(const std::string &message) const;

    GameKeys m_keys; // change before entering or signing in
    TempHome m_home;
    StandIn::Servers m_servers;
    QListWidget m_log; // for tests on widgets of their own: Common::set_log_list(&m_log)
    QPointer<Session::LoginWindow> m_login;
    QPointer<Session::MainWindow> m_main;
};

} // namespace Testing
