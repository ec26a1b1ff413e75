#pragma once
// The main window's toolbar and its small handlers: page switching, the change of user, the side
// panel with its close countdown, the news ticker, the log enlargement, the send-limit hint, the
// labels that open the maker's pages and the invite link copied on a right click.
//
// Threads: GUI thread only. The change of user waits for the bot with window events handled.

#include <string>

namespace Session {

class MainWindowParts;

// The ticker's rest counter (ticks spent with a line at rest) and the side panel's seconds left.
extern int g_ticker_pause;
extern int g_close_countdown;

// Captions of the side panel's close button.
inline constexpr const char *kClosePanelCaption = "关闭 [20]";

// Binds the toolbar, the timers 时钟2 and 时钟3 and the small handlers of a new main window.
void install_toolbar_handlers(MainWindowParts &window);

// position: the 0-based index of the clicked item among the toolbar's eighteen (buttons and
// separators); the button is position / 2.
void OnToolbarClick(MainWindowParts &window, int position);
void OnTickerTimer(MainWindowParts &window);
void OnCloseCountdownTimer(MainWindowParts &window);
void OnClosePanelClick(MainWindowParts &window);
void OnMaximizeLabelClick(MainWindowParts &window);
void OnInviteLinkRightClick(MainWindowParts &window);

// The addresses the labels and the toolbar open.
std::string maker_home_address(char query); // the maker's site with "/?<query>"
std::string maker_forum_address();
std::string maker_mail_address(); // "mailto:" and the contact address

} // namespace Session
