#pragma once
// The frame the feature pages sit in. The automation builds on this library, so the window cannot
// call it: the automation's pages bind themselves through installers and reach the controls through
// form(), and what the window needs of the automation (the bot switch, the start-up) comes in as
// hooks. The toolbar and the tray are the window's own parts and see it only through
// MainWindowParts.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include "common/ui/listview.h"
#include "session/mainwindowparts.h"

class QCloseEvent;
class QLabel;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace Session {

// The version the version check found ("6.9", "6.9(可更新)"); empty until it has finished. Any thread.
std::string version_text();
void set_version_text(std::string text);

// The list on the friends page, whose cells are drawn from g_friends when shown. GUI thread.
extern Common::ListViewHelper g_friend_list_view;

// Features built beside the window bind their pages' controls and handlers on every new window, at
// the end of its construction, in the order added.
void add_main_window_installer(std::function<void(MainWindow &)> installer);

// The maker's page a browser shows (1 to 7 for 超文本浏览框1 to 超文本浏览框7).
std::string maker_page_address(int browser);

// The status bar's parts, each a label of its own so that one can change without the others.
inline constexpr int kStatusPartCount = 7;

class MainWindow final : public QMainWindow, public MainWindowParts
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Creates the window and runs its created handler, which returns once the start-up has finished.
    // opener (the login window) gets the input focus back while the window is prepared. The window
    // deletes itself when it is closed.
    static MainWindow *Load(QWidget *opener = nullptr);

    QWidget &widget() override { return *this; }
    Ui::MainWindow &form() override { return *ui; }

    QTimer *botTimer() const override { return m_botTimer; }
    QTimer *pingTimer() const override { return m_pingTimer; }
    QTimer *tickerTimer() const override { return m_tickerTimer; }
    QTimer *countdownTimer() const override { return m_countdownTimer; }

    QLabel *statusPart(int index) const; // 0-based, null out of range
    void setStatusText(int index, std::string_view text);

    void OnMainWindowCreated();
    // False keeps the window open.
    bool OnMainWindowClose();
    bool closed() const override { return m_closed; }
    void Destroy() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The automation's start-up when its hook is set; without it the little this library can do alone
    // (enter the game, load what the pages show), so that a window made without the automation works.
    void StartGameSession();
    // Polls done once a second with events handled; false when the session ended first (the window's
    // close, a change of user, the program's end).
    bool WaitSeconds(const std::function<bool()> &done);

    std::unique_ptr<Ui::MainWindow> ui;
    QWidget *m_opener = nullptr;
    QTimer *m_botTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
    QTimer *m_detailTimer = nullptr; // 时钟1, which nothing starts
    QTimer *m_tickerTimer = nullptr;
    QTimer *m_countdownTimer = nullptr;
    std::vector<QLabel *> m_statusParts;
    bool m_closeQueryRunning = false;
    bool m_closed = false; // the close query let the window close
    bool m_ownsItself = false; // made by Load, whose created handler has returned
};

} // namespace Session
