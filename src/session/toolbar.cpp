#include "session/toolbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include "common/delay.h"
#include "common/ending.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "common/ui/messagebox.h"
#include "common/ui/openurl.h"
#include "common/ui/tag.h"
#include "session/loginwindow.h"
#include "session/mainwindowparts.h"
#include "ui_mainwindow.h"

namespace Session {

int g_ticker_pause = 0;
int g_close_countdown = 0;

namespace {

constexpr int kSecond = 1000000;
constexpr int kSettingsPage = 2;
constexpr int kTickerRestTicks = 30;
constexpr int kTickerTop = 24; // where a line enters; it is gone once above -kTickerTop

using Common::qstr;

// The events of the small handlers that Qt has no signal for: focus changes and mouse presses on
// labels and boxes.
class SmallHandlers final : public QObject
{
public:
    explicit SmallHandlers(MainWindowParts &window)
        : QObject(&window.widget())
        , m_window(window)
        , m_ui(window.form())
        , m_hint(m_ui.图片框2)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Focus also leaves the controls while the window is torn down: focus events compare the
        // controls and touch only the hint, through a guarded pointer.
        const QEvent::Type type = event->type();
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            const bool in = type == QEvent::FocusIn;
            if (m_hint && (watched == m_ui.编辑框1 || (watched == m_ui.选择框2 && !in)))
                m_hint->setVisible(in);
            return false;
        }
        if (type != QEvent::MouseButtonPress)
            return false;
        // A press is a handler of the session's window like any other.
        const Common::SessionWork work;
        if (work.ended())
            return false;
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (watched == m_ui.编辑框9 && button == Qt::RightButton)
            OnInviteLinkRightClick(m_window);
        if (button != Qt::LeftButton)
            return false;
        if (watched == m_ui.图片框2)
            m_ui.图片框2->hide();
        else if (watched == m_ui.标签14)
            Common::OpenUrl(maker_home_address('j'));
        else if (watched == m_ui.标签18)
            Common::OpenUrl(maker_forum_address());
        else if (watched == m_ui.标签13)
            Common::OpenUrl(maker_mail_address());
        else if (watched == m_ui.最大化)
            OnMaximizeLabelClick(m_window);
        return false;
    }

private:
    MainWindowParts &m_window;
    const Ui::MainWindow m_ui; // a copy of the pointers, valid after the window's own copy is gone
    QPointer<QLabel> m_hint;
};

// The ticker: a label that moves one pixel every tenth of a second inside its shape box. The label is
// transparent, so each step would repaint the group box behind it, and would lay out and draw its text
// again. Both are drawn once here and copied at every step: the strip then counts as opaque, and a
// step repaints the strip alone, the same pixels as before.
class TickerStrip final : public QObject
{
public:
    TickerStrip(QWidget *strip, QLabel *label)
        : QObject(strip)
        , m_strip(strip)
        , m_label(label)
    {
        strip->setAttribute(Qt::WA_OpaquePaintEvent);
        strip->installEventFilter(this);
        strip->parentWidget()->installEventFilter(this);
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            if (watched == m_strip)
                paintBackground();
            else if (watched == m_label && !m_drawingText)
                return paintText();
            break;
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::LayoutDirectionChange:
            // Drawn again at the next paint, as the widgets now look. A move of the label itself
            // changes nothing of its picture.
            if (watched != m_label)
                m_background = QPixmap();
            else if (event->type() != QEvent::Move)
                m_text = QPixmap();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPixmap picture(const QSize &size) const
    {
        const qreal ratio = m_strip->devicePixelRatioF();
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        return pixmap;
    }

    void paintBackground()
    {
        if (m_background.isNull()) {
            m_background = picture(m_strip->size());
            m_strip->parentWidget()->render(
                &m_background, QPoint(), QRegion(m_strip->geometry()), QWidget::DrawWindowBackground);
        }
        QPainter(m_strip).drawPixmap(0, 0, m_background);
    }

    // True when the label was drawn from its picture. A label cannot be drawn into a picture while it
    // paints, so a new line paints itself once and its picture is taken right after.
    bool paintText()
    {
        if (m_text.isNull() || m_textOf != m_label->text()) {
            if (!m_picturePending) {
                m_picturePending = true;
                QTimer::singleShot(0, this, [this] { takeTextPicture(); });
            }
            return false;
        }
        QPainter(m_label).drawPixmap(0, 0, m_text);
        return true;
    }

    void takeTextPicture()
    {
        m_picturePending = false;
        m_textOf = m_label->text();
        m_text = picture(m_label->size());
        m_drawingText = true;
        m_label->render(&m_text, QPoint(), QRegion(), QWidget::RenderFlags());
        m_drawingText = false;
    }

    QWidget *m_strip;
    QLabel *m_label;
    QPixmap m_background;
    QPixmap m_text;
    QString m_textOf;
    bool m_drawingText = false;
    bool m_picturePending = false;
};

// Stops the bot and waits until its switch has come to rest; false when the window went away or the
// program began to end meanwhile.
bool StopBotForUserChange(MainWindowParts &window)
{
    const QPointer<QWidget> alive(&window.widget());
    window.botTimer()->stop();
    window.pingTimer()->stop();
    const auto stopped
        = [&alive, &window] { return alive && window.form().按钮_挂机->text() == QStringLiteral("开始挂机"); };
    const MainWindowHooks &hooks = main_window_hooks();
    if (!stopped() && hooks.toggleBot)
        hooks.toggleBot();
    // Without the switch nothing could bring the button back, so there is nothing to wait for.
    while (hooks.toggleBot && alive && !(stopped() && bot_switch_idle())) {
        if (Common::work_session_ended())
            return false;
        Common::DelayMicroseconds(2 * kSecond);
    }
    // A close confirmed meanwhile ends the session (and the program); it must not be followed by a login.
    return alive && !window.closed() && !Common::work_session_ended();
}

void ChangeUser(MainWindowParts &window)
{
    // A second click while the first one waits for the bot would open a second login window.
    static QPointer<QWidget> changing;
    if (changing == &window.widget() || window.closed())
        return;
    if (!Common::message_box_yes("是否进行切换用户?"))
        return;
    changing = &window.widget();
    const bool stopped = StopBotForUserChange(window);
    changing = nullptr;
    if (!stopped)
        return;
    // The login window opens once the old window is really gone: a sign-in while the old window's
    // start-up or an automation pass is still unwinding would otherwise run the new start-up
    // underneath the old one, which would then go on with the new account's session.
    QObject::connect(&window.widget(), &QObject::destroyed, qApp, [] {
        // Once the old session's work has unwound as well, wherever the window went from.
        Common::begin_next_session_then(qApp, [] {
            if (Common::program_ending())
                return;
            auto *login = new LoginWindow;
            login->setAttribute(Qt::WA_DeleteOnClose);
            login->show();
        });
    });
    window.Destroy();
}

void ToggleSidePanel(MainWindowParts &window)
{
    // The panel's features need the game data, which are there once the start-up has started Ping.
    if (!window.pingTimer()->isActive())
        return;
    Ui::MainWindow &ui = window.form();
    ui.按钮28->setText(qstr(kClosePanelCaption));
    if (ui.分组框12->isVisible()) {
        window.countdownTimer()->stop();
        ui.分组框12->hide();
    } else {
        window.countdownTimer()->start(1000);
        ui.分组框12->show();
    }
}

} // namespace

std::string maker_home_address(char query)
{
    return maker_site_address() + "/?" + query;
}

std::string maker_forum_address()
{
    return maker_site_address() + "/thread-37180-1-1.html";
}

std::string maker_mail_address()
{
    return "mailto:" + maker_contact_address();
}

void install_toolbar_handlers(MainWindowParts &window)
{
    Ui::MainWindow &ui = window.form();
    QWidget *context = &window.widget();
    QObject::connect(ui.工具条1, &QToolBar::actionTriggered, context,
        Common::session_handler([&window](QAction *action) {
            const int position = int(window.form().工具条1->actions().indexOf(action));
            if (position >= 0)
                OnToolbarClick(window, position);
        }));
    QObject::connect(window.tickerTimer(), &QTimer::timeout, context,
        Common::session_handler([&window] { OnTickerTimer(window); }));
    new TickerStrip(ui.外形框1, ui.透明标签);
    QObject::connect(window.countdownTimer(), &QTimer::timeout, context,
        Common::session_handler([&window] { OnCloseCountdownTimer(window); }));
    QObject::connect(
        ui.按钮28, &QPushButton::clicked, context, Common::session_handler([&window] { OnClosePanelClick(window); }));
    QObject::connect(ui.选择框2, &QCheckBox::clicked, ui.图片框2, &QWidget::show);

    ui.图片框2->setText(QStringLiteral("0为不限"));
    ui.图片框2->setAlignment(Qt::AlignCenter);
    ui.图片框2->setStyleSheet(QStringLiteral("background:#ffffe1;border:1px solid #888;"));
    // The right click copies the link; a context menu on top of the confirmation would only get in the way.
    ui.编辑框9->setContextMenuPolicy(Qt::NoContextMenu);

    auto *filter = new SmallHandlers(window);
    for (QObject *control : std::initializer_list<QObject *>{
             ui.选择框2, ui.编辑框1, ui.图片框2, ui.标签14, ui.标签18, ui.标签13, ui.最大化, ui.编辑框9})
        control->installEventFilter(filter);
    for (QLabel *link : {ui.标签14, ui.标签18, ui.标签13, ui.最大化})
        link->setCursor(Qt::PointingHandCursor);
}

void OnToolbarClick(MainWindowParts &window, int position)
{
    Ui::MainWindow &ui = window.form();
    if (Common::tag_text(ui.按钮3) != "OK" && ui.选择夹1->currentIndex() == kSettingsPage) {
        if (!Common::message_box_yes("是否取消本次修改?"))
            return;
        Common::set_tag_text(ui.按钮3, "OK");
    }
    const int button = position / 2;
    switch (button) {
    case 0:
        ChangeUser(window);
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        ui.选择夹1->setCurrentIndex(button - 1);
        break;
    case 5:
        Common::OpenUrl(maker_home_address('l'));
        break;
    case 6:
        ui.选择夹1->setCurrentIndex(7);
        break;
    case 7:
        ToggleSidePanel(window);
        break;
    case 8:
        ui.选择夹1->setCurrentIndex(10);
        break;
    default:
        break;
    }
}

void OnTickerTimer(MainWindowParts &window)
{
    QLabel *label = window.form().透明标签;
    int top = label->y();
    if (top == 0) {
        if (++g_ticker_pause >= kTickerRestTicks) {
            g_ticker_pause = 0;
            top = -1;
        }
    } else if (top < -kTickerTop) {
        top = kTickerTop;
        // The lines may have been replaced by fewer since the index was set; it wraps rather than
        // reading past the end.
        const int count = int(g_ticker_lines.size());
        g_ticker_index = g_ticker_index >= count ? 1 : g_ticker_index + 1;
        label->setText(count > 0 ? qstr(g_ticker_lines[std::size_t(g_ticker_index - 1)]) : QString());
    } else {
        --top;
    }
    label->move(label->x(), top);
}

void OnCloseCountdownTimer(MainWindowParts &window)
{
    Ui::MainWindow &ui = window.form();
    const QString caption = ui.按钮28->text();
    if (caption == qstr(kClosePanelCaption))
        g_close_countdown = 20;
    if (g_close_countdown == 0 && caption == QStringLiteral("关闭 [0]")) {
        ui.分组框12->hide();
        window.countdownTimer()->stop();
        return;
    }
    --g_close_countdown;
    ui.按钮28->setText(qstr("关闭 [" + Common::to_text(g_close_countdown) + "]"));
}

void OnClosePanelClick(MainWindowParts &window)
{
    window.form().分组框12->hide();
    window.countdownTimer()->stop();
}

void OnMaximizeLabelClick(MainWindowParts &window)
{
    Ui::MainWindow &ui = window.form();
    if (ui.最大化->text() == QStringLiteral("最大化")) {
        ui.最大化->setText(QStringLiteral("最小化"));
        ui.分组框2->raise();
        ui.最大化->raise();
        ui.分组框2->setGeometry(6, 23, 754, 500);
        ui.列表框1->setGeometry(6, 13, 740, 480);
        ui.最大化->move(712, 20);
    } else {
        ui.最大化->setText(QStringLiteral("最大化"));
        ui.分组框2->lower();
        ui.最大化->raise();
        ui.选择夹1->lower();
        ui.分组框2->setGeometry(7, 385, 746, 137);
        ui.列表框1->setGeometry(6, 13, 740, 116);
        ui.最大化->move(712, 382);
    }
}

void OnInviteLinkRightClick(MainWindowParts &window)
{
    const QString link = window.form().编辑框9->text();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (link.isEmpty() || !clipboard || link == clipboard->text())
        return;
    clipboard->setText(link);
    Common::message_box("复制成功!", Common::MessageBoxKind::OkTopMost);
}

} // namespace Session
