// The main window as a user meets it: its form, the created handler against the stand-in servers
// (first-run prompt, log lines, title, ticker, header text, friends columns, the start-up), the close
// query, and the settings page with its file.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "common/ending.h"
#include "common/ini.h"
#include "common/servers.h"
#include "common/ui/language.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "support/heartbeat.h"
#include "support/realboxes.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const char *const kQq = "20001";
const char *const kFirstRunPrompt = "首次登录 是否进行软件设置?\r\n按否 将使用默认设置!";
const char *const kQuitPrompt = "是否退出软件?";

using Common::qstr;
using Testing::expect_child;

// Log messages oldest first, without their time stamps.
std::vector<std::string> logMessages(const QListWidget *list)
{
    std::vector<std::string> messages;
    // The list holds the newest line at the top, so walking it from the last row up gives the
    // order in which the lines were written.
    for (int i = list->count() - 1; i >= 0; --i) {
        const std::string line = list->item(i)->text().toStdString();
        // The stamp is taken to be exactly 15 bytes. The length check comes first because
        // substr(15) throws on a shorter text; a line of 15 bytes or fewer is kept whole.
        messages.push_back(line.size() > 15 ? line.substr(15) : line);
    }
    return messages;
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::Account &account = m_servers.world().accounts[kQq];
            account.password = "p1";
            account.gtk = "1784306235";
            account.openid = "8C2B1D0E4F5A69788C2B1D0E4F5A6978";
            account.openkey = "AB12CD34EF56AB12CD34EF56AB12CD34";
            account.pfkey = "f3e2d1c0b9a89786";
            account.uid = "3210987";
            account.token = "3210987%7C1700000000%7Cb5c6d7%7cx";
            account.inviteTime = "1700000123";
            account.inviteKey = "9f8e7d6c";
            // The subscript by itself is the point: it creates a default player entry for the
            // account, so the game entry finds a player.
            m_servers.world().players.byQq[kQq];
        }
        g_ini_path = m_home.iniPath();
        // The session is emptied first and then given just what a login provides. The openid stays
        // empty, so a test that finds one afterwards knows the game entry supplied it.
        g_session = SessionInfo();
        g_session.qq = kQq;
        g_session.g_tk = "1784306235";
        g_session.server_base = m_servers.base("game_1");
        Common::MessageBoxScript::begin(); // no answer left over from another test
        Common::set_program_ending(false);
        set_main_window_hooks({});
        set_house_id_lookup({});
        // A close during start-up sees both flags clear. Tests about a switch that has already run
        // set them themselves.
        g_toggle_done = false;
        g_toggle_started = false;
    }

    void TearDown() override
    {
        // A window may already have deleted itself, as after a close during the preparation. Its
        // QPointer is then null, and deleting null does nothing.
        for (const QPointer<MainWindow> &window : m_windows)
            delete window.data();
        set_main_window_hooks({});
        set_house_id_lookup({});
        // Constructing a window makes its list box the program's log list, so the registration is
        // dropped once the windows are gone.
        Common::set_log_list(nullptr);
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
    }

    // The fallback tells a key that was never written from one saved with an empty value: the
    // first reads as "<missing>", the second as "".
    std::string setting(const char *key, const char *fallback = "<missing>") const
    {
        return Common::ini_read(m_home.iniPath(), kQq, key, fallback);
    }

    // Loads the window as the login does. While its created handler waits on the settings page (the
    // first-run prompt answered Yes), the action runs once: the user's answer to that wait.
    MainWindow *loadWindow(const std::function<void(MainWindow *)> &onSettingsPage = {})
    {
        // Load() does not return while the created handler waits on the settings page, so the
        // answer has to come from inside that wait. The timer fires because the wait handles
        // events; every 200 ms it looks for a visible main window whose current page is number 2,
        // the settings page.
        QTimer watcher;
        watcher.setInterval(200);
        QObject::connect(&watcher, &QTimer::timeout, [&watcher, &onSettingsPage] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *window = qobject_cast<MainWindow *>(top);
                if (!window || !window->isVisible()
                    || window->findChild<QTabWidget *>(qstr("选择夹1"))->currentIndex() != 2)
                    continue;
                // Stopped before the action runs, because saving or closing can handle events
                // itself, and another tick would then run the action a second time.
                watcher.stop();
                onSettingsPage(window);
                return;
            }
        });
        // Without an action the timer stays off, since calling an empty std::function would throw.
        // Such a test must keep the handler from waiting on the settings page, with 首次=0 in the
        // file or a No queued for the prompt.
        if (onSettingsPage)
            watcher.start();
        MainWindow *window = MainWindow::Load();
        // Kept as a QPointer so that TearDown deletes the windows still alive and passes over
        // those already gone.
        m_windows.emplace_back(window);
        return window;
    }

    static void clickSave(MainWindow *window)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(qstr("按钮3")), Qt::LeftButton);
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::vector<QPointer<MainWindow>> m_windows;
};

TEST_F(MainWindowTest, FormHasTheControlsWhereTheyBelong)
{
    // Constructed without Load(), so this is the form before the created handler touches it. The
    // handler later resizes the window from 767x612 to 765x597 and moves the log group, as the
    // first-start test checks.
    MainWindow window;
    EXPECT_EQ(window.size(), QSize(767, 612));
    EXPECT_EQ(window.pos(), QPoint(50, 50));

    auto *tabs = expect_child<QTabWidget>(&window, "选择夹1");
    const char *const pages[] = {"软件界面", "好友列表", "软件设置", "帮助说明", "连续登录", "官方网站", "线路管理",
        "乘客图谱", "图谱查询", "猜灯谜", "Vantor系列", "环球之旅", "挖宝系统"};
    ASSERT_EQ(tabs->count(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(tabs->tabText(i), qstr(pages[i])) << i;
    EXPECT_EQ(tabs->currentIndex(), 0);

    // A separator after each of the nine buttons, so half an action's position is its button number.
    auto *toolbar = expect_child<QToolBar>(&window, "工具条1");
    const QList<QAction *> items = toolbar->actions();
    const char *const tools[] = {
        "更改用户", "软件界面", "好友列表", "软件设置", "帮助说明", "官方网站", "列车图谱", "功能助手", "Vantor系列"};
    // Nine buttons with a separator each make 18 actions. Button i is action 2 * i and its
    // separator the one after: 软件设置 is button 3, so action 6, with its separator at 7.
    ASSERT_EQ(items.size(), 18);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(items[2 * i]->text(), qstr(tools[i])) << i;
        EXPECT_TRUE(items[2 * i + 1]->isSeparator()) << i;
    }

    struct Control
    {
        const char *name;
        const char *parent; // the page or group it sits in
        QRect place;
        const char *caption; // nullptr: not checked
        bool visible;
    };
    // Places are relative to the parent named in the second column, so moving a group leaves the
    // rows of its children as they are, while moving a control to another parent changes both
    // columns.
    const Control controls[] = {
        {"分组框_火车", "软件界面页", {272, 0, 265, 160}, "火车", true},
        {"超级列表框_火车", "分组框_火车", {4, 18, 257, 138}, nullptr, true},
        {"按钮9", "分组框_火车", {4, 18, 20, 20}, nullptr, false},
        {"分组框4", "软件界面页", {2, 162, 150, 132}, "统计", true},
        {"分组框1", "软件界面页", {154, 162, 383, 132}, "游戏信息", true},
        {"编辑框_待发", "分组框1", {286, 86, 86, 22}, nullptr, true},
        {"按钮_挂机", "软件界面页", {2, 298, 100, 28}, "开始挂机", true},
        {"按钮_线路管理", "软件界面页", {320, 298, 100, 28}, "线路管理", true},
        {"协议", "软件界面页", {426, 304, 70, 16}, "", false},
        {"qz_vip_icon_xl", "软件界面页", {500, 298, 36, 28}, nullptr, false},
        {"标签1", "好友列表页", {4, 4, 200, 16}, "好友数量:0", true},
        {"图片框3", "好友列表页", {2, 26, 535, 280}, nullptr, true},
        {"按钮_刷新好友", "好友列表页", {480, 0, 56, 22}, "刷新", true},
        {"分组框3", "软件设置页", {2, 0, 265, 112}, "时间设置", true},
        {"编辑框_发送间隔", "分组框3", {180, 18, 78, 20}, nullptr, true},
        {"选择框4", "分组框3", {6, 86, 170, 18}, "强制刷新信息(分钟):", true},
        {"分组框5", "软件设置页", {2, 114, 265, 180}, "优先上车房屋选择", true},
        {"按钮6", "分组框5", {180, 76, 78, 22}, "清空列表", true},
        {"分组框6", "软件设置页", {270, 0, 267, 172}, "功能区", true},
        {"选择框2", "分组框6", {6, 38, 140, 18}, "自动发送火车  数量:", true},
        {"图片框2", "分组框6", {204, 32, 58, 26}, nullptr, false},
        {"选择框7", "分组框6", {6, 118, 250, 18}, "优化乘客", true},
        {"分组框7", "软件设置页", {270, 174, 267, 64}, "自动升级", true},
        {"选择框22", "分组框7", {90, 42, 170, 18}, "带\"新\"字的不升级", true},
        {"分组框8", "软件设置页", {270, 240, 267, 56}, "图谱设置", true},
        {"选择框21", "分组框8", {134, 36, 125, 18}, "图谱(动画总动员)", true},
        {"按钮3", "软件设置页", {2, 298, 535, 28}, "保存", true},
        {"超文本浏览框1", "帮助说明页", {2, 2, 535, 300}, nullptr, true},
        {"按钮_奖励_9", "连续登录页", {248, 108, 116, 30}, nullptr, true},
        {"超文本浏览框6", "官方网站页", {271, 165, 266, 160}, nullptr, true},
        {"选择夹3", "线路管理页", {2, 2, 535, 306}, nullptr, true},
        {"选择列表框_好友1", "好友页", {2, 2, 180, 250}, nullptr, true},
        {"超级列表框_详细列车2", "线路页", {192, 2, 334, 250}, nullptr, true},
        {"选择框13", "线路页", {2, 4, 188, 18}, "删除超过      天未发车的线路", true},
        {"列表框_动画总动员", "乘客图谱页", {404, 20, 130, 272}, nullptr, true},
        {"按钮16", "乘客图谱页", {136, 296, 130, 28}, "图片查询", true},
        {"标签_Lodaing", "图谱查询页", {342, 6, 80, 16}, "Lodaing", false},
        {"分组框11", "猜灯谜页", {338, 0, 199, 134}, "功能区", true},
        {"超文本浏览框7", "Vantor系列页", {2, 2, 535, 322}, nullptr, true},
        {"选择框23", "环球之旅页", {2, 26, 300, 18}, "以后登录账户都自动为 该号 加油!", true},
        {"分组框13", "环球之旅页", {2, 92, 535, 84}, "领取奖励", true},
        {"分组框14", "挖宝系统页", {2, 58, 535, 80}, "奖品抽奖", true},
        {"按钮45", "分组框14", {358, 22, 170, 50}, "-", true},
        {"超文本浏览框2", "centralwidget", {557, 4, 201, 298}, nullptr, true},
        {"分组框12", "centralwidget", {557, 4, 201, 356}, nullptr, false},
        {"按钮28", "分组框12", {6, 320, 188, 28}, "关闭 [20]", true},
        {"透明标签", "外形框1", {0, 0, 193, 28}, nullptr, true},
        {"选择框17", "centralwidget", {7, 364, 290, 18}, "安全模式 (发送列车速度慢 能使用收集图谱功能)", true},
        {"标签69", "centralwidget", {300, 365, 104, 16}, "发现BUG请发邮件：", true},
        {"分组框2", "centralwidget", {7, 392, 746, 130}, "日志", true},
        {"按钮2", "分组框2", {110, 18, 40, 20}, nullptr, false},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *widget = expect_child<QWidget>(&window, c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), qstr(c.parent));
        EXPECT_EQ(widget->geometry(), c.place);
        // The window is never shown here, so isVisible() would be false for every control.
        // isVisibleTo() the parent tells whether the control itself was hidden.
        EXPECT_EQ(widget->isVisibleTo(widget->parentWidget()), c.visible);
        if (!c.caption)
            continue;
        // Stays empty for a control that is not a group box, a button or a label, so rows for
        // other kinds carry nullptr. Check boxes and push buttons both go through QAbstractButton.
        QString caption;
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            caption = group->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            caption = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            caption = label->text();
        EXPECT_EQ(caption, qstr(c.caption));
    }

    EXPECT_TRUE(expect_child<QCheckBox>(&window, "选择框7")->isChecked());
    EXPECT_TRUE(expect_child<QCheckBox>(&window, "选择框13")->isChecked());
    EXPECT_TRUE(expect_child<QLineEdit>(&window, "编辑框_名字")->isReadOnly());
    EXPECT_EQ(Common::log_list(), expect_child<QListWidget>(&window, "列表框1"));

    const char *const parts[]
        = {" 服务器：", "01-01 08:08:08", "当前操作：", "等待操作", "论坛账号：-", "运行时间：", "00:00:00"};
    // The loop runs to kStatusPartCount, so the table above needs one text for each part. The
    // valid indices are 0 to 6, and 7, the first one past them, must give null.
    for (int i = 0; i < kStatusPartCount; ++i)
        EXPECT_EQ(window.statusPart(i)->text(), qstr(parts[i])) << i;
    EXPECT_EQ(window.statusPart(7), nullptr);

    // After construction the ticker is running while the bot, ping, countdown and 时钟1 timers wait.
    // Tests that need the bot or ping timer active start it themselves.
    EXPECT_FALSE(window.botTimer()->isActive());
    EXPECT_FALSE(window.pingTimer()->isActive());
    EXPECT_FALSE(window.countdownTimer()->isActive());
    EXPECT_TRUE(window.tickerTimer()->isActive());
    EXPECT_EQ(window.tickerTimer()->interval(), 100);
    EXPECT_EQ(expect_child<QTimer>(&window, "时钟_挂机"), window.botTimer());
    EXPECT_EQ(expect_child<QTimer>(&window, "Ping"), window.pingTimer());
    EXPECT_FALSE(expect_child<QTimer>(&window, "时钟1")->isActive());
}

// The report lists show what the program holds, and route actions send what they show: none of them
// takes typing, and a click selects a whole row.
TEST_F(MainWindowTest, ReportListsAreReadOnlyWithWholeRows)
{
    MainWindow window;
    const char *const lists[] = {"超级列表框_建筑", "超级列表框_火车", "超级列表框_详细列车1", "超级列表框_详细列车2",
        "超级列表框_图谱查询_乘客列表", "超级列表框_建筑物"};
    for (const char *name : lists) {
        auto *list = expect_child<QTableView>(&window, name);
        EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers) << name;
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows) << name;
    }
    // No other table on the window slips through.
    for (const QTableView *list : window.findChildren<QTableView *>()) {
        EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers) << list->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, BrowserPagesAreOnTheMakersSite)
{
    const std::string site = m_servers.base("maker");
    EXPECT_EQ(maker_site_address(), site);
    EXPECT_EQ(maker_page_address(1), site + "/help.html");
    EXPECT_EQ(maker_page_address(2), site + "/news.html");
    EXPECT_EQ(maker_page_address(6), site + "/promo/4.html");
    EXPECT_EQ(maker_page_address(7), site + "/series.html");
    // Pages are numbered from 1 to 7. The numbers just outside, 0 and 8, give an empty text and
    // not an address.
    EXPECT_EQ(maker_page_address(0), "");
    EXPECT_EQ(maker_page_address(8), "");
}

TEST_F(MainWindowTest, FirstStartAsksForSettingsAndStartsTheGame)
{
    // Has to be set before the window is loaded, because the title, the ticker and the welcome
    // notice are made from it during the load.
    set_version_text("6.9");
    int pageWhileWaiting = -1;
    // No answer is queued, yet the settings page opens: an unqueued question counts as Yes here.
    // The action then saves the page, which ends the handler's wait.
    MainWindow *window = loadWindow([&pageWhileWaiting](MainWindow *shown) {
        pageWhileWaiting = shown->findChild<QTabWidget *>(qstr("选择夹1"))->currentIndex();
        clickSave(shown);
    });

    EXPECT_EQ(Common::MessageBoxScript::shown(), (std::vector<std::string> {kFirstRunPrompt, "保存成功!"}));
    EXPECT_EQ(pageWhileWaiting, 2);
    EXPECT_EQ(expect_child<QTabWidget>(window, "选择夹1")->currentIndex(), 0);
    EXPECT_EQ(setting("首次"), "0");
    EXPECT_EQ(setting("Time"), "2"); // the save wrote the defaults the page was read with

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(765, 597));
    EXPECT_EQ(expect_child<QGroupBox>(window, "分组框2")->geometry(), QRect(7, 385, 746, 137));
    const std::string site = m_servers.base("maker");
    EXPECT_EQ(window->windowTitle().toStdString(), "Kovrel辅助 v6.9 beta 交流网站 " + site);
    // The window's tag keeps the answer to the first-run prompt: 真 after Yes, 假 after No.
    EXPECT_EQ(Common::tag_text(window), "真");

    EXPECT_EQ(g_ticker_lines.size(), 7u);
    EXPECT_EQ(g_ticker_lines[2], "当前软件版本V6.9");
    EXPECT_EQ(g_ticker_index, 1);
    EXPECT_EQ(expect_child<QLabel>(window, "透明标签")->text(), qstr("发车的获得EXP是根据乘客而定"));

    // The text is a complete header line, closing CRLF included. The hidden label 协议 and
    // game_header_text() must hold the same one.
    const std::string header = "Referer: " + m_servers.base("game_static")
        + "/app16641/train/Loading_0823.swf?v=12.288/[[DYNAMIC]]/1/[[DYNAMIC]]/2\r\n";
    EXPECT_EQ(expect_child<QLabel>(window, "协议")->text().toStdString(), header);
    EXPECT_EQ(game_header_text(), header);

    // This table is not part of the form: the created handler builds it inside 图片框3, so it can be
    // looked at only after a load.
    QTableView *friends = g_friend_list_view.GetHwnd();
    ASSERT_NE(friends, nullptr);
    EXPECT_EQ(friends->parentWidget(), expect_child<QWidget>(window, "图片框3"));
    const char *const titles[] = {"序号", "名称", "等级", "经验", "Vip", "Vip等级"};
    const int widths[] = {50, 160, 50, 50, 50, 60};
    ASSERT_EQ(g_friend_list_view.ColumnCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(friends->model()->headerData(i, Qt::Horizontal).toString(), qstr(titles[i])) << i;
        EXPECT_EQ(friends->horizontalHeader()->sectionSize(i), widths[i]) << i;
    }

    // The three notices come before the start-up's own lines.
    const std::vector<std::string> log = logMessages(expect_child<QListWidget>(window, "列表框1"));
    // Only a lower bound, because the start-up adds lines of its own after the three notices. The
    // assertion also keeps the indexing below within the list.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "系统：郑重申明:本程序为免费测试使用，请下载后24小时内删除,任何造成其他负面影响的与本程序无关！");
    EXPECT_EQ(log[1], "系统：欢迎使用《Kovrel辅助程序》交流网站 " + site + "  当前版本: V6.9   ");
    EXPECT_EQ(log[2], "系统：广告及BUG请E_mail:" + maker_contact_address() + " ");

    // The start-up entered the game and loaded the definitions and the player's data.
    EXPECT_GE(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 1);
    EXPECT_FALSE(g_session.openid.empty()); // cleared before the entry, which gives a new one
    EXPECT_GE(m_servers.count("game_1", "/vos/car_defs.json"), 1);
    EXPECT_GE(m_servers.count("game_1", "/traindb/MyDataList"), 1);
    // The saved defaults in the program's own units: a send interval of 2 seconds is 2,000,000
    // microseconds, and a switch interval of 30 minutes is 1800 seconds.
    EXPECT_EQ(g_intervals[0], 2000000);
    EXPECT_EQ(g_switch_interval, 1800);

    // Once answered with Yes the prompt stays away.
    Common::MessageBoxScript::clear();
    MainWindow *second = loadWindow();
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
    EXPECT_TRUE(second->isVisible());
}

// The status picture shows the game server the entry went to; the two servers have pictures of their
// own.
TEST_F(MainWindowTest, StatusPictureShowsTheServerEntered)
{
    // With 首次=0 in the file the first-run prompt stays away, so both loads run through without an
    // answer.
    m_home.writeFile("train_config.ini", std::string("[") + kQq + "]\n首次=0\n");
    struct Case
    {
        const char *role;
        const char *picture;
    };
    const Case cases[] = {{"game_1", ":/session/server1.png"}, {"game_2", ":/session/server2.png"}};
    std::vector<QImage> shown;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        // Cleared for each case, so that the request counted below comes from this load and not
        // from the one before.
        m_servers.clearRequests();
        g_session.server_base = m_servers.base(c.role);
        MainWindow *window = loadWindow();
        EXPECT_GE(m_servers.count(c.role, "/traindb/MyDataList"), 1); // entered on that server
        const QImage image = expect_child<QLabel>(window, "当前状态")->pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(16, 16));
        // QImage's comparison also looks at the pixel format, and the trip through a QPixmap may
        // have changed it. The picture from the resources is therefore converted to the label's
        // format first.
        EXPECT_EQ(image, QImage(qstr(c.picture)).convertToFormat(image.format()));
        shown.push_back(image);
    }
    EXPECT_NE(shown[0], shown[1]);
}

TEST_F(MainWindowTest, FirstStartAnsweredNoAsksAgainNextTime)
{
    set_version_text("");
    // The account has a section but no 首次 key. The prompt depends on that key, not on whether the
    // account has settings at all.
    m_home.writeFile("train_config.ini", std::string("[") + kQq + "]\n进行线路=0\n");
    Common::MessageBoxScript::queue(false);
    MainWindow *window = loadWindow();

    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kFirstRunPrompt});
    // A No writes nothing, and that is why the second load below asks again and needs an answer of
    // its own in the queue.
    EXPECT_EQ(setting("首次"), "<missing>");
    EXPECT_EQ(Common::tag_text(window), "假");
    // Without the version check's answer the title and the ticker show no version.
    EXPECT_EQ(window->windowTitle().toStdString(), "Kovrel辅助 v beta 交流网站 " + m_servers.base("maker"));
    EXPECT_EQ(g_ticker_lines[2], "当前软件版本V");

    Common::MessageBoxScript::clear();
    Common::MessageBoxScript::queue(false);
    loadWindow();
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kFirstRunPrompt});
}

// The first-run prompt comes again for an account whose settings were saved after a No: the page it
// opens shows those settings, and saving it keeps them.
TEST_F(MainWindowTest, FirstRunPromptShowsTheSavedSettings)
{
    m_home.writeFile("train_config.ini", std::string("[") + kQq + "]\nTime=5\nTime3=45\n自动接受=0\n");
    std::string sendInterval, switchInterval;
    // Starts as the opposite of the saved 0, so the check below fails if the settings page was
    // never reached.
    bool acceptFriends = true;
    loadWindow([&](MainWindow *shown) {
        sendInterval = expect_child<QLineEdit>(shown, "编辑框_发送间隔")->text().toStdString();
        switchInterval = expect_child<QLineEdit>(shown, "编辑框_切换间隔")->text().toStdString();
        acceptFriends = expect_child<QCheckBox>(shown, "选择框1")->isChecked();
        clickSave(shown);
    });

    EXPECT_EQ(Common::MessageBoxScript::shown(), (std::vector<std::string> {kFirstRunPrompt, "保存成功!"}));
    EXPECT_EQ(sendInterval, "5");
    EXPECT_EQ(switchInterval, "45");
    EXPECT_FALSE(acceptFriends);
    EXPECT_EQ(setting("Time"), "5");
    EXPECT_EQ(setting("Time3"), "45");
    EXPECT_EQ(setting("自动接受"), "0");
    EXPECT_EQ(setting("Time2"), "0"); // a key never saved gets its default
}

TEST_F(MainWindowTest, CloseDuringThePreparationEndsIt)
{
    // Answers are used in the order queued: the first opens the settings page, the second belongs
    // to the question that close() raises there.
    Common::MessageBoxScript::queue(true); // the first-run prompt
    Common::MessageBoxScript::queue(true); // "是否退出软件?"
    // A QPointer, because the window deletes itself later and the test has to notice it.
    QPointer<MainWindow> window = loadWindow([](MainWindow *shown) { shown->close(); });

    EXPECT_EQ(Common::MessageBoxScript::shown(), (std::vector<std::string> {kFirstRunPrompt, kQuitPrompt}));
    ASSERT_FALSE(window.isNull()); // deleted later, not under its own handler
    EXPECT_FALSE(window->isVisible());
    // Neither shown again nor brought into the game.
    EXPECT_EQ(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 0);
    // The deferred deletion needs the event loop. QTRY_VERIFY keeps it running until the pointer
    // is null or its timeout passes.
    QTRY_VERIFY(window.isNull());
}

// The close query. The bot switch belongs to the automation; here a stand-in switch flips the button
// back after a while, as the real one does once its pass has ended.
class MainWindowClose : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Constructed directly, so no prompt and no game entry come before the close under test.
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // Construction leaves both timers stopped. They are started by hand so that a test can see
        // whether the close stops them or leaves them running.
        m_window->botTimer()->start(1000);
        m_window->pingTimer()->start(1000);
        m_button = expect_child<QPushButton>(m_window.get(), "按钮_挂机");
    }

    void useSwitch(int stopAfterMs)
    {
        MainWindowHooks hooks;
        // Mirrors the protocol the close relies on: a switch marks itself started and not done,
        // and reports done later from the event loop. The close must therefore handle events while
        // it waits, or the single shot would never run. With m_button as its context the shot is
        // dropped if the button is destroyed first.
        hooks.toggleBot = [this, stopAfterMs] {
            ++m_toggles;
            g_toggle_started = true;
            g_toggle_done = false;
            QTimer::singleShot(stopAfterMs, m_button, [this] {
                m_button->setText(qstr("开始挂机"));
                g_toggle_done = true;
            });
        };
        hooks.removeTrayIcon = [this] { ++m_trayRemovals; };
        set_main_window_hooks(hooks);
    }

    std::unique_ptr<MainWindow> m_window;
    QPushButton *m_button = nullptr;
    int m_toggles = 0;
    int m_trayRemovals = 0;
};

TEST_F(MainWindowClose, NoKeepsEverythingRunning)
{
    useSwitch(0);
    Common::MessageBoxScript::queue(false);
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kQuitPrompt});
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(m_window->botTimer()->isActive());
    EXPECT_TRUE(m_window->pingTimer()->isActive());
    EXPECT_EQ(m_toggles, 0);
    EXPECT_EQ(m_trayRemovals, 0);
}

TEST_F(MainWindowClose, YesStopsTheRunningBotFirst)
{
    useSwitch(300);
    // The caption is what tells a running bot. The flags set below are the same as in the
    // "switched before" case of the next test, where the button keeps 开始挂机 and no switch is made.
    m_button->setText(qstr("停止挂机"));
    g_toggle_started = true;
    g_toggle_done = true;
    Common::MessageBoxScript::queue(true);
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_window->botTimer()->isActive());
    EXPECT_FALSE(m_window->pingTimer()->isActive());
    EXPECT_EQ(m_toggles, 1);
    EXPECT_EQ(m_button->text(), qstr("开始挂机"));
    EXPECT_EQ(m_trayRemovals, 1);
}

TEST_F(MainWindowClose, YesWithTheBotStoppedClosesAtOnce)
{
    struct Case
    {
        const char *name;
        bool started;
        bool done;
    };
    // "never switched" is the close during the start-up: the flag is still clear, yet no switch runs.
    const Case cases[] = {{"never switched", false, false}, {"switched before", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useSwitch(0);
        m_toggles = 0;
        // Both cases use the same window, and the close of the first has hidden it.
        m_window->show();
        g_toggle_started = c.started;
        g_toggle_done = c.done;
        Common::MessageBoxScript::queue(true);
        Testing::Heartbeat heartbeat;
        EXPECT_TRUE(m_window->close());
        heartbeat.stop();
        // A wait would take its 2-second step: in ticks when it handles events, as a freeze when not.
        EXPECT_LT(heartbeat.tickedMs(), 1500);
        EXPECT_LT(heartbeat.longestGapMs(), Testing::kFreezeMs);
        EXPECT_EQ(m_toggles, 0);
    }
}

// The close question reads in the program's language, belongs to the main window and carries its icon.
TEST_F(MainWindowClose, QuestionIsInChineseOverTheWindow)
{
    useSwitch(0);
    // Stops the test when the translation is absent, since the button captions below come from
    // Qt's own texts.
    ASSERT_TRUE(Common::use_program_language()) << "Qt's Chinese translation is not installed";
    {
        // Lets the real boxes appear and answers them with No, so that captions, parent and icon
        // can be examined; the scripted boxes give only the texts.
        Testing::RealMessageBoxes boxes(false);
        EXPECT_FALSE(m_window->close());
        ASSERT_EQ(boxes.seen().size(), 1u);
        const Testing::SeenBox &box = boxes.seen().front();
        EXPECT_EQ(box.text, qstr(kQuitPrompt));
        QStringList buttons = box.buttons;
        // The order of the buttons depends on the platform's style, so they are compared sorted.
        // QString orders by code unit, which puts 否 (U+5426) before 是 (U+662F).
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList {qstr("否"), qstr("是")}));
        EXPECT_EQ(box.parent, m_window.get());
        ASSERT_FALSE(box.icon.isNull());
        // QIcon has no comparison of its own, so both icons are drawn at the same size and the
        // images compared.
        EXPECT_EQ(box.icon.pixmap(32).toImage(), m_window->windowIcon().pixmap(32).toImage());
    }
    EXPECT_TRUE(m_window->isVisible());
}

// The settings page and train_config.ini.
class SettingsPage : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The page is as built, with nothing read from the file yet. Tests that need the stored
        // values call ReadSettingsPage() or reopen().
        m_window = std::make_unique<MainWindow>();
    }

    QLineEdit *box(const char *name) const { return expect_child<QLineEdit>(m_window.get(), name); }
    QCheckBox *check(const char *name) const { return expect_child<QCheckBox>(m_window.get(), name); }
    void save() const { QTest::mouseClick(expect_child<QPushButton>(m_window.get(), "按钮3"), Qt::LeftButton); }
    void reopen()
    {
        // The new window starts from the form's defaults, so changed values can come only from the
        // file. The read must follow the construction, as the constructor does not do it.
        m_window = std::make_unique<MainWindow>();
        ReadSettingsPage(m_window->form());
    }

    std::unique_ptr<MainWindow> m_window;
};

// One text setting: its key in the account's section, the edit box that shows it, the text shown
// when the key is missing, and a different text for the round trip.
struct TextKey
{
    const char *key;
    const char *box;
    const char *fallback;
    const char *changed;
};
// The changed value "abc" for Time4 is deliberate: the page stores the text as typed, so even one
// that is no number has to come back unchanged.
const TextKey kTextKeys[] = {
    {"Time", "编辑框_发送间隔", "2", "5"},
    {"Time2", "编辑框_旅客间隔", "0", "250"},
    {"Time3", "编辑框_切换间隔", "30", "45"},
    {"Time4", "编辑框_强制刷新", "10", "abc"},
    {"自动发送_Time", "编辑框1", "0", "12"},
    {"自动领取奖品关键字", "编辑框_连续登陆的关键字", "极速燃油", "金币 x5"},
};
struct FlagKey
{
    const char *key;
    const char *box;
    bool fallback;
};
// The flags that the save button writes. 安全模式 and appParams are not among them: their check boxes
// write them on a click, and the save leaves those keys alone.
const FlagKey kSavedFlags[] = {
    {"自动接受", "选择框1", true},
    {"自动发送", "选择框2", true},
    {"空间校友", "选择框3", true},
    {"自动升级房屋", "选择框5", true},
    {"自动创建", "选择框9", true},
    {"自动好友", "选择框10", true},
    {"自动升级", "选择框8", false},
    {"城市之家", "选择框11", true},
    {"动物乐园", "选择框12", true},
    {"包括好友", "选择框16", false},
    {"中国风", "选择框6", true},
    {"自动领取奖品", "选择框20", true},
    {"动画总动员", "选择框21", true},
    {"升级新", "选择框22", true},
};

TEST_F(SettingsPage, NewAccountStartsWithTheDefaultsAndItsSaveWritesThem)
{
    // The page shows the defaults before the file is read too: the first-run prompt lets the user save
    // the page before the settings are read into it.
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "as built");
        if (read)
            ReadSettingsPage(m_window->form());
        for (const TextKey &k : kTextKeys)
            EXPECT_EQ(box(k.box)->text(), qstr(k.fallback)) << k.key;
        for (const FlagKey &k : kSavedFlags)
            EXPECT_EQ(check(k.box)->isChecked(), k.fallback) << k.key;
        EXPECT_TRUE(check("选择框17")->isChecked());
        EXPECT_FALSE(check("选择框23")->isChecked());
    }

    save();
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"保存成功!"});
    EXPECT_EQ(Common::tag_text(expect_child<QPushButton>(m_window.get(), "按钮3")), "OK");
    for (const TextKey &k : kTextKeys)
        EXPECT_EQ(setting(k.key), k.fallback) << k.key;
    for (const FlagKey &k : kSavedFlags)
        EXPECT_EQ(setting(k.key), k.fallback ? "1" : "0") << k.key;
    // With no car and no house in the lists both keys are still written, as empty values; a key
    // the save skipped would read "<missing>".
    EXPECT_EQ(setting("升级列车"), "");
    EXPECT_EQ(setting("房屋优先级"), "");
    for (const char *untouched : {"安全模式", "appParams", "首次"})
        EXPECT_EQ(setting(untouched), "<missing>") << untouched;
}

TEST_F(SettingsPage, SavedValuesComeBackAtTheNextStart)
{
    ReadSettingsPage(m_window->form());
    for (const TextKey &k : kTextKeys)
        box(k.box)->setText(qstr(k.changed));
    // Each flag is saved as the opposite of its default, so a flag that was not stored would fall
    // back to the default and fail.
    for (const FlagKey &k : kSavedFlags)
        check(k.box)->setChecked(!k.fallback);
    auto *cars = expect_child<QComboBox>(m_window.get(), "组合框_列车");
    // The form is filled with two cars here because the box needs something to choose from. What
    // is saved is the text of the current entry, index 1, not its number.
    cars->addItems({qstr("蒸汽机车"), qstr("和谐号")});
    cars->setCurrentIndex(1);
    save();
    EXPECT_EQ(setting("升级列车"), "和谐号");

    reopen();
    for (const TextKey &k : kTextKeys)
        EXPECT_EQ(box(k.box)->text(), qstr(k.changed)) << k.key;
    for (const FlagKey &k : kSavedFlags)
        EXPECT_EQ(check(k.box)->isChecked(), !k.fallback) << k.key;
}

TEST_F(SettingsPage, FlagsAreSetOnlyByExactlyOne)
{
    // Only the exact text "1" ticks a box. The keys chosen have different defaults, 自动接受 on and
    // 自动升级 off, which shows that a default applies to a missing key alone: an empty value turns
    // both off, and so does "01", although it equals 1 as a number.
    const char *const values[] = {"1", "0", "", "01", "2", "yes", "真", "1.0"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        Common::ini_write(m_home.iniPath(), kQq, "自动接受", value);
        Common::ini_write(m_home.iniPath(), kQq, "自动升级", value);
        Common::ini_write(m_home.iniPath(), kQq, "安全模式", value);
        reopen();
        const bool on = std::string(value) == "1";
        EXPECT_EQ(check("选择框1")->isChecked(), on);
        EXPECT_EQ(check("选择框8")->isChecked(), on);
        EXPECT_EQ(check("选择框17")->isChecked(), on);
    }
}

TEST_F(SettingsPage, SaveSetsTheIntervals)
{
    struct Case
    {
        const char *send, *passenger, *switchMinutes, *refresh;
        std::int64_t sendUs, passengerUs;
        int switchS, refreshMin;
    };
    // Each field has its own unit: seconds and milliseconds both become microseconds (2 gives
    // 2,000,000 and 250 gives 250,000), switch minutes become seconds, and refresh minutes stay as
    // they are. Text that is no number counts as 0. Negative send and passenger intervals become
    // 0, while the other two keep their sign: -2 minutes gives -120. The last row has the largest
    // switch value whose seconds still fit an int: 35791394 * 60 = 2147483640.
    const Case cases[] = {
        {"2", "0", "30", "10", 2000000, 0, 1800, 10},
        {"0", "250", "1", "0", 0, 250000, 60, 0},
        {"-3", "-1", "-2", "-4", 0, 0, -120, -4},
        {"abc", "x", "", "y", 0, 0, 0, 0},
        {"3000", "3000000", "0", "7", 3000000000, 3000000000, 0, 7}, // beyond an int: kept whole
        {"2147483647", "2147483647", "35791394", "0", 2147483647000000, 2147483647000, 2147483640, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.send);
        box("编辑框_发送间隔")->setText(qstr(c.send));
        box("编辑框_旅客间隔")->setText(qstr(c.passenger));
        box("编辑框_切换间隔")->setText(qstr(c.switchMinutes));
        box("编辑框_强制刷新")->setText(qstr(c.refresh));
        save();
        EXPECT_EQ(g_intervals[0], c.sendUs);
        EXPECT_EQ(g_intervals[1], c.passengerUs);
        EXPECT_EQ(g_switch_interval, c.switchS);
        EXPECT_EQ(g_force_refresh, c.refreshMin);
        EXPECT_EQ(setting("Time"), c.send); // saved as typed
    }
}

TEST_F(SettingsPage, HousePriorityIsEachHouseIdFollowedByTheMark)
{
    const std::map<int, std::string> houses = {{1, "1101"}, {2, "1202"}, {3, "1303"}};
    // The lookup holds a reference to the local map, so it must not outlive this test; TearDown
    // removes it. A position that is not in the map gives an empty id, the sign of a house that no
    // longer exists.
    set_house_id_lookup([&houses](int position) {
        const auto found = houses.find(position);
        return found == houses.end() ? std::string() : found->second;
    });
    auto *list = expect_child<QListWidget>(m_window.get(), "列表框_房屋");
    const auto fill = [list](const std::vector<int> &positions) {
        list->clear();
        for (const int position : positions) {
            // Giving the list as parent appends the item and hands it over, so clear() in the next
            // round deletes it. The save goes by the position in UserRole; all items share the
            // same text.
            auto *item = new QListWidgetItem(QStringLiteral("house"), list);
            item->setData(Qt::UserRole, position);
        }
    };
    struct Case
    {
        const char *name;
        std::vector<int> positions;
        const char *value;
    };
    // The order is that of the list, not of the ids. For {1, 9, 3} the lookup has nothing for 9,
    // and the house is left out together with its mark: "1101☆1303☆", not "1101☆☆1303☆".
    const Case cases[] = {
        {"three houses", {3, 1, 2}, "1303☆1101☆1202☆"},
        {"one house", {2}, "1202☆"},
        {"empty list", {}, ""},
        {"a house gone since", {1, 9, 3}, "1101☆1303☆"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.positions);
        save();
        EXPECT_EQ(setting("房屋优先级"), c.value);
    }
}

// A kill in the middle of a save must find the old file or the new one: the page goes in at once.
TEST_F(SettingsPage, SaveIsOneReplacementOfTheFile)
{
    m_home.writeFile("train_config.ini", "[配置]\nappParams=\n[20001]\n首次=0\nTime=2\n");
    for (const char *send : {"5", "6"}) {
        SCOPED_TRACE(send);
        // Made anew in each round, so each save is counted from zero.
        Testing::FileReplacements replacements(m_home.iniPath());
        box("编辑框_发送间隔")->setText(qstr(send));
        save();
        EXPECT_EQ(replacements.count(), 1);
        EXPECT_EQ(setting("Time"), send);
        EXPECT_EQ(setting("升级新"), "1");
    }

    // The add-oil box writes the shared section and the account's together.
    Testing::FileReplacements replacements(m_home.iniPath());
    box("编辑框9")->setText(qstr("http://home.example/i"));
    QTest::mouseClick(check("选择框23"), Qt::LeftButton);
    EXPECT_EQ(replacements.count(), 1);
    EXPECT_EQ(Common::ini_read(m_home.iniPath(), "配置", "appParams"), "http://home.example/i");
    EXPECT_EQ(setting("appParams"), "1");
}

// A save that cannot be written says so instead of claiming success, and leaves the file alone.
TEST_F(SettingsPage, SaveIntoAFileThatIsNoSettingsFileSaysSo)
{
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. The 17 bytes are 8 for the section line, 5 for "Time=", the three control bytes and the
    // line end.
    const std::string binary("[20001]\nTime=\0\x01\x02\n", 17);
    m_home.writeFile("train_config.ini", binary);
    save();
    ASSERT_EQ(Common::MessageBoxScript::shown().size(), 1u);
    EXPECT_NE(Common::MessageBoxScript::shown().front(), "保存成功!");
    // The wording is left open, but the message has to name the file that could not be saved.
    EXPECT_NE(Common::MessageBoxScript::shown().front().find(m_home.iniPath()), std::string::npos);
    // The first-run wait ends at the save either way.
    EXPECT_EQ(Common::tag_text(expect_child<QPushButton>(m_window.get(), "按钮3")), "OK");
    EXPECT_EQ(m_home.readFile("train_config.ini"), binary);
}

TEST_F(SettingsPage, SafeModeAsksOnlyWhenCleared)
{
    struct Case
    {
        const char *name;
        bool startTicked;
        bool answerYes;
        bool ticked;
        const char *written;
        bool asked;
    };
    const Case cases[] = {
        {"cleared, answered No", true, false, true, "1", true},
        {"cleared, answered Yes", true, true, false, "0", true},
        {"ticked", false, true, true, "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        // setChecked() emits no clicked(), so it sets the starting state without the user's click;
        // the mouse click below does the toggling. A No puts the tick back and leaves "1" in the
        // file.
        check("选择框17")->setChecked(c.startTicked);
        // Queued only where a question is expected, so that no unused answer is left for a later
        // case.
        if (c.asked)
            Common::MessageBoxScript::queue(c.answerYes);
        QTest::mouseClick(check("选择框17"), Qt::LeftButton);
        EXPECT_EQ(check("选择框17")->isChecked(), c.ticked);
        EXPECT_EQ(setting("安全模式"), c.written);
        EXPECT_EQ(Common::MessageBoxScript::shown().size(), c.asked ? 1u : 0u);
    }
}

TEST_F(SettingsPage, AddOilKeepsTheInviteLinkWhileTicked)
{
    const std::string link = "http://home.example/myhome/16641?feed=AddOil";
    struct Case
    {
        const char *name;
        std::string inviteLink;
        bool tickedAfter;
        std::string shared;
        const char *account;
    };
    // The shared key holds the link only while the box is ticked: clearing empties it although the
    // edit box still has the link, and ticking with an empty edit box stores an empty one. The
    // account's own key records the tick as "1" or "0". The ticked case with a link stays last
    // because the check after reopen() expects the box ticked.
    const Case cases[] = {
        {"ticked without a link", "", true, "", "1"},
        {"cleared", link, false, "", "0"},
        {"ticked with a link", link, true, link, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box("编辑框9")->setText(QString::fromStdString(c.inviteLink));
        // Set to the opposite first, so that the single click ends in the state the case asks for.
        check("选择框23")->setChecked(!c.tickedAfter);
        QTest::mouseClick(check("选择框23"), Qt::LeftButton);
        EXPECT_EQ(Common::ini_read(m_home.iniPath(), "配置", "appParams", "<missing>"), c.shared);
        EXPECT_EQ(setting("appParams"), c.account);
    }
    reopen();
    EXPECT_TRUE(check("选择框23")->isChecked());
}

} // namespace
