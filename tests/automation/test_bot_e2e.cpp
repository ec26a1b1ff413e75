// The program's main job end to end, against the stand-in servers: a user signs in, the main window
// opens and runs the start-up, the bot starts by itself, loads passengers in safe mode (signed
// platform updates the server accepts), sends every train that is due, counts the trains down while
// they are away and sends them again when they are back. The send limit, the switch and the close of
// the window stop it. Through a stretch of server faults of each kind it keeps its game state and
// goes on playing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolBar>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/friends.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "automation/startup.h"
#include "automation/traintable.h"
#include "automation/upkeep.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/ending.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "support/automation.h"
#include "support/faultwindow.h"
#include "support/heartbeat.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace StandIn {

std::string faultText(Fault fault)
{
    switch (fault) {
    case Fault::Delay:
        return "Late";
    case Fault::Empty:
        return "Empty";
    case Fault::Garbage:
        return "Garbage";
    case Fault::Never:
        return "Never";
    case Fault::ServerError:
        return "ServerError";
    case Fault::Truncated:
        return "Truncated";
    case Fault::Dropped:
        return "Dropped";
    case Fault::SessionLost:
        return "SessionLost";
    case Fault::Huge:
        return "Huge";
    case Fault::Unanswered:
        return "Unanswered";
    }
    return "Unknown";
}

// How a fault shows in the names and messages of the tests.
void PrintTo(Fault fault, std::ostream *out)
{
    *out << faultText(fault);
}

} // namespace StandIn

namespace {

const char *const kQq = "40001";
const char *const kOtherQq = "40002";
const char *const kOtherOpenid = "OTHEROPENID";
const char *const kPassword = "Pl4y-Tr41ns";
const char *const kTrainDispatch = "/traindb/TrainDispatch";
const char *const kRouteDispatch = "/traindb/LocTrainDispatch";
const char *const kPlatformUpdate = "/traindb/PlatformUpdate";
const int kTripSeconds = 3;

using Common::qstr;
using Testing::run_until;

class BotEndToEnd : public Testing::SignedIn
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    BotEndToEnd()
    {
        m_keys.qq = kQq;
        m_keys.openid = "E2EOPENID";
        m_keys.openkey = "E2EOPENKEY";
        m_keys.uid = "74001";
        m_keys.accessToken = "74001|1700000000|e2e";
        m_home.writeFile("train_config.ini",
            std::string("[配置]\nappParams=\n[") + kQq
                + "]\n首次=0\nTime=0\nTime2=0\n安全模式=1\n自动升级房屋=0\n城市之家=0\n动物乐园=0\n中国风=0\n"
                  "动画总动员=0\n自动接受=0\n自动发送_Time=0\n["
                + kOtherQq + "]\n首次=0\nTime=0\nTime2=0\n安全模式=0\n自动升级房屋=0\n自动接受=0\n");
    }

    // Signs in through the login window, as a user does; the main window has run its start-up when
    // the click returns.
    Session::MainWindow *signIn() { return SignedIn::signIn(kPassword, town("测试镇长", 9001)); }

    // A town with two houses (ids firstHouse and the next), two trains and a route at the station, and
    // a train away.
    static StandIn::GamePlayer town(const char *name, int firstHouse)
    {
        const std::int64_t now = std::time(nullptr);
        StandIn::GamePlayer player;
        player.name = name;
        player.tripSeconds = kTripSeconds;
        player.checkPlatform = true; // safe mode: the server knows every passenger on the platform
        player.sl = "2"; // 16 passengers, the capacity of every car of the stand-in
        StandIn::GameItem house;
        house.id = std::to_string(firstHouse);
        house.pid = "301";
        house.pos = "35,17";
        player.items.push_back(house);
        house.id = std::to_string(firstHouse + 1);
        house.pid = "311";
        house.pos = "12,30";
        player.items.push_back(house);
        for (int i = 1; i <= 2; ++i) {
            StandIn::GameTrain train;
            train.id = std::to_string(8000 + i);
            train.oid = std::to_string(5000 + i);
            train.ctid = "101";
            train.arrOrNull = true;
            train.arrHere = now - 20;
            player.trains.push_back(train);
        }
        StandIn::GameRoute route;
        route.id = "700";
        route.ctid = "103";
        route.fbuids = {5353};
        route.arrOrNull = true;
        route.arrHere = now - 20;
        player.routes.push_back(route);
        // A train still under way: counted down, never sent.
        StandIn::GameTrain away;
        away.id = "8009";
        away.oid = "5009";
        away.arrOrNull = true;
        away.arrHere = now + 3600;
        player.trains.push_back(away);
        return player;
    }

    // A second account with a town of its own. Its settings load passengers the fast way, so it sends
    // no platform or house update of its own.
    void serveOtherAccount()
    {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::Account &account = m_servers.world().accounts[kOtherQq];
        account.password = kPassword;
        account.check = StandIn::CheckMode::AutoCode;
        account.skey = "@Q2w3E4r5";
        account.openid = kOtherOpenid;
        account.openkey = "OTHEROPENKEY";
        account.uid = "74002";
        account.token = "74002%7C1700000000%7Cother";
        StandIn::GamePlayer player = town("第二镇长", 9101);
        player.checkPlatform = false;
        m_servers.world().players.byQq[kOtherQq] = player;
    }

    // Requests of a path on both game servers, those whose body holds a text if one is given.
    int countOnBoth(const char *path, const std::string &holding = {}) const
    {
        int n = 0;
        for (const char *role : {"game_1", "game_2"}) {
            for (const auto &request : m_servers.requests(role, path))
                n += request.body.find(holding) != std::string::npos;
        }
        return n;
    }
    // The updates a passenger load sends: platform, houses and atlas.
    int loadUpdates() const
    {
        return countOnBoth(kPlatformUpdate) + countOnBoth("/traindb/IndustriesUpdate")
            + countOnBoth("/traindb/getCargoMap");
    }

    std::string gameRole() const
    {
        return Session::g_session.server_base == m_servers.base("game_2") ? "game_2" : "game_1";
    }
    int count(const char *path) const { return m_servers.count(gameRole(), path); }
    int dispatches() const { return count(kTrainDispatch) + count(kRouteDispatch); }
    int dispatchesOf(const char *id) const
    {
        int n = 0;
        for (const auto &request : m_servers.requests(gameRole(), kTrainDispatch))
            n += request.body.find(std::string("\"sid\":") + id + ",") != std::string::npos;
        return n;
    }

    QPushButton *botButton() const { return control<QPushButton>("按钮_挂机"); }
    // Stops the bot as its user does, so that no pass takes what a case holds back for other work.
    void stopBot()
    {
        if (caption() == "取消挂机")
            QTest::mouseClick(botButton(), Qt::LeftButton);
    }
    std::string caption() const { return botButton()->text().toStdString(); }
    std::string status() const { return m_main->statusPart(3)->text().toStdString(); }

    // Runs action once, from inside the first pass that waits for a platform update (the stand-in
    // holds that update back for a while).
    void duringPassengerLoad(const std::function<void()> &action, std::chrono::milliseconds hold = 1500ms)
    {
        m_servers.inject(gameRole(), kPlatformUpdate, StandIn::Fault::Delay, 1, hold);
        const int before = count(kPlatformUpdate);
        auto *watcher = new QTimer(m_main);
        watcher->setInterval(20);
        QObject::connect(watcher, &QTimer::timeout, watcher, [this, watcher, before, action] {
            if (count(kPlatformUpdate) <= before || !Automation::g_pass_busy)
                return;
            watcher->stop();
            m_actedDuringPass = true;
            action();
        });
        watcher->start();
    }

    bool m_actedDuringPass = false;
};

TEST_F(BotEndToEnd, SignedInBotSendsTrainsAndSendsThemAgainWhenBack)
{
    ASSERT_NE(signIn(), nullptr);
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());

    // The start-up ran in order and started the bot.
    const std::vector<std::string> startUp = {"获取KEY中...", "读取用户名称...", "读取游戏信息...", "读取好友信息...",
        "刷新信息(显示)...", "检查奖励...", "检查奖励完毕", "检查路线完毕!", "开始挂机"};
    std::size_t next = 0;
    for (const std::string &line : log())
        next += next < startUp.size() && line == startUp[next];
    EXPECT_EQ(next, startUp.size()) << "missing or out of order: " << (next < startUp.size() ? startUp[next] : "");
    EXPECT_EQ(caption(), "取消挂机");
    EXPECT_TRUE(m_main->botTimer()->isActive());
    EXPECT_TRUE(m_main->pingTimer()->isActive());
    EXPECT_EQ(control<QLineEdit>("编辑框_名字")->text(), qstr("测试镇长"));
    EXPECT_TRUE(control<QPushButton>("按钮_刷新信息")->isEnabled());

    // Every train at the station goes, with passengers from the houses.
    ASSERT_TRUE(run_until([this] { return dispatches() >= 3; }, 60s)) << dispatches();
    EXPECT_GT(count(kPlatformUpdate), 0);
    EXPECT_EQ(serverPlayer().platformMismatches, 0);
    EXPECT_EQ(Session::g_session.sent_count, dispatches()) << "every dispatch accepted";
    EXPECT_EQ(dispatchesOf("8009"), 0) << "a train under way is not sent";
    const std::string sentLine = "发送一列火车[蒸汽机车]成功! EXP+48 金币+320 约在3秒后返回。";
    EXPECT_EQ(logCount(sentLine), 2);
    EXPECT_EQ(logCount("发送一列火车[和谐号]成功! EXP+48 金币+320 约在3秒后返回。"), 1);
    EXPECT_EQ(control<QLabel>("标签_EXP")->text(), qstr("144"));
    EXPECT_EQ(control<QLabel>("标签_金币")->text(), qstr("960"));

    // While they are away, the list counts them down.
    auto *trains = control<QTableWidget>("超级列表框_火车");
    const auto countingDown = [trains] {
        for (int row = 0; row < trains->rowCount(); ++row) {
            const QTableWidgetItem *item = trains->item(row, Automation::kCountdownColumn);
            if (item && item->text().startsWith(QStringLiteral("00:00:0")))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(run_until(countingDown, 20s));

    // Back at the station, they go again.
    ASSERT_TRUE(run_until([this] { return dispatchesOf("8001") >= 2 && dispatchesOf("8002") >= 2; }, 60s));
    EXPECT_EQ(serverPlayer().platformMismatches, 0);
    EXPECT_GE(logCount(sentLine), 4);
    EXPECT_EQ(dispatchesOf("8009"), 0);
}

TEST_F(BotEndToEnd, SendLimitStopsTheBot)
{
    ASSERT_NE(signIn(), nullptr);
    // The limit is read at each dispatch: two trains, then no more.
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("2"));
    ASSERT_TRUE(run_until([this] { return !m_main->botTimer()->isActive(); }, 60s));
    run_until([] { return !Automation::g_pass_busy; }, 20s);
    EXPECT_EQ(Session::g_session.sent_count, 2);
    EXPECT_EQ(dispatches(), 2);
    EXPECT_EQ(caption(), "取消挂机") << "stopped by the limit, the switch keeps its caption";

    // The next click finds the limit reached: the caption only, no log line.
    const int stops = logCount("取消挂机");
    QTest::mouseClick(botButton(), Qt::LeftButton);
    EXPECT_EQ(caption(), "开始挂机");
    EXPECT_EQ(logCount("取消挂机"), stops);
    QTest::mouseClick(botButton(), Qt::LeftButton);
    EXPECT_EQ(caption(), "开始挂机") << "the limit keeps it from starting";
    EXPECT_FALSE(m_main->botTimer()->isActive());

    // A higher limit lets it start again.
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("3"));
    QTest::mouseClick(botButton(), Qt::LeftButton);
    EXPECT_EQ(caption(), "取消挂机");
    ASSERT_TRUE(run_until([this] { return !m_main->botTimer()->isActive(); }, 60s));
    EXPECT_EQ(dispatches(), 3);
}

TEST_F(BotEndToEnd, SwitchStopsTheBotWithinOnePass)
{
    ASSERT_NE(signIn(), nullptr);
    int dispatchesAtStop = -1;
    duringPassengerLoad([&] {
        dispatchesAtStop = dispatches();
        QTest::mouseClick(botButton(), Qt::LeftButton);
        EXPECT_EQ(caption(), "开始挂机");
        EXPECT_EQ(status(), "已经取消挂机");
    });
    ASSERT_TRUE(run_until([this] { return m_actedDuringPass && !Automation::g_pass_busy; }, 60s));
    // The house being loaded finished its load; then the pass ended without sending anything.
    EXPECT_EQ(dispatches(), dispatchesAtStop);
    EXPECT_EQ(status(), "正在挂机。");
    EXPECT_EQ(logCount("取消挂机"), 1);
    const int updatesAfterPass = count(kPlatformUpdate);
    run_until([] { return false; }, 3s);
    EXPECT_EQ(dispatches(), dispatchesAtStop) << "no pass after the stop";
    EXPECT_EQ(count(kPlatformUpdate), updatesAfterPass);
    EXPECT_EQ(caption(), "开始挂机");

    // Started again, it goes on where it stopped.
    QTest::mouseClick(botButton(), Qt::LeftButton);
    EXPECT_EQ(caption(), "取消挂机");
    EXPECT_TRUE(run_until([this, dispatchesAtStop] { return dispatches() > dispatchesAtStop; }, 60s));
}

TEST_F(BotEndToEnd, ClosingTheWindowStopsTheBotFirst)
{
    ASSERT_NE(signIn(), nullptr);
    Common::MessageBoxScript::queue(true); // 是否退出软件? Yes
    int dispatchesAtClose = -1;
    duringPassengerLoad([&] {
        dispatchesAtClose = dispatches();
        m_main->close();
        // The close query stopped the bot before it let the window go.
        EXPECT_EQ(caption(), "开始挂机");
        EXPECT_FALSE(m_main->botTimer()->isActive());
        EXPECT_TRUE(Session::bot_switch_idle());
        EXPECT_FALSE(m_main->isVisible());
        EXPECT_EQ(logCount("取消挂机"), 1);
    });
    ASSERT_TRUE(run_until([this] { return m_actedDuringPass && !Automation::g_pass_busy; }, 60s));
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"是否退出软件?"});
    const int updatesAfterPass = count(kPlatformUpdate);
    run_until([] { return false; }, 3s);
    EXPECT_EQ(dispatches(), dispatchesAtClose);
    EXPECT_EQ(count(kPlatformUpdate), updatesAfterPass);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_main.isNull()) << "the closed window went away";
}

// The user is changed while a pass waits for a platform update, and the next account signs in as soon
// as the login window shows. The login comes only once that pass has ended, and the pass goes no
// further than the request under way: nothing more of the first town is sent, on either session, and
// no session is repaired for it.
TEST_F(BotEndToEnd, ChangeOfUserWaitsForThePassUnderWay)
{
    ASSERT_NE(signIn(), nullptr);
    serveOtherAccount();
    const QPointer<Session::MainWindow> first = m_main;
    int updatesAtChange = -1;
    bool loginDuringPass = false;
    bool signedIn = false;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        Session::LoginWindow *login = Testing::visible_top_level<Session::LoginWindow>();
        if (!login)
            return;
        user.stop();
        loginDuringPass = Automation::pass_under_way();
        Testing::type_sign_in(*login, kOtherQq, kPassword);
        signedIn = true;
    });
    duringPassengerLoad([&] {
        updatesAtChange = loadUpdates();
        Common::MessageBoxScript::queue(true); // "是否进行切换用户?"
        auto *toolbar = first->findChild<QToolBar *>(QStringLiteral("工具条1"));
        QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(0)), Qt::LeftButton);
        user.start();
    });
    // qWaitFor also deletes what waits for deletion (the first window), as the program's event loop does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn && !Automation::pass_under_way(); }, 60000));
    EXPECT_FALSE(loginDuringPass);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(loadUpdates(), updatesAtChange)
        << countOnBoth(kPlatformUpdate, kOtherOpenid) << " platform updates on the second account's session";
    EXPECT_EQ(m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 0);

    // The second account plays its own town.
    m_main = Testing::visible_top_level<Session::MainWindow>();
    ASSERT_NE(m_main, nullptr);
    EXPECT_EQ(Session::g_session.qq, kOtherQq);
    EXPECT_EQ(control<QLineEdit>("编辑框_名字")->text().toStdString(), "第二镇长");
    EXPECT_TRUE(run_until([this] { return countOnBoth(kTrainDispatch, kOtherOpenid) > 0; }, 60s));
}

// The upkeep timer's server switch comes due while a pass waits for a platform update: the switch
// begins once that pass has ended, and the bot then plays on the other server.
TEST_F(BotEndToEnd, ServerSwitchWaitsForThePassUnderWay)
{
    ASSERT_NE(signIn(), nullptr);
    const std::string before = gameRole();
    bool switchedDuringPass = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (logCount("正在切换模式...") > 0 && Automation::pass_under_way())
            switchedDuringPass = true;
    });
    watch.start();
    duringPassengerLoad(
        [this] {
            control<QCheckBox>("选择框3")->setChecked(true);
            Session::g_switch_interval = 0; // due at the next tick
        },
        5s);
    ASSERT_TRUE(run_until([this] { return logCount("切换模式完毕!") == 1 && !Automation::pass_under_way(); }, 90s));
    watch.stop();
    EXPECT_FALSE(switchedDuringPass);
    const std::string after = gameRole();
    EXPECT_NE(after, before);
    EXPECT_EQ(caption(), "取消挂机");
    EXPECT_TRUE(run_until([&] { return m_servers.count(after, kTrainDispatch) > 0; }, 60s));
}

// Ending a session (a change of user, a move to the other server, a quit) ends all of its work at
// once, on every thread, wherever it waits: in a repair of the session that never succeeds, in the
// pause after a dispatch (600 s here), in a platform update the server holds for a minute, in a reload
// whose player data the server answers with an error page (loaded on a worker), in a start-up whose
// player data or friends never load, and while no server answers at all. The same for work outside a
// pass: the upkeep tick waiting on its keep-alive with a forced refresh still to come, a feature
// button's handler with its message box up (or its request held, its box still to come), the loop
// that asks friends to join trains, and a worker whose player data, read just before the change, say
// the account is banned. The login window (the move, or the window's end) follows within seconds, no
// box of the old account stays or comes, the program goes on, and nothing more is sent for the old
// account.
enum class Hold {
    Repair,
    DispatchPause,
    HeldUpdate,
    Reload,
    StartUpPlayerData,
    StartUpFriends,
    EveryServerSilent,
    PingKeepAlive,
    BoxOpen,
    RequestThenBox,
    AddToRoutes,
    BannedReply,
};
enum class Change { User, Server, Quit };
struct ChangeCase
{
    const char *name;
    Hold hold;
    Change change;
};

void PrintTo(const ChangeCase &change, std::ostream *out)
{
    *out << change.name;
}

class ChangeDuringAWait : public BotEndToEnd, public ::testing::WithParamInterface<ChangeCase>
{
protected:
    static std::vector<QWidget *> loginWindows()
    {
        std::vector<QWidget *> windows;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<Session::LoginWindow *>(top))
                windows.push_back(top);
        }
        return windows;
    }

    ~ChangeDuringAWait() override
    {
        // The windows a change opened go with the case, so that the next case sees only its own.
        for (QWidget *window : loginWindows())
            delete window;
        Session::g_force_refresh = 0;
        Common::set_end_program_handler([](int code) { throw Testing::ProgramEnded(code); });
    }

    // A town whose player has many trains away, open for friends to join, and many friends who play.
    static StandIn::GamePlayer crowdedTown()
    {
        StandIn::GamePlayer player = town("测试镇长", 9001);
        const std::int64_t now = std::time(nullptr);
        for (int i = 1; i <= 400; ++i) {
            StandIn::GameTrain train;
            train.id = std::to_string(810000 + i);
            train.oid = std::to_string(510000 + i);
            train.arrOrNull = true;
            train.arrHere = now + 3600;
            player.trains.push_back(train);
        }
        for (int i = 1; i <= 30; ++i) {
            const std::string uid = std::to_string(60000 + i);
            player.friends.push_back("{\"uid\":\"" + uid + "\",\"qzonename\":\"好友" + uid
                + "\",\"exp\":100,\"cash\":100,\"first_name\":\"好友" + uid
                + "\",\"pic_square\":\"\",\"is_vip\":false,\"is_year_vip\":false,\"vip_level\":null}");
        }
        return player;
    }

    // The message boxes shown for real that are up now.
    static std::vector<QMessageBox *> openBoxes()
    {
        std::vector<QMessageBox *> boxes;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                boxes.push_back(box);
        }
        return boxes;
    }
};

TEST_P(ChangeDuringAWait, EndsTheSessionsWorkAtOnce)
{
    const char *const openinfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";
    const char *const myData = "/traindb/MyDataList";
    const std::string friendsPath = "/traindb/" + std::string(Automation::kFriendsOperation);
    const ChangeCase &param = GetParam();
    const auto onBothServers = [this](const std::string &path, StandIn::Fault fault) {
        m_servers.inject("game_1", path, fault, -1);
        m_servers.inject("game_2", path, fault, -1);
    };

    // The start-up holds inside the sign-in's click: the change is made from a timer meanwhile.
    std::function<bool()> held;
    const bool inStartUp = param.hold == Hold::StartUpPlayerData || param.hold == Hold::StartUpFriends;
    if (inStartUp) {
        onBothServers(param.hold == Hold::StartUpPlayerData ? myData : friendsPath, StandIn::Fault::Garbage);
        const std::string path = param.hold == Hold::StartUpPlayerData ? myData : friendsPath;
        held = [this, path] { return countOnBoth(path.c_str()) >= 3; };
    }
    std::string oldRole;
    // Requests that only the held work sends (their paths begin so), none of them under way at the change.
    std::string heldWork;
    const auto heldWorkRequests = [&] {
        int n = 0;
        for (const StandIn::RecordedRequest &request : m_servers.requests())
            n += !heldWork.empty() && request.path.starts_with(heldWork);
        return n;
    };
    // With real boxes, the change's own question is answered yes as its user would; the old account's
    // boxes are left up, to be looked at a while after the change.
    const bool realBoxes = param.hold == Hold::BoxOpen || param.hold == Hold::RequestThenBox;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()
            && (box->text() == QStringLiteral("是否进行切换用户?") || box->text() == QStringLiteral("是否退出软件?")))
            box->button(QMessageBox::Yes)->click();
    });
    // The keep-alive comes due at every 600 s of running time, the forced refresh once its minute has
    // passed: both are set due until the tick that takes them has sent its keep-alive.
    QTimer due;
    due.setInterval(10);
    // The program's end, asked by any thread.
    auto programEnds = std::make_shared<std::atomic<int>>(0);
    const auto clickLater = [](QAbstractButton *button) {
        // Beneath the test's own waits, as a user's click would run.
        QTimer::singleShot(0, button, [button] { button->click(); });
    };
    const auto prepare = [&] {
        oldRole = gameRole();
        switch (param.hold) {
        case Hold::Repair:
            // An expired login: the open-info service answers a page that is no JSON, for ever.
            m_servers.inject("qq_appsupport", openinfo, StandIn::Fault::Garbage, -1);
            m_servers.inject(oldRole, kPlatformUpdate, StandIn::Fault::SessionLost);
            held = [this, openinfo] {
                return Automation::pass_under_way() && m_servers.count("qq_appsupport", openinfo) >= 3;
            };
            break;
        case Hold::DispatchPause: {
            Session::g_intervals[0] = std::int64_t(600) * 1000000;
            const int sent = Session::g_session.sent_count;
            held = [sent] { return Automation::pass_under_way() && Session::g_session.sent_count > sent; };
            break;
        }
        case Hold::HeldUpdate: {
            m_servers.inject(oldRole, kPlatformUpdate, StandIn::Fault::Delay, 1, 60s);
            const int before = count(kPlatformUpdate);
            held = [this, before] { return Automation::pass_under_way() && count(kPlatformUpdate) > before; };
            break;
        }
        case Hold::Reload: {
            // Every platform update is answered with an error page: the third refusal reloads the game,
            // whose profile check is held for a second so that the player data can be made to fail
            // before the worker asks for them; then they never load.
            m_servers.inject(oldRole, kPlatformUpdate, StandIn::Fault::Garbage, -1);
            m_servers.inject(oldRole, "/traindb/ProfilesList", StandIn::Fault::Delay, 1, 1s);
            const int profiles = count("/traindb/ProfilesList");
            auto failingFrom = std::make_shared<int>(-1); // the player data asked for before they failed
            held = [this, profiles, failingFrom, myData, role = oldRole] {
                if (*failingFrom < 0 && m_servers.count(role, "/traindb/ProfilesList") > profiles) {
                    *failingFrom = m_servers.count(role, myData);
                    m_servers.inject(role, myData, StandIn::Fault::Garbage, -1);
                }
                return *failingFrom >= 0 && Automation::pass_under_way()
                    && m_servers.count(role, myData) >= *failingFrom + 2;
            };
            break;
        }
        case Hold::EveryServerSilent: {
            for (const char *role : {"qq_check", "qq_captcha", "qq_login", "qq_quicklogin", "qq_friends", "qzone_php",
                     "qzone_main", "qzone_user", "qzone_imgcache", "qzone_appframe", "qq_appsupport", "qzone_home",
                     "game_1", "game_2", "game_static", "maker", "search"})
                m_servers.inject(role, "*", StandIn::Fault::Never, -1);
            const int before = m_servers.faultsApplied();
            held = [this, before] { return Automation::pass_under_way() && m_servers.faultsApplied() > before; };
            break;
        }
        case Hold::PingKeepAlive: {
            stopBot();
            m_servers.inject(oldRole, myData, StandIn::Fault::Delay, 1, 20s);
            const int before = count(myData);
            Session::g_force_refresh = 1;
            QObject::connect(&due, &QTimer::timeout, [this, &due, before, myData] {
                if (count(myData) > before) {
                    due.stop();
                    return;
                }
                Automation::g_run_start
                    = Common::UnixNow() + Common::g_server_time_offset.load() - Automation::kKeepAliveEvery;
                Automation::g_last_forced_refresh = Common::datetime_add(Common::now(), Common::TimeUnit::Minute, -2);
            });
            due.start();
            held = [this, before, myData] { return count(myData) > before; };
            heldWork = "/traindb/getPendingStops";
            break;
        }
        case Hold::BoxOpen:
        case Hold::RequestThenBox: {
            stopBot();
            editPlayer([](StandIn::GamePlayer &player) { player.travel.totalOil = 10; });
            Common::MessageBoxScript::end();
            answerer.start();
            // The travel page as its user opens it: the first city is reached and its award waits.
            control<QPushButton>("按钮25")->click();
            auto *city = control<QPushButton>("按钮33");
            if (!city->isEnabled())
                ADD_FAILURE() << "the first city's award cannot be claimed";
            const char *const award = "/traindb/travelGetAward";
            heldWork = "/traindb/travel";
            if (param.hold == Hold::BoxOpen) {
                held = [] {
                    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    return box && box->isVisible() && box->text().startsWith(QStringLiteral("领取"));
                };
            } else {
                m_servers.inject(oldRole, award, StandIn::Fault::Delay, 1, 60s);
                const int before = count(award);
                held = [this, before, award] { return count(award) > before; };
            }
            clickLater(city);
            break;
        }
        case Hold::AddToRoutes: {
            stopBot();
            auto *friends = control<QListWidget>("选择列表框_好友1");
            for (int i = 0; i < friends->count(); ++i)
                friends->item(i)->setCheckState(Qt::Checked);
            if (friends->count() < 30 || control<QTableWidget>("超级列表框_详细列车1")->rowCount() < 400)
                ADD_FAILURE() << friends->count() << " friends, "
                              << control<QTableWidget>("超级列表框_详细列车1")->rowCount() << " trains listed";
            const int before = count("/traindb/TrainExtend");
            held = [this, before] { return count("/traindb/TrainExtend") > before; };
            clickLater(control<QPushButton>("按钮10"));
            break;
        }
        case Hold::BannedReply: {
            stopBot();
            // The refresh button reloads the player data on a worker; the server's answer, late by a
            // second and a half, says the account is banned.
            editPlayer([](StandIn::GamePlayer &player) {
                player.banned = true;
                player.platform = {"101|0"}; // a banned account's platform entries read 0
            });
            m_servers.inject(oldRole, myData, StandIn::Fault::Delay, 1, 1500ms);
            const int before = count(myData);
            Common::set_end_program_handler([programEnds](int code) {
                programEnds->fetch_add(1);
                throw Testing::ProgramEnded(code);
            });
            if (status() == "正在挂机。")
                ADD_FAILURE() << "the refresh would not ask";
            Common::MessageBoxScript::queue(false); // the bot is stopped: refresh all the same
            held = [this, before, myData] { return count(myData) > before; };
            clickLater(control<QPushButton>("按钮_刷新信息"));
            break;
        }
        case Hold::StartUpPlayerData:
        case Hold::StartUpFriends:
            break;
        }
    };

    // What the old account has sent: with no new sign-in, everything on the game servers and the
    // open-info service; after a server switch, everything on the server left.
    const auto oldRequests = [&] {
        int n = 0;
        for (const StandIn::RecordedRequest &request : m_servers.requests()) {
            if (param.change == Change::Server)
                n += request.role == oldRole;
            else
                n += request.role == "game_1" || request.role == "game_2" || request.path == openinfo;
        }
        return n;
    };
    QPointer<Session::MainWindow> window;
    std::vector<QWidget *> loginsBefore;
    const auto arrived = [&] {
        switch (param.change) {
        case Change::Server:
            return logCount("正在切换模式...") > 0;
        case Change::Quit:
            return !window || !window->isVisible();
        case Change::User:
            break;
        }
        // The window this change opens, not one an earlier change left.
        for (QWidget *login : loginWindows()) {
            if (login->isVisible() && std::find(loginsBefore.begin(), loginsBefore.end(), login) == loginsBefore.end())
                return true;
        }
        return false;
    };

    QElapsedTimer clock;
    // How long the change took in ticks of this thread, which a busy machine cannot add to.
    std::optional<Testing::Heartbeat> sinceChange;
    bool acted = false;
    int requestsAtChange = 0;
    int heldWorkAtChange = 0;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (acted || !held || !held())
            return;
        acted = true;
        requestsAtChange = oldRequests();
        heldWorkAtChange = heldWorkRequests();
        window = Testing::visible_top_level<Session::MainWindow>();
        if (!window) {
            ADD_FAILURE() << "no main window to act on";
            return;
        }
        loginsBefore = loginWindows();
        if (param.hold == Hold::BannedReply) {
            // The reply comes in while the window handles nothing: the worker reads it and asks for its
            // box before the change is made (the server answers 1.5 s after the request came, which
            // was at most one look of this timer ago), and the change comes after it all the same.
            std::this_thread::sleep_for(2500ms);
        }
        clock.start();
        sinceChange.emplace();
        switch (param.change) {
        case Change::User: {
            Common::MessageBoxScript::queue(true); // 是否进行切换用户?
            auto *toolbar = window->findChild<QToolBar *>(QStringLiteral("工具条1"));
            // A box up takes the mouse from other windows: the toolbar's action is triggered instead.
            if (QApplication::activeModalWidget())
                toolbar->actions().at(0)->trigger();
            else
                QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(0)), Qt::LeftButton);
            break;
        }
        case Change::Server:
            Common::child<QCheckBox>(window.data(), "选择框3")->setChecked(true);
            Session::g_switch_interval = 0; // due at the next tick
            break;
        case Change::Quit:
            Common::MessageBoxScript::queue(true); // 是否退出软件?
            window->close();
            break;
        }
    });
    watcher.start();

    // The old session's work runs beneath this test's own waits, so what follows the change is seen from
    // a timer, which also fires inside those waits.
    qint64 arrivedAfterMs = -1;
    bool passEnded = false;
    int requestsOnArrival = 0;
    bool late = false;
    // Boxes of the old account still up three seconds after the change arrived (or after nothing came):
    // then they are answered, as their user would in the end.
    int oldBoxesLeft = -1;
    // When the ended session's work on the GUI thread had returned, so that the next could begin: for a
    // quit, whose window goes at once, this is when the program could end.
    qint64 unwoundAfterMs = -1;
    QTimer observer;
    observer.setInterval(20);
    QObject::connect(&observer, &QTimer::timeout, [&] {
        if (!acted)
            return;
        if (unwoundAfterMs < 0 && arrivedAfterMs >= 0 && !Common::between_sessions())
            unwoundAfterMs = clock.elapsed();
        if (realBoxes && oldBoxesLeft < 0 && ((arrivedAfterMs >= 0 && clock.elapsed() >= arrivedAfterMs + 3000) || late)) {
            const std::vector<QMessageBox *> boxes = openBoxes();
            oldBoxesLeft = int(boxes.size());
            for (QMessageBox *box : boxes) {
                QAbstractButton *answer = box->button(QMessageBox::Ok);
                (answer ? answer : box->button(QMessageBox::No))->click();
            }
        }
        if (arrivedAfterMs >= 0 || late)
            return;
        if (arrived()) {
            arrivedAfterMs = clock.elapsed();
            sinceChange->stop();
            passEnded = !Automation::pass_under_way();
            requestsOnArrival = oldRequests();
            // The start-up on the other server runs beneath this test's waits: let it get through.
            if (param.change == Change::Server)
                m_servers.clearFaults();
        } else if (clock.elapsed() > 60000) {
            late = true;
            ADD_FAILURE() << "nothing after 60 s; " << oldRequests() - requestsAtChange
                          << " requests for the old account meanwhile";
        }
    });
    observer.start();

    if (inStartUp) {
        signIn();
    } else {
        ASSERT_NE(param.hold == Hold::AddToRoutes ? SignedIn::signIn(kPassword, crowdedTown()) : signIn(), nullptr);
        prepare();
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return acted; }, 60000))
        << "the session never waited there; pass under way: " << Automation::pass_under_way()
        << ", open-info requests: " << m_servers.count("qq_appsupport", openinfo)
        << ", session ended: " << Common::work_session_ended();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivedAfterMs >= 0 || late; }, 65000));
    ASSERT_FALSE(late);
    ::testing::Test::RecordProperty("delay_ms", int(arrivedAfterMs));
    // Whatever the change, the old work returns within the bound of a change: after a quit that is what
    // lets the program end once its popup is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unwoundAfterMs >= 0; }, 60000)) << "the old work never returned";
    ::testing::Test::RecordProperty("unwound_ms", int(unwoundAfterMs));
    EXPECT_LT(unwoundAfterMs, 10000) << "the old work went on after the change";
    if (param.change != Change::Quit) {
        EXPECT_TRUE(passEnded) << "it began under the old pass";
    }
    if (realBoxes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return oldBoxesLeft >= 0; }, 10000));
        ::testing::Test::RecordProperty("old_boxes_left", oldBoxesLeft);
        EXPECT_EQ(oldBoxesLeft, 0) << "boxes of the old account still up 3 s after the change";
    }

    // A quit leaves the popup open, which keeps the program running: the account must stay unplayed.
    QTest::qWait(param.change == Change::Quit ? 5000 : 3000);
    const int sentAfter = oldRequests() - requestsOnArrival;
    ::testing::Test::RecordProperty("old_requests_after", sentAfter);
    if (!heldWork.empty()) {
        // The rest of the held work was still to come at the change, and nothing else sends its requests:
        // any sent since went out for the ended session, however soon.
        const int sentByHeldWork = heldWorkRequests() - heldWorkAtChange;
        ::testing::Test::RecordProperty("held_work_requests_after_change", sentByHeldWork);
        EXPECT_EQ(sentByHeldWork, 0) << "the held work went on for the old account";
    }
    EXPECT_LT(sinceChange->tickedMs(), param.change == Change::Quit ? 2000 : 10000)
        << "the change waited for old work; it arrived after " << arrivedAfterMs << " ms";
    EXPECT_EQ(sentAfter, 0) << "requests for the old account after the change";
    ::testing::Test::RecordProperty("program_ends", programEnds->load());
    EXPECT_EQ(programEnds->load(), 0) << "the old account's work ended the program";
    const std::vector<std::string> shown = Common::MessageBoxScript::shown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string(Session::kBannedMessage)), 0)
        << "the old account's box was shown";
    if (param.change == Change::Server) {
        EXPECT_NE(gameRole(), oldRole);
    }
}

std::string changeName(const ::testing::TestParamInfo<ChangeCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeDuringAWait,
    ::testing::Values(ChangeCase {"UserDuringARepairThatNeverSucceeds", Hold::Repair, Change::User},
        ChangeCase {"UserDuringTheLongPauseAfterADispatch", Hold::DispatchPause, Change::User},
        ChangeCase {"UserDuringAHeldPlatformUpdate", Hold::HeldUpdate, Change::User},
        ChangeCase {"UserDuringAReloadWhosePlayerDataFail", Hold::Reload, Change::User},
        ChangeCase {"UserDuringAStartUpWhosePlayerDataNeverLoad", Hold::StartUpPlayerData, Change::User},
        ChangeCase {"UserDuringAStartUpWhoseFriendsNeverLoad", Hold::StartUpFriends, Change::User},
        ChangeCase {"ServerDuringARepairThatNeverSucceeds", Hold::Repair, Change::Server},
        ChangeCase {"ServerDuringAReloadWhosePlayerDataFail", Hold::Reload, Change::Server},
        ChangeCase {"QuitDuringARepairThatNeverSucceeds", Hold::Repair, Change::Quit},
        ChangeCase {"QuitDuringTheLongPauseAfterADispatch", Hold::DispatchPause, Change::Quit},
        ChangeCase {"QuitDuringAHeldPlatformUpdate", Hold::HeldUpdate, Change::Quit},
        ChangeCase {"UserWhileNoServerAnswers", Hold::EveryServerSilent, Change::User},
        ChangeCase {"ServerWhileNoServerAnswers", Hold::EveryServerSilent, Change::Server},
        ChangeCase {"QuitWhileNoServerAnswers", Hold::EveryServerSilent, Change::Quit},
        // The server switch is made by the upkeep tick itself, which does not fire again while one waits;
        // a banned reply taken in before the switch's tick is the live session's own; and the end of a quit
        // held off the add-to-routes loop's requests already.
        ChangeCase {"UserDuringTheUpkeepsKeepAlive", Hold::PingKeepAlive, Change::User},
        ChangeCase {"QuitDuringTheUpkeepsKeepAlive", Hold::PingKeepAlive, Change::Quit},
        ChangeCase {"UserWithAFeaturesBoxUp", Hold::BoxOpen, Change::User},
        ChangeCase {"ServerWithAFeaturesBoxUp", Hold::BoxOpen, Change::Server},
        ChangeCase {"QuitWithAFeaturesBoxUp", Hold::BoxOpen, Change::Quit},
        ChangeCase {"UserDuringAFeaturesRequestBeforeItsBox", Hold::RequestThenBox, Change::User},
        ChangeCase {"ServerDuringAFeaturesRequestBeforeItsBox", Hold::RequestThenBox, Change::Server},
        ChangeCase {"QuitDuringAFeaturesRequestBeforeItsBox", Hold::RequestThenBox, Change::Quit},
        ChangeCase {"UserWhileAskingFriendsToJoinTrains", Hold::AddToRoutes, Change::User},
        ChangeCase {"ServerWhileAskingFriendsToJoinTrains", Hold::AddToRoutes, Change::Server},
        ChangeCase {"UserAfterABannedReplyReachedAWorker", Hold::BannedReply, Change::User},
        ChangeCase {"QuitAfterABannedReplyReachedAWorker", Hold::BannedReply, Change::Quit}),
    changeName);

// The profile check of the start-up: a game server that cannot answer it for a long while sends the
// start-up back to a new entry a few times a second at most; once it answers, the start-up ends as
// usual.
TEST_F(BotEndToEnd, ProfileCheckThatKeepsFailingIsPaced)
{
    Testing::FaultWindow window(m_servers, std::vector<std::string> {"game_1", "game_2"}, "/traindb/ProfilesList",
        StandIn::Fault::Garbage, 4s, Testing::FaultWindow::From::FirstRequest);
    ASSERT_NE(signIn(), nullptr);
    ASSERT_TRUE(window.ended());
    EXPECT_GE(window.requests(), 4) << "it kept asking";
    EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
    EXPECT_EQ(control<QLineEdit>("编辑框_名字")->text(), qstr("测试镇长"));
    EXPECT_EQ(caption(), "取消挂机");
}

// A profile reply cut short fails the check: the name is not taken from it, and the start-up enters the
// game again.
TEST_F(BotEndToEnd, CutProfileReplyEntersTheGameAgain)
{
    for (const char *role : {"game_1", "game_2"})
        m_servers.inject(role, "/traindb/ProfilesList", StandIn::Fault::Truncated);
    ASSERT_NE(signIn(), nullptr);
    EXPECT_EQ(m_servers.count("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi"), 2);
    EXPECT_EQ(logCount("获取KEY中..."), 2);
    EXPECT_EQ(control<QLineEdit>("编辑框_名字")->text(), qstr("测试镇长"));
    EXPECT_EQ(caption(), "取消挂机");
}

// A burst of faults on the requests a pass sends, as a new user met it: a lost session, a reply cut
// short and a dropped connection, one right after the other. Nothing the bot waits on outlasts them:
// once the server answers again, the next train goes within a few passes. Asked of every game request,
// of the passenger loads alone and of the dispatches alone.
TEST_F(BotEndToEnd, GoesOnAsSoonAsTheServerAnswersAfterABurstOfFaults)
{
    ASSERT_NE(signIn(), nullptr);
    const auto accepted = [] { return Session::g_session.sent_count; };
    ASSERT_TRUE(run_until([&] { return accepted() >= 3; }, 60s));

    const std::vector<StandIn::Fault> burst
        = {StandIn::Fault::SessionLost, StandIn::Fault::Truncated, StandIn::Fault::Dropped};
    for (const char *path : {"/traindb/*", kPlatformUpdate, kTrainDispatch}) {
        SCOPED_TRACE(path);
        const std::string role = gameRole();
        // Each fault is set once the one before it has been met, so they come one after the other.
        std::size_t met = 0;
        int applied = m_servers.faultsApplied();
        m_servers.inject(role, path, burst[0]);
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (met == burst.size() || m_servers.faultsApplied() == applied)
                return;
            applied = m_servers.faultsApplied();
            if (++met < burst.size())
                m_servers.inject(role, path, burst[met]);
        });
        driver.start(10);
        ASSERT_TRUE(run_until([&] { return met == burst.size(); }, 60s)) << met << " faults met";
        m_servers.clearFaults();
        const double burstSeconds = double(clock.elapsed()) / 1000.0;

        const int before = accepted();
        clock.restart();
        EXPECT_TRUE(run_until([&] { return accepted() > before; }, 30s))
            << "no train sent " << double(clock.elapsed()) / 1000.0 << " s after a burst of " << burstSeconds << " s";
        ::testing::Test::RecordProperty(std::string("next_dispatch_ms ") + path, int(clock.elapsed()));
        EXPECT_EQ(caption(), "取消挂机");
    }
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
}

// A stretch of faults of one kind, as a new user might meet them: one game request in ten fails while
// the bot plays, a reload asked with the refresh button among them, and the reload's MyDataList is
// hit for sure. All the while the shown game state stays whole; afterwards the record is the server's,
// no dispatch was claimed that the program could not read, and the bot goes on sending trains.
class BotThroughFaults : public BotEndToEnd, public ::testing::WithParamInterface<StandIn::Fault>
{
};

TEST_P(BotThroughFaults, KeepsItsStateAndGoesOnPlaying)
{
    ASSERT_NE(signIn(), nullptr);
    ASSERT_TRUE(run_until([this] { return dispatches() >= 1; }, 60s));
    const std::size_t trains = Automation::g_train_table.size();
    const std::size_t houses = Automation::g_houses.size();
    ASSERT_GT(trains, 0u);
    ASSERT_GT(houses, 0u);

    // What the window shows and the record holds must never be half-read.
    std::vector<std::string> broken;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const std::string station = control<QLineEdit>("编辑框_车站")->text().toStdString();
        const std::string running = m_main->statusPart(6)->text().toStdString();
        if (station != "2级")
            broken.push_back("station " + station);
        if (running.find('-') != std::string::npos)
            broken.push_back("running time " + running);
        if (Session::g_player.tok != "T0K3N")
            broken.push_back("tok " + Session::g_player.tok);
        if (Automation::g_train_table.size() != trains)
            broken.push_back("trains " + std::to_string(Automation::g_train_table.size()));
    });
    watcher.start(20);

    const StandIn::Fault fault = GetParam();
    const int hits = 6;
    m_servers.inject(gameRole(), "/traindb/*", StandIn::FaultRule {fault, hits, 1500ms, 10});
    m_servers.inject(gameRole(), "/traindb/MyDataList", StandIn::FaultRule {fault, 1, 1500ms, 1});
    // The refresh button, pressed between passes as a user would.
    ASSERT_TRUE(run_until([this] { return !Automation::g_pass_busy && status() == "正在挂机。"; }, 60s));
    QTest::mouseClick(control<QPushButton>("按钮_刷新信息"), Qt::LeftButton);
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
    EXPECT_TRUE(run_until([this, hits] { return m_servers.faultsApplied() >= hits + 1; }, 120s))
        << m_servers.faultsApplied() << " faults so far";
    m_servers.clearFaults();

    // It goes on playing.
    const int after = dispatches();
    EXPECT_TRUE(run_until([this, after] { return dispatches() >= after + 3; }, 90s)) << dispatches() - after;
    watcher.stop();
    EXPECT_TRUE(broken.empty()) << broken.size() << " times, first: " << (broken.empty() ? "" : broken.front());
    EXPECT_EQ(caption(), "取消挂机");
    EXPECT_TRUE(m_main->botTimer()->isActive());
    EXPECT_EQ(Automation::g_houses.size(), houses);
    EXPECT_EQ(Session::g_player.sl, "2");
    EXPECT_GT(std::int64_t(Session::g_player.sync), std::int64_t(1700000000));

    // Every dispatch it counted is one the server made, and logged with what the reply said.
    EXPECT_LE(Session::g_session.sent_count, dispatches());
    int claimed = 0;
    for (const std::string &line : log()) {
        if (!line.starts_with("发送一列火车["))
            continue;
        ++claimed;
        EXPECT_NE(line.find("EXP+48 金币+320 约在"), std::string::npos) << line;
    }
    EXPECT_EQ(claimed, Session::g_session.sent_count);
}

std::string faultName(const ::testing::TestParamInfo<StandIn::Fault> &info)
{
    return StandIn::faultText(info.param);
}

INSTANTIATE_TEST_SUITE_P(Faults, BotThroughFaults,
    ::testing::Values(StandIn::Fault::Delay, StandIn::Fault::Empty, StandIn::Fault::Garbage,
        StandIn::Fault::ServerError, StandIn::Fault::Truncated, StandIn::Fault::Dropped, StandIn::Fault::SessionLost),
    faultName);

} // namespace
