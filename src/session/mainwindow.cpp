#include "session/mainwindow.h"

#include <mutex>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include "common/delay.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "common/ui/webguard.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/playerdata.h"
#include "session/popup.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/toolbar.h"
#include "session/tray.h"
#include "ui_mainwindow.h"

namespace Session {

std::vector<std::string> g_ticker_lines(4);
int g_ticker_index = 0;
Common::ListViewHelper g_friend_list_view;
bool g_toggle_done = false;
bool g_toggle_started = false;

namespace {

std::mutex g_versionMutex;
std::string g_versionText;
MainWindowHooks g_hooks {{}, RemoveTrayIcon, LoadPopupWindow, {}};
std::vector<std::function<void(MainWindow &)>> g_installers;

constexpr std::string_view kBotStopped = "开始挂机";
constexpr int kSecond = 1000000;

// The browsers' pages on the maker's site, enciphered; the key's first piece is g_key_piece.
constexpr std::string_view kPages[] = {
    "JQB7hmB2eqnxnZuqkLiZ",
    "WxtZo7FqrqJAJmuqn7nq",
    "B6rmpqJZWqY7iTpTi6iqeZBZkm",
    "Wxl7pqJZn7WLtAlgi6iqeZkLiZ",
    "iTl7pqJZBZt2ngkQnxnZl2WqiZ",
    "WxuZr7nmi2JZtAuQJAnZFmkLYL",
    "ngp7P2r7BqdZlLi6JmDLi2km",
};
// The key goes on with these letters and digits, each once, after the piece.
constexpr std::string_view kPageKeyOrder = "q7LmZ2aTf9KcXw1RbN5yHs0GvEj3PdU8oMhA4iBtJ6nWgYkCelpruxzDFIOQSV";

std::string page_key()
{
    std::string key = g_key_piece.empty() ? key_setting(KeySetting::KeyPiece) : g_key_piece;
    const std::string piece = key;
    for (const char ch : kPageKeyOrder) {
        if (piece.find(ch) == std::string::npos)
            key += ch;
    }
    return key;
}

using Common::qstr;

void point_browser(QWebEngineView *browser, int page)
{
    browser->setUrl(QUrl(qstr(maker_page_address(page))));
}

// QStatusBar repaints itself whole at every layout request, and a label whose text changes asks for
// one even when nothing in the bar moves, as the clock's does every second. A request is answered
// here first: when laying the bar out again moves nothing, it goes no further, and only the label
// that changed repaints.
class StatusBarLayoutFilter final : public QObject
{
public:
    explicit StatusBarLayoutFilter(QStatusBar *bar)
        : QObject(bar)
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QStatusBar *>(watched);
        if (event->type() != QEvent::LayoutRequest || !bar || !bar->layout())
            return false;
        const std::vector<QRect> before = geometries(*bar);
        bar->layout()->activate();
        return geometries(*bar) == before;
    }

private:
    static std::vector<QRect> geometries(const QWidget &bar)
    {
        std::vector<QRect> rects {bar.geometry()};
        for (const QObject *child : bar.children()) {
            if (const auto *widget = qobject_cast<const QWidget *>(child))
                rects.push_back(widget->geometry());
        }
        return rects;
    }
};

} // namespace

std::string version_text()
{
    std::lock_guard lock(g_versionMutex);
    return g_versionText;
}

void set_version_text(std::string text)
{
    std::lock_guard lock(g_versionMutex);
    g_versionText = std::move(text);
}

bool bot_switch_idle()
{
    return g_toggle_done || !g_toggle_started;
}

void set_main_window_hooks(MainWindowHooks hooks)
{
    g_hooks = std::move(hooks);
}

const MainWindowHooks &main_window_hooks()
{
    return g_hooks;
}

void add_main_window_installer(std::function<void(MainWindow &)> installer)
{
    g_installers.push_back(std::move(installer));
}

std::string maker_site_address()
{
    return Common::server_base(Common::Role::Maker);
}

std::string maker_contact_address()
{
    return Common::program_setting("contact_mail", "bug@kovrel.invalid");
}

std::string maker_page_address(int browser)
{
    if (browser < 1 || browser > int(std::size(kPages)))
        return {};
    return maker_site_address() + Common::DecipherText(kPages[browser - 1], page_key(), true);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    Common::guard_web_views(this);
    move(50, 50);
    Common::fix_window_size(this, size());
    Common::set_dialog_owner(this);

    const auto makeTimer = [this](const char *name) {
        auto *timer = new QTimer(this);
        timer->setObjectName(QString::fromUtf8(name));
        return timer;
    };
    m_botTimer = makeTimer("时钟_挂机");
    m_pingTimer = makeTimer("Ping");
    m_detailTimer = makeTimer("时钟1");
    m_tickerTimer = makeTimer("时钟2");
    m_countdownTimer = makeTimer("时钟3");
    m_tickerTimer->start(100);

    const char *const parts[kStatusPartCount] = {
        " 服务器：",
        "01-01 08:08:08",
        "当前操作：",
        "等待操作",
        "论坛账号：-",
        "运行时间：",
        "00:00:00",
    };
    for (int i = 0; i < kStatusPartCount; ++i) {
        auto *part = new QLabel(QString::fromUtf8(parts[i]), ui->状态条1);
        part->setObjectName(QStringLiteral("状态条1_%1").arg(i));
        // The parts show names from the servers: as characters, never as markup.
        part->setTextFormat(Qt::PlainText);
        ui->状态条1->addWidget(part, i % 2 == 1 ? 1 : 0);
        m_statusParts.push_back(part);
    }
    new StatusBarLayoutFilter(ui->状态条1);

    ui->标签13->setText(qstr(maker_contact_address()));
    ui->标签14->setText(qstr(maker_site_address()));
    Common::set_log_list(ui->列表框1);

    PlayerDataView view;
    view.编辑框_金钱 = ui->编辑框_金钱;
    view.编辑框_等级 = ui->编辑框_等级;
    view.编辑框_经验 = ui->编辑框_经验;
    view.qz_vip_icon_xl = ui->qz_vip_icon_xl;
    set_player_data_view(view);
    EntryView entry;
    // The entry may outlive this window (a change of user), so it holds the controls weakly.
    entry.showServer = [label = QPointer<QLabel>(ui->当前状态)](bool secondServer) {
        if (label)
            label->setPixmap(QPixmap(
                secondServer ? QStringLiteral(":/session/server2.png") : QStringLiteral(":/session/server1.png")));
    };
    entry.showInviteLink = [box = QPointer<QLineEdit>(ui->编辑框9)](const std::string &link) {
        if (box)
            box->setText(qstr(link));
    };
    set_entry_view(std::move(entry));

    connect(ui->按钮3, &QPushButton::clicked, this, Common::session_handler([this] { OnSaveSettingsClick(*ui); }));
    connect(ui->选择框17, &QCheckBox::clicked, this, Common::session_handler([this] { OnSafeModeCheckClick(*ui); }));
    connect(ui->选择框23, &QCheckBox::clicked, this, Common::session_handler([this] { OnAddOilCheckClick(*ui); }));
    install_toolbar_handlers(*this);
    install_tray_handlers(*this);
    for (const auto &install : g_installers)
        install(*this);
}

MainWindow::~MainWindow() = default;

MainWindow *MainWindow::Load(QWidget *opener)
{
    auto *window = new MainWindow;
    window->m_opener = opener;
    window->OnMainWindowCreated();
    window->m_ownsItself = true;
    // Deleting the window during its own created handler would pull it from under the handler, so a
    // close confirmed meanwhile only hides it; it goes away here instead.
    if (window->isVisible())
        window->setAttribute(Qt::WA_DeleteOnClose);
    else
        window->deleteLater();
    return window;
}

void MainWindow::Destroy()
{
    m_closed = true;
    hide();
    // During the created handler Load still holds the window and removes it once the handler returns;
    // its session ends here all the same, or the start-up would wait for what the session waits for.
    std::function<void()> remove;
    if (m_ownsItself)
        remove = [this] { deleteLater(); };
    // A pass or a start-up waiting beneath this call still works on the old session; what follows the
    // window's end (the next login) must not start under it.
    Common::end_session_then(this, std::move(remove));
}

QLabel *MainWindow::statusPart(int index) const
{
    return index >= 0 && index < int(m_statusParts.size()) ? m_statusParts[std::size_t(index)] : nullptr;
}

void MainWindow::setStatusText(int index, std::string_view text)
{
    if (QLabel *part = statusPart(index))
        part->setText(qstr(text));
}

bool MainWindow::WaitSeconds(const std::function<bool()> &done)
{
    while (!done()) {
        if (Common::work_session_ended())
            return false;
        Common::DelayMicroseconds(kSecond);
    }
    return true;
}

void MainWindow::OnMainWindowCreated()
{
    const Common::SessionWork startUp;
    point_browser(ui->超文本浏览框7, 7);

    if (g_hooks.loadPopup)
        g_hooks.loadPopup();
    if (m_opener) {
        m_opener->activateWindow();
        m_opener->setFocus();
    }

    Common::random_seed(999);

    point_browser(ui->超文本浏览框1, 1);
    Common::do_events();
    point_browser(ui->超文本浏览框2, 2);
    Common::do_events();

    g_ticker_lines = Common::text_split("发车的获得EXP是根据乘客而定|如果出现卡死请等待几秒钟|当前软件版本V"
            + version_text() + "|软件为学习所用|请下载后24小时内删除|造成任何其他负面影响的|与作者无关",
        "|");
    ui->透明标签->setText(qstr(g_ticker_lines.front()));
    g_ticker_index = 1;

    setWindowTitle(qstr("Kovrel辅助 v" + version_text() + " beta 交流网站 " + maker_site_address()));

    Common::set_tag_text(this, setting_flag(account_setting("进行线路", "1")) ? "真" : "假");

    // A window opened before (the user was switched) keeps its own list; this one gets a new one.
    g_friend_list_view = Common::ListViewHelper();
    g_friend_list_view.Create(ui->图片框3, 0, 0, ui->图片框3->width(), ui->图片框3->height());
    g_friend_list_view.FullRowSelect(true);
    point_browser(ui->超文本浏览框3, 3);
    Common::do_events();
    g_friend_list_view.GridLines(true);
    point_browser(ui->超文本浏览框4, 4);
    Common::do_events();
    g_friend_list_view.SetFillHandler(FriendListCellTextEntry);
    g_friend_list_view.InsertColumn(-1, "序号", 50);
    g_friend_list_view.InsertColumn(-1, "名称", 160);
    g_friend_list_view.InsertColumn(-1, "等级", 50);
    g_friend_list_view.InsertColumn(-1, "经验", 50);
    g_friend_list_view.InsertColumn(-1, "Vip", 50);
    point_browser(ui->超文本浏览框5, 5);
    Common::do_events();
    Common::DelayMicroseconds(kSecond);
    g_friend_list_view.InsertColumn(-1, "Vip等级", 60);

    setFixedSize(765, 597);

    point_browser(ui->超文本浏览框6, 6);
    Common::do_events();

    ui->分组框2->setGeometry(7, 385, 746, 137);

    // The first-run prompt may open the page for a save: it must show what is saved, not the form's
    // defaults, or the save would write those over the account's settings.
    ReadSettingsPage(*ui);

    if (setting_flag(account_setting("首次", "1"))
        && Common::message_box_yes("首次登录 是否进行软件设置?\r\n按否 将使用默认设置!")) {
        if (!m_closed)
            show();
        write_account_setting("首次", "0");
        ui->选择夹1->setCurrentIndex(2);
        WaitSeconds([this] { return Common::tag_text(ui->按钮3) == "OK"; });
        ui->选择夹1->setCurrentIndex(0);
        Common::do_events();
    }

    Common::AppendLog("系统：郑重申明:本程序为免费测试使用，请下载后24小时内删除,任何造成其他负面影响的与本程序无关！");
    Common::AppendLog("系统：欢迎使用《Kovrel辅助程序》交流网站 " + maker_site_address() + "  当前版本: V6.9   ");
    Common::AppendLog("系统：广告及BUG请E_mail:" + maker_contact_address() + " ");

    WaitSeconds([this] { return !ui->超文本浏览框2->url().isEmpty(); });
    {
        std::lock_guard lock(session_mutex());
        g_session.openid.clear();
        g_session.openkey.clear();
    }
    WaitSeconds([this] { return !ui->超文本浏览框1->url().isEmpty(); });

    ui->协议->setText(qstr(default_game_header_text()));
    set_game_header_text(ui->协议->text().toStdString());

    // A close confirmed during the waits above ended the session: the window stays closed.
    if (Common::work_session_ended())
        return;
    show();
    Common::do_events();
    StartGameSession();
}

void MainWindow::StartGameSession()
{
    if (g_hooks.startUp) {
        g_hooks.startUp(*this);
        return;
    }
    EnterGame();
    if (Common::work_session_ended())
        return;
    UpdateIntervals(*ui);
    LoadGameDefinitions(ui->组合框_列车);
    RefreshPlayerData();
}

bool MainWindow::OnMainWindowClose()
{
    if (!Common::message_box_yes("是否退出软件?"))
        return false;
    hide();
    m_botTimer->stop();
    m_pingTimer->stop();
    const auto botStopped = [this] { return ui->按钮_挂机->text() == qstr(kBotStopped); };
    if (!botStopped() && g_hooks.toggleBot)
        g_hooks.toggleBot();
    // The account is not played any more: whatever its session still waits for (a repair, a pause, a
    // reply) ends now, also while a popup left open keeps the program running.
    Common::end_session_then(nullptr, {});
    // Without the switch nothing could bring the button back, so there is nothing to wait for; the
    // switch sets the button at once, so the session's end leaves nothing to wait for either.
    while (g_hooks.toggleBot && !(botStopped() && bot_switch_idle()) && !Common::work_session_ended())
        Common::DelayMicroseconds(2 * kSecond);
    if (g_hooks.removeTrayIcon)
        g_hooks.removeTrayIcon();
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A second close while the first one waits for the bot changes nothing.
    if (m_closeQueryRunning) {
        event->ignore();
        return;
    }
    m_closeQueryRunning = true;
    const bool close = OnMainWindowClose();
    m_closeQueryRunning = false;
    m_closed = close;
    event->setAccepted(close);
}

} // namespace Session
