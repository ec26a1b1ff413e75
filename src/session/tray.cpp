#include "session/tray.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>

#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "session/mainwindowparts.h"
#include "session/session.h"
#include "ui_mainwindow.h"

namespace Session {

namespace {

TrayIconData g_tray_data;
ShownBalloon g_shown_balloon;
QPointer<QWidget> g_main_window;
QPointer<QSystemTrayIcon> g_tray_icon;
QPointer<QTimer> g_balloon_timer;
bool g_icon_shown = false;
std::function<void(int)> g_tray_callback;
std::optional<bool> g_availableOverride;

using Common::qstr;

// At most limit bytes, never ending inside a character.
std::string fitField(const std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

QByteArray slice(const QByteArray &bytes, qint64 start, qint64 length)
{
    if (start < 0 || start >= bytes.size() || length <= 0)
        return {};
    return bytes.mid(qsizetype(start), qsizetype(std::min<qint64>(length, bytes.size() - start)));
}

QIcon windowSmallIcon(QWidget *window)
{
    QIcon icon = window->windowIcon();
    if (icon.isNull())
        icon = QApplication::windowIcon();
    // The forms give the windows the program's icon; a window without one must still not leave the
    // tray empty, or a hidden window could not be brought back.
    if (icon.isNull())
        icon = window->style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

int mouseMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return kTrayLeftButtonDown;
    case QSystemTrayIcon::DoubleClick:
        return kTrayLeftButtonDoubleClick;
    case QSystemTrayIcon::Context:
        return kTrayRightButtonDown;
    case QSystemTrayIcon::MiddleClick:
        return kTrayMiddleButtonDown;
    default:
        return 0;
    }
}

// Minimising is reported by a state change; the window is hidden once that change is through.
class MinimiseWatcher final : public QObject
{
public:
    explicit MinimiseWatcher(MainWindowParts &window)
        : QObject(&window.widget())
        , m_watched(&window.widget())
        , m_widget(&window.widget())
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Compared as a plain object: the window may be half torn down when its last events arrive.
        if (event->type() != QEvent::WindowStateChange || watched != m_watched)
            return false;
        if (m_widget && m_widget->isMinimized()) {
            QTimer::singleShot(0, this, Common::session_handler([this] {
                if (m_widget)
                    OnMainWindowMoved(m_window);
            }));
        }
        return false;
    }

private:
    const QObject *m_watched;
    QPointer<QWidget> m_widget;
    MainWindowParts &m_window; // valid while m_widget is
};

} // namespace

const TrayIconData &tray_data()
{
    return g_tray_data;
}

const ShownBalloon &shown_balloon()
{
    return g_shown_balloon;
}

bool tray_icon_shown()
{
    return g_icon_shown && g_tray_icon;
}

QSystemTrayIcon *tray_icon()
{
    return g_tray_icon;
}

bool tray_available()
{
    return g_availableOverride ? *g_availableOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

void set_tray_available_override(std::optional<bool> available)
{
    g_availableOverride = available;
}

void install_tray_handlers(MainWindowParts &window)
{
    window.widget().installEventFilter(new MinimiseWatcher(window));
    // The icon and the balloon timer are the window's children and go with it; the state follows.
    QObject::connect(&window.widget(), &QObject::destroyed, [owner = &window.widget()] {
        if (!g_main_window || g_main_window == owner) {
            g_icon_shown = false;
            g_tray_callback = nullptr;
        }
    });
}

void OnMainWindowMoved(MainWindowParts &window)
{
    QWidget &widget = window.widget();
    if (!widget.isMinimized() || !widget.isVisible())
        return;
    // With no notification area the window stays minimised where the desktop can reach it.
    if (!tray_available())
        return;
    widget.hide();
    const std::string qq = g_session.qq;
    const std::string tip = "列车小镇 QQ:" + qq;
    if (!AddTrayIcon(&widget, nullptr, &tip, OnTrayMouse)) {
        widget.showMinimized();
        return;
    }
    TrayShowBalloon("Kovrel",
        "登陆用户：" + window.form().编辑框_名字->text().toStdString() + "(" + qq
            + ")\r\n当前版本：V6.8\r\n使用交流：" + maker_site_address(),
        kBalloonInformation, kBalloonMilliseconds, true);
}

bool AddTrayIcon(QWidget *window, const QByteArray *iconBytes, const std::string *tip, std::function<void(int)> routine)
{
    if (!window)
        return false;
    g_main_window = window;
    if (tray_icon_shown()) {
        if (iconBytes)
            TraySetIcon(*iconBytes);
        if (tip)
            TraySetTip(*tip);
        return true;
    }
    const QIcon icon = iconBytes ? IconFromIcoBytes(*iconBytes, 0) : windowSmallIcon(window);
    if (icon.isNull())
        return false;
    // One icon per window; a new window (after a change of user) gets its own.
    if (!g_tray_icon || g_tray_icon->parent() != window) {
        delete g_tray_icon.data();
        g_tray_icon = new QSystemTrayIcon(window);
        g_tray_icon->setObjectName(QStringLiteral("托盘图标"));
        QObject::connect(g_tray_icon, &QSystemTrayIcon::activated, g_tray_icon,
            Common::session_handler([](QSystemTrayIcon::ActivationReason reason) {
                if (g_icon_shown && g_tray_callback)
                    g_tray_callback(mouseMessage(reason));
            }));
    }
    if (routine)
        g_tray_callback = std::move(routine);
    g_tray_data.szTip = fitField(tip ? *tip : std::string(), 127);
    g_tray_icon->setIcon(icon);
    g_tray_icon->setToolTip(qstr(g_tray_data.szTip));
    g_tray_icon->show();
    g_icon_shown = true;
    return true;
}

void TraySetIcon(const QByteArray &iconBytes)
{
    const QIcon icon = IconFromIcoBytes(iconBytes, 0);
    if (!icon.isNull() && tray_icon_shown())
        g_tray_icon->setIcon(icon);
}

void TraySetTip(const std::string &tip)
{
    g_tray_data.szTip = fitField(tip, 127);
    if (tray_icon_shown())
        g_tray_icon->setToolTip(qstr(g_tray_data.szTip));
}

QIcon IconFromIcoBytes(const QByteArray &bytes, int n, int *width, int *height)
{
    if (n < 0)
        return {};
    const QByteArray entry = slice(bytes, 6 + 16 * qint64(n), 16);
    if (entry.size() < 16)
        return {};
    const auto *raw = reinterpret_cast<const uchar *>(entry.constData());
    if (width)
        *width = raw[0];
    if (height)
        *height = raw[1];
    const QByteArray image = slice(bytes, qFromLittleEndian<quint32>(raw + 12), qFromLittleEndian<quint32>(raw + 8));
    if (image.isEmpty())
        return {};
    // The image alone is not a file Qt reads; it becomes one again as the only entry of a new .ico.
    QByteArray file(6, '\0');
    file[2] = 1;
    file[4] = 1;
    QByteArray newEntry = entry;
    qToLittleEndian<quint32>(quint32(image.size()), reinterpret_cast<uchar *>(newEntry.data()) + 8);
    qToLittleEndian<quint32>(22, reinterpret_cast<uchar *>(newEntry.data()) + 12);
    file += newEntry;
    file += image;
    const QImage decoded = QImage::fromData(file, "ICO");
    if (decoded.isNull())
        return {};
    return QIcon(QPixmap::fromImage(decoded));
}

void TrayShowBalloon(const std::string &title, const std::string &text, int kind, int timeoutMs, bool arm)
{
    TraySetBalloon(title, text, kind);
    if (!arm || !g_main_window)
        return;
    if (!g_balloon_timer || g_balloon_timer->parent() != g_main_window) {
        delete g_balloon_timer.data();
        g_balloon_timer = new QTimer(g_main_window);
        g_balloon_timer->setObjectName(QStringLiteral("气泡时钟"));
        g_balloon_timer->setSingleShot(true);
        QObject::connect(g_balloon_timer, &QTimer::timeout, g_balloon_timer, [] { TrayBalloonTimeout(); });
    }
    g_balloon_timer->start(timeoutMs);
}

void TraySetBalloon(const std::string &title, const std::string &text, int kind)
{
    g_tray_data.szInfoTitle = fitField(title, 63);
    g_tray_data.szInfo = fitField(text, 255);
    g_tray_data.dwInfoFlags = kind;
    // An empty balloon only takes the shown one away; the desktop's own time-out does that already.
    if (!tray_icon_shown() || (title.empty() && text.empty()))
        return;
    const auto icon = kind == 1 ? QSystemTrayIcon::Information
        : kind == 2             ? QSystemTrayIcon::Warning
        : kind == 3             ? QSystemTrayIcon::Critical
                                : QSystemTrayIcon::NoIcon;
    // A desktop's notification server may read the text as markup, and it holds the player's name.
    g_shown_balloon = {qstr(g_tray_data.szInfoTitle), qstr(g_tray_data.szInfo).toHtmlEscaped()};
    g_tray_icon->showMessage(g_shown_balloon.title, g_shown_balloon.text, icon, kBalloonMilliseconds);
}

void TrayBalloonTimeout()
{
    if (g_balloon_timer)
        g_balloon_timer->stop();
    TraySetBalloon({}, {}, 0);
}

void OnTrayMouse(int message)
{
    if (message != kTrayLeftButtonDown && message != kTrayLeftButtonDoubleClick)
        return;
    RemoveTrayIcon();
    if (QWidget *window = g_main_window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

void RemoveTrayIcon()
{
    if (!g_icon_shown)
        return;
    g_icon_shown = false;
    if (g_tray_icon)
        g_tray_icon->hide();
}

} // namespace Session
