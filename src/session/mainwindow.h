#pragma once
// The main window: the toolbar, the thirteen feature pages, the activity log, the status bar, the side
// panel and the ticker. Its created handler prepares the window and runs the start-up; its close query
// stops the automation before the program ends. The feature pages' handlers live with their features
// and reach the controls through form().

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include "common/ui/listview.h"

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

// The ticker's lines and the 1-based index of the line shown. GUI thread.
extern std::vector<std::string> g_ticker_lines;
extern int g_ticker_index;

// The friends list view on the friends page. GUI thread.
extern Common::ListViewHelper g_friend_list_view;

// The bot switch's state, which the close query and the user switch wait on. The switch sets
// g_toggle_started and clears g_toggle_done as it begins, and sets g_toggle_done as it ends.
extern bool g_toggle_done;
extern bool g_toggle_started;
// True when no switch is under way. A switch that never began counts as none: the flag is still
// clear then, and waiting for it would never end.
bool bot_switch_idle();

class MainWindow;

// What the window calls in features built beside it; each may be left empty.
struct MainWindowHooks
{
    std::function<void()> toggleBot; // starts or stops the bot
    std::function<void()> removeTrayIcon; // as the window closes
    std::function<void()> loadPopup; // opens the popup window while the window is created
    // Runs the start-up sequence once the window is shown; without it the window only enters the game
    // and loads the player's data.
    std::function<void(MainWindow &)> startUp;
    // Asks the automation pass under way to end and runs then once it has (while context lives);
    // without a pass, or without the hook, then runs at once.
    std::function<void(QObject *context, std::function<void()> then)> endPassThen;
};
void set_main_window_hooks(MainWindowHooks hooks);
const MainWindowHooks &main_window_hooks();

// Features built beside the window bind their pages' controls and handlers on every new window, at
// the end of its construction, in the order added.
class MainWindow;
void add_main_window_installer(std::function<void(MainWindow &)> installer);

// The maker's site ("http://" and its host), its contact address, and the page a browser shows
// (1 to 7 for 超文本浏览框1 to 超文本浏览框7).
std::string maker_site_address();
std::string maker_contact_address();
std::string maker_page_address(int browser);

// The texts of the status bar's seven parts as the window starts.
inline constexpr int kStatusPartCount = 7;

class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Creates the window and runs its created handler, which returns once the start-up has finished.
    // opener (the login window) gets the input focus back while the window is prepared. The window
    // deletes itself when it is closed.
    static MainWindow *Load(QWidget *opener = nullptr);

    Ui::MainWindow &form() { return *ui; }

    // The timers 时钟_挂机 (the bot), Ping (upkeep), 时钟1 (never started), 时钟2 (ticker, 100 ms from
    // the start) and 时钟3 (side-panel countdown).
    QTimer *botTimer() const { return m_botTimer; }
    QTimer *pingTimer() const { return m_pingTimer; }
    QTimer *tickerTimer() const { return m_tickerTimer; }
    QTimer *countdownTimer() const { return m_countdownTimer; }

    QLabel *statusPart(int index) const; // 0-based, null out of range
    void setStatusText(int index, std::string_view text);

    void OnMainWindowCreated();
    // False keeps the window open.
    bool OnMainWindowClose();
    // The close query let the window close (it may still exist while its created handler returns).
    bool closed() const { return m_closed; }
    // Destroys the window without the close query (a change of user): at once hidden and closed for
    // everything that waits on it, deleted once its created handler and any automation pass under way
    // have returned. A window not made by Load belongs to whoever made it and is only hidden.
    void Destroy();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Brings the game up once the window is prepared: the game entry, the interval globals, the static
    // definitions and the player's data. The full start-up sequence takes its place once it is built.
    void StartGameSession();
    // Waits in 1-second steps until the condition holds; false when the window was closed or the
    // program began to end first.
    bool WaitSeconds(const std::function<bool()> &done);

    std::unique_ptr<Ui::MainWindow> ui;
    QWidget *m_opener = nullptr;
    QTimer *m_botTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
    QTimer *m_detailTimer = nullptr;
    QTimer *m_tickerTimer = nullptr;
    QTimer *m_countdownTimer = nullptr;
    std::vector<QLabel *> m_statusParts;
    bool m_closeQueryRunning = false;
    bool m_closed = false; // the close query let the window close
    bool m_ownsItself = false; // made by Load, whose created handler has returned
};

} // namespace Session
