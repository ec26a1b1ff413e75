// Some of these tests open the program's windows, and with them Qt WebEngine.
// The start-up sequence on a real main window against the stand-in servers: a reload without a new
// entry, the intervals and buttons it leaves behind, the profile check that is refused and asked
// again, the database overload question answered Yes and No, the route requests, the wait while the
// reward page is open, and a window closed while the sequence runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

#include "automation/bot.h"
#include "automation/friends.h"
#include "automation/houses.h"
#include "automation/startup.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/upkeep.h"
#include "common/ending.h"
#include "common/sessionlife.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "support/automation.h"
#include "support/faultwindow.h"
#include "support/gamesession.h"
#include "support/realboxes.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using namespace Automation;

namespace {

// The tests tell a new entry from a plain reload by counting requests to this path: none after a
// reload, one for each entry.
const char *const kAppFrame = "/cgi-bin/qzapps/appframe.cgi";
const char *const kProfiles = "/traindb/ProfilesList";
const char *const kMyData = "/traindb/MyDataList";
const char *const kRequestProcess = "/traindb/TrainsRequestProcess";
// The log line that closes the route check. The sequence writes it after the reward step, so the
// tests use it as proof that the start-up got past the rewards and as the far end when they cut
// the route lines out of the log.
const char *const kRoutesChecked = "检查路线完毕!";

using Common::qstr;

// One house and one train, the least that gives the house list and the train table something to
// hold. Both train times lie in the past, 100 seconds apart; a test that needs the train standing
// at the station overwrites them.
StandIn::GamePlayer startingPlayer()
{
    StandIn::GamePlayer player;
    player.name = "测试镇长";
    StandIn::GameItem house;
    house.id = "9001";
    house.pid = "301";
    player.items.push_back(house);
    StandIn::GameTrain train;
    train.id = "8001";
    train.oid = "5001";
    train.arrHere = 1700000000;
    train.arrOr = 1700000100;
    player.trains.push_back(train);
    return player;
}

class StartUp : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    void SetUp() override
    {
        // This flag, like the session globals below, outlives a single test, so it is cleared here
        // and again in TearDown.
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
        // The close of the window under test must be what stops the sequence, not the end of the program.
        QApplication::setQuitOnLastWindowClosed(false);
        Session::g_ini_path = m_home.iniPath();
        Testing::enter_game_session(m_servers, m_home, "game_1", startingPlayer());
        Session::g_player = Session::initial_player_data();
        Session::g_toggle_done = false;
        Session::g_toggle_started = false;
        // The installed hooks are kept whole for TearDown and only a copy is changed. Counting
        // replaces the tray removal alone; the other hooks stay as they were.
        m_hooks = Session::main_window_hooks();
        Session::MainWindowHooks hooks = m_hooks;
        hooks.removeTrayIcon = [this] { ++m_trayRemovals; };
        Session::set_main_window_hooks(hooks);

        m_window = std::make_unique<Session::MainWindow>();
        box("选择框5")->setChecked(false); // no house upgrades in the way
        box("选择框2")->setChecked(true);
        // This box decides whether pending route requests are accepted. It starts unticked, and
        // the route request test ticks it where needed.
        box("选择框1")->setChecked(false);
        // The window's tag switches route management: with 真 the sequence enables the route
        // button, with 假 it leaves it off.
        Common::set_tag_text(m_window.get(), "真");
        // Four different numbers, so that a field read into the wrong setting shows. The sequence
        // scales them by different factors: 3 becomes 3000000, 250 becomes 250000, 30 becomes
        // 1800, and 7 stays 7.
        edit("编辑框_发送间隔")->setText(QStringLiteral("3"));
        edit("编辑框_旅客间隔")->setText(QStringLiteral("250"));
        edit("编辑框_切换间隔")->setText(QStringLiteral("30"));
        edit("编辑框_强制刷新")->setText(QStringLiteral("7"));
        // Disabled here so that a button found enabled afterwards was enabled by the sequence.
        for (const char *name : {"按钮_挂机", "按钮_刷新信息", "按钮_确认线路", "按钮_线路管理"})
            button(name)->setEnabled(false);
        // None of the fields filled in above gives -1, so a -1 found later means the sequence
        // never took the settings.
        Session::g_intervals = {-1, -1, -1};
        Session::g_switch_interval = -1;
        Session::g_force_refresh = -1;
        // Last, so that whatever the set-up itself asked of the servers does not count and every
        // test starts from zero requests.
        m_servers.clearRequests();
    }

    void TearDown() override
    {
        // The order matters: the timers stop while the window still exists, the window goes next,
        // and only then are the old hooks put back, so its destruction still meets the hooks it
        // was built with.
        m_window->botTimer()->stop();
        m_window->pingTimer()->stop();
        m_window.reset();
        Session::set_main_window_hooks(m_hooks);
        QApplication::setQuitOnLastWindowClosed(true);
        // The list that shows the log is a child of the window just destroyed, so the log must not
        // keep pointing at it.
        Common::set_log_list(nullptr);
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
        g_train_table.clear();
        g_houses.clear();
        g_run_start = 0;
        Session::g_player = Session::initial_player_data();
        Session::g_ini_path.clear();
        Session::g_force_refresh = 0;
    }

    // Runs the sequence and stops the timers it started, so that no pass or upkeep tick runs after it.
    void startUp(int enter)
    {
        LoginAndStart(enter);
        // Read before the timers are stopped below; afterwards nothing would tell whether the
        // sequence had left them running. If LoginAndStart throws, neither flag is written and the
        // timers stay as they are.
        m_botWasStarted = m_window->botTimer()->isActive();
        m_pingWasStarted = m_window->pingTimer()->isActive();
        m_window->botTimer()->stop();
        m_window->pingTimer()->stop();
    }

    QCheckBox *box(const char *name) const { return m_window->findChild<QCheckBox *>(qstr(name)); }
    QLineEdit *edit(const char *name) const { return m_window->findChild<QLineEdit *>(qstr(name)); }
    QPushButton *button(const char *name) const { return m_window->findChild<QPushButton *>(qstr(name)); }
    int count(const char *role, const char *path) const { return m_servers.count(role, path); }
    int game(const char *path) const { return count("game_1", path); }
    // The canvas page: "/" on the game server without "act" (the banner is "/?act=banner").
    int canvasPages() const
    {
        int n = 0;
        for (const StandIn::RecordedRequest &request : m_servers.requests("game_1", "/"))
            n += request.param("act").empty();
        return n;
    }

    std::vector<std::string> log() const
    {
        return Testing::log_messages(*m_window->findChild<QListWidget *>(qstr("列表框1")));
    }
    bool logged(const std::string &message) const
    {
        // log() builds a new vector on every call, so the search keeps one copy; begin and end
        // taken from two calls would belong to different vectors.
        const std::vector<std::string> lines = log();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }
    // Position of a message in the log, oldest first; -1 when absent.
    long at(const std::string &message) const
    {
        const std::vector<std::string> lines = log();
        // Finds the first occurrence only. After several runs without clearing the list, the
        // position is that of the oldest run.
        const auto found = std::find(lines.begin(), lines.end(), message);
        return found == lines.end() ? -1 : long(found - lines.begin());
    }

    // Runs action once, from inside the first event handling after condition holds, while the
    // sequence runs.
    void whenDuringStartUp(const std::function<bool()> &condition, const std::function<void()> &action)
    {
        // The window owns the timer, so it goes with the window. It ticks only while events are
        // handled, which is how the action gets to run in the middle of LoginAndStart. The two
        // functions are copied into the handler, but whatever they capture by reference must
        // outlive the watcher's last tick.
        auto *watcher = new QTimer(m_window.get());
        watcher->setInterval(20);
        QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, condition, action] {
            if (!condition())
                return;
            // Stopped before the action, because an action that handles events itself, such as
            // closing the window, would otherwise let the timer fire again and run it twice.
            watcher->stop();
            action();
        });
        watcher->start();
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::unique_ptr<Session::MainWindow> m_window;
    Session::MainWindowHooks m_hooks;
    int m_trayRemovals = 0;
    bool m_botWasStarted = false;
    bool m_pingWasStarted = false;
};

// Two runs on the same window: the first checks the whole sequence and what it leaves behind, the
// second repeats it with route management off and the bot already running.
TEST_F(StartUp, ReloadWithoutEntryTakesTheSettingsAndStartsTheBot)
{
    startUp(0);
    EXPECT_EQ(count("qzone_appframe", kAppFrame), 0) << "no new entry";
    EXPECT_EQ(canvasPages(), 0);
    const std::vector<std::string> lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "读取用户名称...");
    const std::vector<std::string> order = {"读取用户名称...", "读取游戏信息...", "读取好友信息...",
        "刷新信息(显示)...", "检查奖励...", "检查奖励完毕", kRoutesChecked, "开始挂机"};
    // Walks the log once and moves on only when a line equals the next expected message, so other
    // lines may stand in between. All eight found in order give 8; if 检查奖励... were missing, next
    // would stay at 4 and the failure would name that message. The size test comes first so that
    // order is not read past its end.
    std::size_t next = 0;
    for (const std::string &line : lines)
        next += next < order.size() && line == order[next];
    EXPECT_EQ(next, order.size()) << "missing or out of order: " << (next < order.size() ? order[next] : "");

    EXPECT_EQ(edit("编辑框_名字")->text(), qstr("测试镇长"));
    // 3 from the field times 1000000; the next is 250 times 1000, and the switch interval 30 times
    // 60.
    EXPECT_EQ(Session::g_intervals[0], 3000000);
    EXPECT_EQ(Session::g_intervals[1], 250000);
    EXPECT_EQ(Session::g_switch_interval, 1800);
    EXPECT_EQ(Session::g_force_refresh, 7);
    EXPECT_TRUE(m_botWasStarted);
    EXPECT_TRUE(m_pingWasStarted);
    EXPECT_EQ(m_window->pingTimer()->interval(), 1000);
    EXPECT_EQ(button("按钮_挂机")->text(), qstr("取消挂机"));
    for (const char *name : {"按钮_挂机", "按钮_刷新信息", "按钮_确认线路", "按钮_线路管理"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;

    // With route management off the route button stays off; a running bot is left running.
    Common::set_tag_text(m_window.get(), "假");
    // startUp stopped the bot, so it is started by hand to stand for one already running. The log
    // is not cleared between the runs, so an unchanged number of 开始挂机 lines means the second run
    // added none.
    m_window->botTimer()->start(1000);
    const long starts = std::count(lines.begin(), lines.end(), "开始挂机");
    startUp(0);
    EXPECT_FALSE(button("按钮_线路管理")->isEnabled());
    EXPECT_TRUE(m_botWasStarted);
    const std::vector<std::string> again = log();
    EXPECT_EQ(std::count(again.begin(), again.end(), "开始挂机"), starts) << "not switched a second time";
}

// A server that refuses the friends list and the train details whatever the session holds the start-up
// no longer: each is asked again after one repair, its refusal logged, and the bot starts.
TEST_F(StartUp, RefusalsThatNeverEndDoNotHoldTheStart)
{
    const char *friends = "/traindb/FriendsHaveInstalledList";
    const char *details = "/traindb/TrainDetailsList";
    {
        std::lock_guard lock(m_servers.worldMutex());
        const std::string refusal = R"({"res":-2,"msg":"参数错误"})";
        m_servers.world().players.byQq[Testing::kGameQq].rawFriendsList = refusal;
        // Far more refusals than the limit of 20 requests below, so they cannot run out and let a
        // later request succeed.
        m_servers.world().players.rawTrainDetails.assign(1000, refusal);
    }
    {
        // A sequence that kept asking would never return by itself; the limits turn that into a
        // failure that reached() reports. They cover this run only.
        const Testing::AskLimit friendsLimit(m_servers, "game_1", friends, 20);
        const Testing::AskLimit detailsLimit(m_servers, "game_1", details, 20);
        startUp(0);
        EXPECT_FALSE(friendsLimit.reached() || detailsLimit.reached())
            << game(friends) << " and " << game(details) << " requests";
    }
    // The refused request and the one after the repair. Two refused lists with one repair each
    // also explain the 2 expected of the open-info path.
    EXPECT_EQ(game(friends), 2);
    EXPECT_EQ(game(details), 2);
    EXPECT_EQ(count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 2);
    EXPECT_TRUE(logged(std::string(kFriendsRefusedLog)));
    EXPECT_TRUE(logged(std::string(kDetailsRefusedLog)));
    EXPECT_TRUE(logged(kRoutesChecked));
    EXPECT_TRUE(m_botWasStarted);
}

// The counterpart of the reload: asked for an entry, the sequence logs the three entry steps
// before it reads the user's name.
TEST_F(StartUp, EntryComesFirstWhenAsked)
{
    startUp(1);
    EXPECT_EQ(count("qzone_appframe", kAppFrame), 1);
    EXPECT_EQ(canvasPages(), 1);
    const std::vector<std::string> lines = log();
    // Must stop the test when it fails, since begin() + 4 on a shorter log would run past its end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
        (std::vector<std::string> {"获取KEY中...", "登录游戏...", "初始化数据...", "读取用户名称..."}));
    EXPECT_TRUE(logged(kRoutesChecked));
}

// Both refusals are good for one check only: the injected fault is spent by one request, and the
// lost session is mended by the new entry. The second check is therefore accepted.
TEST_F(StartUp, RefusedProfileCheckEntersAgainAndAsksAgain)
{
    struct Case
    {
        const char *what;
        std::function<void(StandIn::Servers &)> refuseOnce;
    };
    const Case cases[] = {
        {"an empty reply",
            [](StandIn::Servers &servers) { servers.inject("game_1", kProfiles, StandIn::Fault::Empty); }},
        {"a lost session",
            [](StandIn::Servers &servers) {
                std::lock_guard lock(servers.worldMutex());
                servers.world().accounts[Testing::kGameQq].sessionLost = true;
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_servers.clearRequests();
        // The cases share one window, and lines left from the first would push the second's out of
        // the first six places compared below.
        Common::log_list()->clear();
        c.refuseOnce(m_servers);
        startUp(0);
        EXPECT_EQ(game(kProfiles), 2);
        EXPECT_EQ(count("qzone_appframe", kAppFrame), 1) << "one new entry";
        const std::vector<std::string> lines = log();
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string> {"读取用户名称...", "获取KEY中...", "登录游戏...", "初始化数据...",
                "读取用户名称...", "读取游戏信息..."}));
        EXPECT_EQ(game(kMyData), 1) << "the data are loaded once, after the accepted check";
        EXPECT_TRUE(logged(kRoutesChecked));
        EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
    }
}

// Two overloaded checks but a single queued answer: the first refusal brings up the question, and
// the second must go by the answer already given.
TEST_F(StartUp, OverloadedServerAsksOnceAndGoesOnWhenToldTo)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.overloadedProfiles = 2;
    }
    auto *browser = m_window->findChild<QWebEngineView *>(qstr("超文本浏览框2"));
    // Emptied so that the OK found afterwards was put there by this run. The second run below
    // leaves the tag at OK.
    Common::set_tag_text(browser, "");
    Common::MessageBoxScript::queue(true);
    startUp(0);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kOverloadQuestion}) << "asked once";
    EXPECT_EQ(Common::tag_text(browser), "OK");
    // Two overloaded checks and the accepted one.
    EXPECT_EQ(game(kProfiles), 3);
    EXPECT_EQ(count("qzone_appframe", kAppFrame), 2) << "each refused check enters again";
    EXPECT_TRUE(logged(kRoutesChecked));
    EXPECT_TRUE(m_botWasStarted);
    EXPECT_EQ(m_trayRemovals, 0);

    // Answered once in this run: not asked again.
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.overloadedProfiles = 1;
    }
    // Forgets the question already shown, so that the empty list checked below speaks for the
    // second run alone.
    Common::MessageBoxScript::clear();
    startUp(0);
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
}

TEST_F(StartUp, OverloadedServerAnsweredNoEndsTheProgram)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.overloadedProfiles = 1;
    }
    m_window->show();
    Common::MessageBoxScript::queue(false);
    // The end of the program reaches the test as an exception. LoginAndStart is called directly
    // because startUp would have nothing to record after it; the code 0 marks an ordinary exit.
    try {
        LoginAndStart(0);
        ADD_FAILURE() << "the program went on";
    } catch (const Testing::ProgramEnded &ended) {
        EXPECT_EQ(ended.code, 0);
    }
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {kOverloadQuestion});
    EXPECT_EQ(m_trayRemovals, 1);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(game(kMyData), 0);
    EXPECT_EQ(count("qzone_appframe", kAppFrame), 0);
    EXPECT_FALSE(m_window->botTimer()->isActive());
}

// The question is up when the session ends (a change of user): the box goes with its session, and its
// going is no answer of the user's. The program goes on, the tray stays, and the start-up ends there.
TEST_F(StartUp, OverloadQuestionGoesWithItsSessionAndEndsNothing)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.overloadedProfiles = 1;
    }
    m_window->show();
    // Must exist before LoginAndStart, which does not return while the question is up; the session
    // is ended from inside that wait.
    const Testing::WhenBoxIsUp change(qstr(kOverloadQuestion), [] { Common::end_session(); });
    EXPECT_NO_THROW(LoginAndStart(0));
    // Opens a session again, so that the checks and the teardown do not run in the ended one.
    Common::begin_next_session();
    EXPECT_TRUE(change.acted());
    EXPECT_FALSE(change.outstayed()) << "the ended session's question waited for its user";
    EXPECT_EQ(m_trayRemovals, 0);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(game(kMyData), 0) << "the start-up went on";
}

// The three cases vary the tick box and the pending requests, and compare both what the log says
// and what the server was asked to do.
TEST_F(StartUp, RouteRequestsAreAcceptedOnlyWhenTicked)
{
    struct Case
    {
        const char *what;
        bool accept;
        bool pending;
        std::vector<std::string> routeLines; // between the rewards and the end of the route check
        // Number of calls, not of requests accepted: with two pending, one call covers both, so 1
        // here goes with 2 accepted entries on the server.
        int processed;
    };
    const Case cases[] = {
        {"ticked: accepted", true, true, {"检查路线..."}, 1},
        {"unticked: only said", false, true, {std::string(kRoutesNotAcceptedLog)}, 0},
        {"unticked, none pending", false, false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
            player.requests.clear();
            if (c.pending)
                player.requests = {{"66", "5353", "5001"}, {"67", "6464", "5001"}};
        }
        box("选择框1")->setChecked(c.accept);
        m_servers.clearRequests();
        Common::log_list()->clear();
        startUp(0);
        const std::vector<std::string> lines = log();
        const long from = at("检查奖励完毕");
        const long to = at(kRoutesChecked);
        // These two checks also keep the loop below within the log: it reads only the positions
        // strictly between the two messages.
        ASSERT_GE(from, 0);
        ASSERT_GT(to, from);
        std::vector<std::string> routeLines;
        for (long i = from + 1; i < to; ++i) {
            const std::string &line = lines[std::size_t(i)];
            // Other messages may fall in this stretch; only the two that tell how the requests
            // were treated are compared.
            if (line == "检查路线..." || line == kRoutesNotAcceptedLog)
                routeLines.push_back(line);
        }
        EXPECT_EQ(routeLines, c.routeLines);
        EXPECT_EQ(game(kRequestProcess), c.processed);
        // Held to the end of this pass through the loop and released before the next case locks
        // the world again.
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(m_servers.world().players.byQq[Testing::kGameQq].acceptedRequests.size(), c.accept ? 2u : 0u);
        m_servers.world().players.byQq[Testing::kGameQq].acceptedRequests.clear();
    }
}

// With one reward to claim and automatic picking off, the sequence shows the reward page and must
// hold the route check and the bot until the user has picked.
TEST_F(StartUp, WaitsWhileTheRewardPageIsOpen)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::GameRewards &rewards = m_servers.world().players.byQq[Testing::kGameQq].rewards;
        rewards.canGetNum = 1;
        rewards.giveItems = R"([{"id":"g1","cash":500}])";
    }
    box("选择框20")->setChecked(false); // the user picks the reward
    auto *pages = m_window->findChild<QTabWidget *>(qstr("选择夹1"));
    // Starts from the first page, so that the later check can show that the user was brought back
    // from the reward page, index 4.
    pages->setCurrentIndex(0);

    // Once the page has been open for longer than one step of the wait, the user picks the reward.
    std::optional<QElapsedTimer> open;
    // Both start as true, the failing value: if the action never runs, the checks below fail
    // instead of passing unnoticed.
    bool finishedWhileOpen = true;
    bool botStartedWhileOpen = true;
    whenDuringStartUp(
        [&] {
            // The log line shows that the reward step itself is over, so from here on only the
            // open page can be holding the sequence.
            if (pages->currentIndex() != 4 || !logged("检查奖励完毕"))
                return false;
            if (!open) {
                open.emplace();
                open->start();
            }
            return open->elapsed() > 2500;
        },
        [&] {
            finishedWhileOpen = logged(kRoutesChecked);
            botStartedWhileOpen = m_window->botTimer()->isActive();
            button("按钮_奖励_1")->click();
        });
    startUp(0);

    ASSERT_TRUE(open.has_value()) << "the reward page was never shown";
    EXPECT_FALSE(finishedWhileOpen);
    EXPECT_FALSE(botStartedWhileOpen);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_GT(at(kRoutesChecked), at("连续登录获得:x500 金币"));
    EXPECT_TRUE(m_botWasStarted);
    std::lock_guard lock(m_servers.worldMutex());
    EXPECT_EQ(m_servers.world().players.byQq[Testing::kGameQq].rewards.claimed, std::vector<std::string> {"g1"});
}

// A reload or a new entry whose definition files cannot be had keeps the definitions of the start
// before it: the train table still knows its train's car, the house its kinds, and the bot still sends
// the train.
TEST_F(StartUp, ReEntryThatCannotHaveTheDefinitionsKeepsThoseInUse)
{
    // No interval between sends, because the cases below each send a train soon after the one
    // before.
    edit("编辑框_发送间隔")->setText(QStringLiteral("0"));
    box("选择框17")->setChecked(false); // fast mode: the platform is filled from the houses' kinds
    // Replaces the whole player, which undoes the dispatch of the case before, and sets the
    // arrival 100 seconds back from the present. It takes the world's lock itself, so it must not
    // be called with that lock held.
    const auto trainAtTheStation = [this] {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
        player = startingPlayer();
        player.trains[0].arrOrNull = true;
        player.trains[0].arrHere = std::int64_t(std::time(nullptr)) - 100;
    };
    trainAtTheStation();
    startUp(0);
    ASSERT_EQ(g_train_table.size(), 1u);
    // This and the sizes below are what a good load gives. The assertions on capacity and offered
    // rule out zero, since comparing zero with zero later would prove nothing.
    const std::int32_t capacity = g_train_table[0]->capacity;
    ASSERT_GT(capacity, 0);
    const std::size_t cars = Session::g_car_defs.cars.size();
    const std::size_t levels = Session::g_levels.size();
    const std::size_t nodes = Session::g_industry_defs.nodes.size();
    const std::size_t mixtures = Session::g_mixture_defs.mixtures.size();
    const int offered = m_window->findChild<QComboBox *>(qstr("组合框_列车"))->count();
    ASSERT_GT(offered, 0);

    struct Case
    {
        const char *what;
        StandIn::Fault fault;
        int enter; // 0: the refresh button's reload; 1: a new entry, as after a server switch
    };
    const Case cases[] = {
        {"empty", StandIn::Fault::Empty, 0},
        {"garbage", StandIn::Fault::Garbage, 1},
        {"server error", StandIn::Fault::ServerError, 0},
        {"cut short", StandIn::Fault::Truncated, 1},
        {"dropped", StandIn::Fault::Dropped, 0},
        {"30 MB of something else", StandIn::Fault::Huge, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trainAtTheStation();
        // Every path under /vos/ fails, and -1 keeps the rule until clearFaults, so asking again
        // within the start-up does not help either.
        m_servers.inject("game_1", "/vos/*", c.fault, -1);
        startUp(c.enter);
        m_servers.clearFaults();

        EXPECT_EQ(Session::g_car_defs.cars.size(), cars);
        EXPECT_EQ(m_window->findChild<QComboBox *>(qstr("组合框_列车"))->count(), offered);
        EXPECT_EQ(Session::g_levels.size(), levels);
        EXPECT_EQ(Session::g_industry_defs.nodes.size(), nodes);
        EXPECT_EQ(Session::g_mixture_defs.mixtures.size(), mixtures);
        ASSERT_EQ(g_train_table.size(), 1u);
        EXPECT_EQ(g_train_table[0]->capacity, capacity);
        ASSERT_EQ(g_houses.size(), 1u);
        EXPECT_GT(g_houses[0]->cargo_ids.size(), kCollectionCargoIds.size()) << "the house's own kinds too";

        // Requests are not cleared between the cases, so the total keeps growing and only the
        // increase by one tells about this pass.
        const int sent = game("/traindb/TrainDispatch");
        m_window->botTimer()->start(1h); // on; the test runs the pass itself
        RunAutomationPass();
        m_window->botTimer()->stop();
        EXPECT_EQ(game("/traindb/TrainDispatch"), sent + 1) << "the bot still sends the train";
    }
}

// The window is closed while a reply is awaited. The sequence must notice this when the reply
// comes and leave settings, buttons and timers untouched.
TEST_F(StartUp, WindowClosedMeanwhileStopsItBeforeTheSettingsAndTimers)
{
    m_window->show();
    m_servers.inject("game_1", kMyData, StandIn::Fault::Delay, 1, 1500ms);
    bool closed = false;
    whenDuringStartUp([this] { return game(kMyData) > 0; },
        [&] {
            Common::MessageBoxScript::queue(true); // 是否退出软件?
            closed = m_window->close();
        });
    startUp(0);

    ASSERT_TRUE(closed);
    EXPECT_TRUE(m_window->closed());
    // Together with the next line this places the stop: the step that was waiting had begun, and
    // the one that shows the data never did.
    EXPECT_TRUE(logged("读取游戏信息..."));
    EXPECT_FALSE(logged("刷新信息(显示)..."));
    EXPECT_FALSE(logged(kRoutesChecked));
    EXPECT_EQ(Session::g_intervals, (std::array<std::int64_t, 3> {-1, -1, -1})) << "no interval taken";
    EXPECT_EQ(Session::g_switch_interval, -1);
    EXPECT_EQ(Session::g_force_refresh, -1);
    EXPECT_FALSE(m_botWasStarted);
    EXPECT_FALSE(m_pingWasStarted);
    // The text the button carries while the bot is off; a start would have changed it to 取消挂机.
    EXPECT_EQ(button("按钮_挂机")->text(), qstr("开始挂机"));
    EXPECT_FALSE(button("按钮_挂机")->isEnabled());
    EXPECT_FALSE(button("按钮_刷新信息")->isEnabled());
    EXPECT_EQ(game("/traindb/hasCollect"), 0);
}

} // namespace
