#pragma once
// What the toolbar and the tray, which the main window installs in itself, may use of it, and the
// state they share with it. They take MainWindowParts rather than the window's class so that the
// window depends on them and not the reverse; the window implements it.
//
// Threads: GUI thread only.

#include <functional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace Ui {
class MainWindow;
}

namespace Session {

class MainWindow;

class MainWindowParts
{
public:
    // The window as a widget: its state, its events and its end.
    virtual QWidget &widget() = 0;
    virtual Ui::MainWindow &form() = 0;

    // 时钟_挂机 drives the bot and Ping the upkeep; both stop before a change of user. 时钟2 moves the
    // ticker and 时钟3 counts the side panel down.
    virtual QTimer *botTimer() const = 0;
    virtual QTimer *pingTimer() const = 0;
    virtual QTimer *tickerTimer() const = 0;
    virtual QTimer *countdownTimer() const = 0;

    // The close query let the window close (it may still exist while its created handler returns).
    virtual bool closed() const = 0;
    // Destroys the window without the close query (a change of user): at once hidden, closed and its
    // session ended, deleted once its created handler and the rest of the session's work have returned.
    // A window not made by MainWindow::Load belongs to whoever made it and is only hidden.
    virtual void Destroy() = 0;

protected:
    ~MainWindowParts() = default;
};

// The ticker's lines, and which of them shows, counted from 1.
extern std::vector<std::string> g_ticker_lines;
extern int g_ticker_index;

// The bot switch's state, which the close query and the user switch wait on. The switch sets
// g_toggle_started and clears g_toggle_done as it begins, and sets g_toggle_done as it ends.
extern bool g_toggle_done;
extern bool g_toggle_started;
// True when no switch is under way. A switch that never began counts as none: the flag is still
// clear then, and waiting for it would never end.
bool bot_switch_idle();

// What the window and its parts call in features built beside them; each may be left empty.
struct MainWindowHooks
{
    std::function<void()> toggleBot; // starts or stops the bot
    std::function<void()> removeTrayIcon; // as the window closes
    std::function<void()> loadPopup; // opens the popup window while the window is created
    // Runs the start-up sequence once the window is shown; without it the window only enters the game
    // and loads the player's data.
    std::function<void(MainWindow &)> startUp;
};
void set_main_window_hooks(MainWindowHooks hooks);
const MainWindowHooks &main_window_hooks();

// The maker's site ("http://" and its host) and its contact address.
std::string maker_site_address();
std::string maker_contact_address();

} // namespace Session
