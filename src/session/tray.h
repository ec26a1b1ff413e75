#pragma once
// One icon for the whole program, kept here rather than in the window: the ways out of the program
// (the close query, a start-up given up) take it away with no window at hand. TrayIconData holds the
// texts cut to the lengths a notification area keeps, so that every desktop shows the same. Hiding a
// window on a desktop without a notification area would leave no way back to it; there it only
// minimises.
//
// Threads: GUI thread only.

#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QIcon>
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace Session {

class MainWindowParts;

// Mouse messages the icon reports to its routine.
inline constexpr int kTrayLeftButtonDown = 513;
inline constexpr int kTrayLeftButtonDoubleClick = 515;
inline constexpr int kTrayRightButtonDown = 516;
inline constexpr int kTrayMiddleButtonDown = 519;
inline constexpr int kBalloonMilliseconds = 8000;
inline constexpr int kBalloonInformation = 1;

// What the icon shows, cut to the widths the notification area takes (tip 127 bytes, balloon text
// 255, balloon title 63, each at a character boundary).
struct TrayIconData
{
    std::string szTip;
    std::string szInfo;
    std::string szInfoTitle;
    int dwInfoFlags = 0;
};
const TrayIconData &tray_data();

// The balloon as it was last handed to the desktop.
struct ShownBalloon
{
    QString title;
    QString text;
};
const ShownBalloon &shown_balloon();

// Whether the icon is shown (the window is in the tray).
bool tray_icon_shown();
// The icon object of the window that owns it; null before the first AddTrayIcon.
QSystemTrayIcon *tray_icon();

// Whether the desktop has a notification area. Tests may force the answer (nullopt: ask the desktop).
bool tray_available();
void set_tray_available_override(std::optional<bool> available);

// Hides the window into the tray when it is minimised. Called for every new main window.
void install_tray_handlers(MainWindowParts &window);
void OnMainWindowMoved(MainWindowParts &window);

// Shows the icon for window; an icon already shown only gets the icon and tip given. Without icon
// bytes the window's own icon is used (or the style's computer icon when the window has none).
// False when no icon could be made, in which case nothing is shown.
bool AddTrayIcon(QWidget *window, const QByteArray *iconBytes = nullptr, const std::string *tip = nullptr,
                 std::function<void(int)> routine = {});
void TraySetIcon(const QByteArray &iconBytes);
void TraySetTip(const std::string &tip);
// The icon of directory entry n of an .ico file's bytes; a null icon when the bytes do not hold it.
QIcon IconFromIcoBytes(const QByteArray &bytes, int n, int *width = nullptr, int *height = nullptr);

void TrayShowBalloon(const std::string &title, const std::string &text, int kind, int timeoutMs, bool arm);
void TraySetBalloon(const std::string &title, const std::string &text, int kind);
void TrayBalloonTimeout();

// The routine registered by OnMainWindowMoved: a left click or double click restores the window.
void OnTrayMouse(int message);
// Takes the icon away; nothing when it is not shown. The close query calls it too.
void RemoveTrayIcon();

} // namespace Session
