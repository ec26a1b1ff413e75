// Some of these tests open the program's windows, and with them Qt WebEngine.
// The upkeep timer against the stand-in game servers: the clock text, the schedule of the keep-alive,
// the pending route requests and the collection progress, the forced refresh, replies of every shape
// to getPendingStops, and the switch to the other game server of a signed-in account.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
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
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "automation/routerequests.h"
#include "automation/startup.h"
#include "automation/traintable.h"
#include "automation/upkeep.h"
#include "common/clock.h"
#include "common/ending.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamerequest.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "support/automation.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using namespace Automation;

namespace {

const char *const kQq = "40021";
// Only the switch tests sign in with a password; the Upkeep fixture fills in the session keys
// directly.
const char *const kPassword = "Upk33p-Pass";
const char *const kMyData = "/traindb/MyDataList";
const char *const kPending = "/traindb/getPendingStops";
const char *const kCollect = "/traindb/hasCollect";
const char *const kProcess = "/traindb/TrainsRequestProcess";
const char *const kOpenInfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";

using Common::qstr;
using Testing::run_until;

// The computer's clock moved by the offset to the game server. g_run_start is kept in this time,
// so running times must be worked out from it and not from the local clock.
std::int64_t serverNow()
{
    return Common::UnixNow() + Common::g_server_time_offset;
}

// Hours are not wrapped into days and may take three digits: 360000 seconds are 100 hours. 36610
// is 10 * 3600 + 10 * 60 + 10, so it checks all three parts at once.
TEST(UpkeepClock, Format)
{
    struct Case
    {
        int seconds;
        const char *text;
    };
    const Case cases[] = {
        {3599, "00:59:59"}, {3600, "01:00:00"}, {7199, "01:59:59"}, {0, "00:00:00"}, {59, "00:00:59"},
        {60, "00:01:00"}, {360000, "100:00:00"}, {36610, "10:10:10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatClock(c.seconds), c.text) << c.seconds;
}

// Fixture for single ticks: the tests call OnPingTimer or its actions themselves. SetUp switches
// off everything a tick might do besides the schedule, and each test turns on what it needs.
class Upkeep : public Testing::SignedIn
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    void SetUp() override
    {
        // The keys are set before enterGame, which starts the session with them. The openid,
        // openkey and access token turn up again in the bodies that KeepAliveBody compares.
        m_keys.qq = kQq;
        m_keys.gtk = "5551313";
        m_keys.openid = "UPK33POPENID";
        m_keys.openkey = "UPK33POPENKEY";
        m_keys.uid = "7321";
        m_keys.accessToken = "7321|1700000000|u";
        StandIn::GamePlayer player;
        player.requests = {{"66", "5353", "5001"}, {"67", "6464", "5002"}};
        enterGame(player);
        {
            std::lock_guard lock(m_servers.worldMutex());
            // The second field of a request is the friend's number, and the profiles give the name
            // for it. The line logged for an accepted route shows that name.
            m_servers.world().players.profiles["5353"] = "李大山";
            m_servers.world().players.profiles["6464"] = "王小花";
        }
        // These two values go out in the keep-alive as lts and las, so they are fixed here for the
        // comparison of the body.
        Session::g_player.sync = 1700000500;
        Session::g_player.las = 1699999000;
        // Zero turns the forced refresh off. The long switch interval is a second guard besides
        // the unticked 选择框3, so no test here changes servers by accident.
        Session::g_force_refresh = 0;
        Session::g_switch_interval = 1800;

        openMainWindow();
        // 选择框1 accepts pending routes and 选择框3 switches servers. They are controls of the main
        // window, so that has to be open first.
        box("选择框1")->setChecked(false);
        box("选择框3")->setChecked(false);
    }

    void TearDown() override
    {
        // Both are globals that outlive the fixture. A start time left behind would make the next
        // test's first tick count from an old run.
        g_run_start = 0;
        Session::g_force_refresh = 0;
    }

    QCheckBox *box(const char *name) const { return control<QCheckBox>(name); }
    QListWidget *logList() const { return control<QListWidget>("列表框1"); }

    // Game paths of the requests since the last clear, in order.
    std::vector<std::string> gamePaths() const
    {
        std::vector<std::string> paths;
        for (const auto &request : m_servers.requests()) {
            // Both game servers count, while requests to the sign-in pages are left out, so the
            // expected lists hold game traffic alone.
            if (request.role == "game_1" || request.role == "game_2")
                paths.push_back(request.path);
        }
        return paths;
    }

    // One tick at the given running time. A second boundary between setting the start and the tick
    // would shift it, so the tick is repeated until its running time is the one asked for.
    void tickAt(std::int64_t elapsed)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Cleared on every attempt, so a repeated tick does not leave the requests and log
            // lines of the shifted one for the caller to find.
            m_servers.clearRequests();
            logList()->clear();
            g_run_start = serverNow() - elapsed;
            OnPingTimer();
            // The status bar shows the running time the tick really used. For 1800 the text must
            // be "00:30:00"; if a second passed in between it reads "00:30:01", and the tick is
            // tried again.
            if (m_main->statusPart(6)->text().toStdString() == FormatClock(int(elapsed)))
                return;
        }
        // FAIL returns from this helper only, so the calling test goes on to its own checks.
        FAIL() << "no tick ran at " << elapsed;
    }
};

// The rows fit three periods: the keep-alive every 600 seconds, the pending routes every 180 and
// the collections every 1800. So 900 is due for the routes alone, 1200 for the keep-alive alone,
// and 1800, a multiple of all three, for everything. One second early or late, nothing is sent.
TEST_F(Upkeep, ScheduleOfTheScheduledActions)
{
    struct Case
    {
        std::int64_t elapsed;
        // Compared as a list, so the order of the requests within a tick matters as well as which
        // ones are sent.
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {1800, {kMyData, kPending, kCollect}}, // all three, in this order
        {180, {kPending}},
        {540, {kPending}},
        {600, {kMyData}},
        {1200, {kMyData}},
        {3600, {kMyData, kPending, kCollect}},
        {5400, {kMyData, kPending, kCollect}},
        {900, {kPending}},
        {599, {}},
        {1801, {}},
        {7, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        tickAt(c.elapsed);
        EXPECT_EQ(gamePaths(), c.paths);
    }
}

TEST_F(Upkeep, FirstTickStartsTheRunAndShowsTheClock)
{
    g_run_start = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::int64_t before = serverNow();
        OnPingTimer();
        if (serverNow() != before)
            continue;
        EXPECT_EQ(g_run_start, before);
        EXPECT_EQ(m_main->statusPart(1)->text().toStdString(), Common::UnixToText(int(before)));
        EXPECT_EQ(m_main->statusPart(6)->text().toStdString(), "00:00:00");
        // Zero is a multiple of every period, yet the tick that starts the run must not set off
        // the scheduled actions.
        EXPECT_TRUE(gamePaths().empty()) << "nothing is due at the first second";
        // A later tick keeps the start: the run is counted from the first tick.
        const std::int64_t start = g_run_start;
        OnPingTimer();
        EXPECT_EQ(g_run_start, start);
        return;
    }
    FAIL() << "the clock kept moving";
}

TEST_F(Upkeep, KeepAliveBody)
{
    RefreshMyData();
    std::vector<std::string> bodies;
    {
        std::lock_guard lock(m_servers.worldMutex());
        for (const auto &[path, body] : m_servers.world().players.bodies)
            if (path == kMyData)
                bodies.push_back(body);
    }
    // An ASSERT, because bodies[0] is read next. It also shows that one refresh sends the
    // keep-alive once.
    ASSERT_EQ(bodies.size(), 1u);
    // fbtok carries the access token, and las and lts are written as numbers without quotes. The
    // whole text is compared, so the order of the keys is fixed too.
    EXPECT_EQ(bodies[0], "{\"fbtok\":\"7321|1700000000|u\",\"tok\":\"T0K3N\",\"las\":1699999000,"
                         "\"openkey\":\"UPK33POPENKEY\",\"fbname\":\"\",\"lts\":1700000500,\"openid\":\"UPK33POPENID\"}");
    EXPECT_EQ(pending_stops_body(),
              "{\"fbtok\":\"7321|1700000000|u\",\"tok\":\"T0K3N\",\"openkey\":\"UPK33POPENKEY\",\"openid\":\"UPK33POPENID\"}");
}

TEST_F(Upkeep, LostSessionIsRepaired)
{
    for (const char *path : {kMyData, kPending}) {
        SCOPED_TRACE(path);
        m_servers.clearRequests();
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().accounts[kQq].sessionLost = true;
        }
        if (std::string(path) == kMyData)
            RefreshMyData();
        else
            ProcessPendingStops();
        // The repair shows in a new request for the open info, the page that hands out the session
        // keys.
        EXPECT_GT(m_servers.count("qq_appsupport", kOpenInfo), 0);
        EXPECT_EQ(m_servers.count("game_1", kProcess), 0);
        // The mark is taken back by hand, so the second path starts from a working session as the
        // first one did.
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts[kQq].sessionLost = false;
    }
}

TEST_F(Upkeep, PendingStopsRepliesOfEveryShape)
{
    std::string huge = "{\"res\":0,\"reqs\":[";
    for (int i = 0; i < 100000; ++i)
        huge += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"efbuid\":\"1\",\"oid\":\"2\"}";
    huge += "]}";
    // Grown without ids: nothing in it names a request to accept.
    std::string noIds = "{\"res\":0,\"reqs\":[";
    for (int i = 0; i < 34175; ++i)
        noIds += std::string(i ? "," : "") + "{\"efbuid\":\"1\",\"oid\":\"2\"}";
    noIds += "]}";
    const std::string notAccepted(kRoutesNotAcceptedLog);
    struct Case
    {
        const char *what;
        bool accept; // 选择框1
        std::string raw;
        bool inject;
        // Used only when inject is true; the other rows carry Delay just to fill the field.
        StandIn::Fault fault;
        std::vector<std::string> ids; // the list afterwards; the list before is {"keep"}
        std::vector<std::string> log;
        // One request covers all accepted routes, so two pending ones still count 1. When the list
        // has no usable id the count stays 0, as no request is sent.
        int processRequests;
    };
    const Case cases[] = {
        {"two pending, not accepted", false, "", false, StandIn::Fault::Delay, {"66", "67"}, {notAccepted}, 0},
        {"two pending, accepted", true, "", false, StandIn::Fault::Delay, {"66", "67"},
         {"确认好友[李大山]线路成功!", "确认好友[王小花]线路成功!"}, 1},
        {"none pending, not accepted: no line", false, "{\"res\":0,\"reqs\":[]}", false, StandIn::Fault::Delay, {}, {}, 0},
        {"none pending, accepted: no request", true, "{\"res\":0,\"reqs\":[]}", false, StandIn::Fault::Delay, {}, {}, 0},
        {"empty reply", true, "", true, StandIn::Fault::Empty, {"keep"}, {}, 0},
        {"not JSON", true, "", true, StandIn::Fault::Garbage, {"keep"}, {}, 0},
        {"truncated", true, "{\"res\":0,\"reqs\":[{\"id\":\"5", false, StandIn::Fault::Delay, {"keep"}, {}, 0},
        {"refused", true, "{\"res\":-2,\"msg\":\"x\"}", false, StandIn::Fault::Delay, {"keep"}, {}, 0},
        {"JSON null", true, "null", false, StandIn::Fault::Delay, {"keep"}, {}, 0},
        {"res as text", false, "{\"res\":\"0\",\"reqs\":[{\"id\":\"9\",\"efbuid\":\"5353\",\"oid\":1}]}", false,
         StandIn::Fault::Delay, {"9"}, {notAccepted}, 0},
        {"reqs not an array", false, "{\"res\":0,\"reqs\":5}", false, StandIn::Fault::Delay, {}, {}, 0},
        {"elements of other types", false, "{\"res\":0,\"reqs\":[5,null,{\"id\":7,\"efbuid\":null}]}", false,
         StandIn::Fault::Delay, {"null", "null", "7"}, {notAccepted}, 0},
        {"entries without ids, accepted: no request", true, noIds, false, StandIn::Fault::Delay,
         std::vector<std::string>(34175, "null"), {}, 0},
        {"ids of other types, accepted: only the numbers are asked for", true,
         "{\"res\":0,\"reqs\":[{\"id\":null},{\"id\":\"\"},{\"id\":66},{\"id\":[67]},{\"id\":\"67\"},{}]}",
         false, StandIn::Fault::Delay, {"null", "", "66", "[ 67 ]", "67", "null"},
         {"确认好友[李大山]线路成功!", "确认好友[王小花]线路成功!"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_servers.clearRequests();
        // Drops a fault that the previous row did not use up, which would otherwise hit this row's
        // reply.
        m_servers.clearFaults();
        logList()->clear();
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[kQq];
            // Put back for each row, because accepting takes the requests off the server's list.
            player.requests = {{"66", "5353", "5001"}, {"67", "6464", "5002"}};
            player.rawPendingStops = c.raw;
        }
        if (c.inject)
            m_servers.inject("game_1", kPending, c.fault);
        box("选择框1")->setChecked(c.accept);
        // A marker for the old list. Replies that fail, are cut short or carry a res other than 0
        // must leave it in place, while an accepted reply replaces it, even with nothing: "reqs":5
        // gives an empty list. A res of "0" sent as text still counts as success.
        Session::g_player.requests = {{"keep", "1", "2"}};

        ProcessPendingStops();

        std::vector<std::string> ids;
        for (const auto &request : Session::g_player.requests)
            ids.push_back(request.id);
        // Entries are kept even when they are malformed: one without an id, or one that is not an
        // object, is listed as "null", and [67] as "[ 67 ]". They stay in the list, but only ids
        // that are plain numbers are asked for.
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(m_servers.count("game_1", kProcess), c.processRequests);
    }

    SCOPED_TRACE("huge");
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.byQq[kQq].rawPendingStops = huge;
    }
    // Accepting is off here, so the check is about reading the long list and not about sending a
    // request with 100000 ids.
    box("选择框1")->setChecked(false);
    ProcessPendingStops();
    // An ASSERT, because the next lines read entry 99999, which does not exist in a shorter list.
    ASSERT_EQ(Session::g_player.requests.size(), 100000u);
    EXPECT_EQ(Session::g_player.requests[99999].id, "99999");
    EXPECT_EQ(Session::g_player.requests[99999].efbuid, "1");
}

TEST_F(Upkeep, PendingStopsAreAcceptedOnceOnTheServer)
{
    box("选择框1")->setChecked(true);
    ProcessPendingStops();
    {
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(m_servers.world().players.byQq[kQq].acceptedRequests, (std::vector<std::string>{"66", "67"}));
    }
    // The next fetch finds nothing left: no request, no line.
    logList()->clear();
    ProcessPendingStops();
    EXPECT_TRUE(Session::g_player.requests.empty());
    EXPECT_TRUE(log().empty());
    // Counted over both calls: the first accepted the two routes, and the second found an empty
    // list and sent nothing.
    EXPECT_EQ(m_servers.count("game_1", kProcess), 1);
}

TEST_F(Upkeep, ForcedRefresh)
{
    struct Case
    {
        int minutes;         // 编辑框_强制刷新
        int minutesAgo;      // since the last forced refresh
        bool fetches;
    };
    const Case cases[] = {
        {0, 100, false}, {5, 4, false}, {5, 5, true}, {1, 60, true}, {10, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " minutes, last " << c.minutesAgo << " ago");
        m_servers.clearRequests();
        Session::g_force_refresh = c.minutes;
        // The extra second puts the last refresh just past the full minute. Five minutes ago
        // becomes 301 seconds, so an interval of five is due, while four minutes ago is 241
        // seconds and is not.
        const Common::DateTime last
            = Common::datetime_add(Common::now(), Common::TimeUnit::Second, -60 * c.minutesAgo - 1);
        g_last_forced_refresh = last;
        g_run_start = serverNow() - 7; // no scheduled action is due
        const Common::DateTime before = Common::now();
        OnPingTimer();
        const Common::DateTime after = Common::now();
        // The running time of 7 seconds matches no period of the schedule, so this request can
        // come only from the forced refresh. With 0 minutes it stays off, however long ago the
        // last one was.
        EXPECT_EQ(m_servers.count("game_1", kPending), c.fetches ? 1 : 0);
        if (c.fetches) {
            // Taken during the tick, however long a busy machine made it.
            EXPECT_GE(g_last_forced_refresh.seconds, before.seconds);
            EXPECT_LE(g_last_forced_refresh.seconds, after.seconds);
        } else {
            // A tick that is not due must leave the time alone. If it moved with every tick, the
            // interval would never run out.
            EXPECT_EQ(g_last_forced_refresh, last);
        }
    }
}

TEST_F(Upkeep, SwitchCountdownIsCountedInTicks)
{
    box("选择框3")->setChecked(true);
    Session::g_switch_interval = 3;
    g_run_start = serverNow() - 7;
    // Three calls in quick succession take the countdown from 3 to 0, so it goes by ticks and not
    // by the clock. Reaching 0 does not switch yet; that is left to the following tick.
    for (int expected : {2, 1, 0}) {
        OnPingTimer();
        EXPECT_EQ(Session::g_switch_interval, expected);
    }
    // Unticked before the next tick, which would start the switch now that the countdown is at 0.
    box("选择框3")->setChecked(false);
    OnPingTimer();
    EXPECT_EQ(Session::g_switch_interval, 0) << "no countdown and no switch while switching is off";
    EXPECT_EQ(Session::g_session.server_base, m_servers.base("game_1"));
}

// A signed-in account with switching on: the bot stops, the session moves to the other game server,
// the start-up runs there and the bot and the upkeep timer run again.
class UpkeepSwitch : public Testing::SignedIn
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    void SetUp() override
    {
        m_keys.qq = kQq;
        m_keys.openid = "SW1TCHOPENID";
        m_keys.openkey = "SW1TCHOPENKEY";
        m_keys.uid = "74021";
        m_keys.accessToken = "74021|1700000000|sw";
        // Written before signing in, so that the settings are read from it; the section is named
        // after the account. Time3 is the one Time entry that is not 0, and the test expects a
        // countdown of 60 seconds after the sign-in.
        m_home.writeFile("train_config.ini",
            std::string("[配置]\nappParams=\n[") + kQq
                + "]\n首次=0\nTime=0\nTime2=0\nTime3=1\nTime4=0\n安全模式=1\n自动升级房屋=0\n城市之家=0\n动物乐园=0\n"
                  "中国风=0\n动画总动员=0\n自动接受=0\n自动发送_Time=0\n");
        g_run_start = 0;
    }

    void TearDown() override { g_run_start = 0; }

    // Signs in with this fixture's password and player. The base version has to be named in full,
    // because this function hides it.
    Session::MainWindow *signIn()
    {
        StandIn::GamePlayer player;
        player.name = "换服镇长";
        return SignedIn::signIn(kPassword, player);
    }

    // The caption names what a click would do, so 取消挂机 means that the bot is running.
    std::string caption() const { return control<QPushButton>("按钮_挂机")->text().toStdString(); }
};

TEST_F(UpkeepSwitch, SwitchesToTheOtherServerWhenTheCountdownEnds)
{
    ASSERT_NE(signIn(), nullptr);
    // The sign-in may end up on either game server, so the two roles are worked out here instead
    // of being assumed.
    const bool startedOnSecond = Session::g_session.server_base == m_servers.base("game_2");
    const std::string from = startedOnSecond ? "game_2" : "game_1";
    const std::string to = startedOnSecond ? "game_1" : "game_2";
    // Not being on the second server does not prove being on the first, so the base address is
    // checked before anything relies on it.
    ASSERT_EQ(Session::g_session.server_base, m_servers.base(from));
    ASSERT_TRUE(m_main->pingTimer()->isActive());
    ASSERT_EQ(caption(), "取消挂机");
    EXPECT_EQ(Session::g_switch_interval, 60) << "one minute from the settings page";

    // Two ticks of countdown left; the tick after them switches.
    Session::g_switch_interval = 2;
    // Counted before the switch, so that only a start-up that runs after it can raise the number.
    const int profilesThere = m_servers.count(to, "/traindb/ProfilesList");
    const auto ticked = std::chrono::steady_clock::now();
    // Ticked after the countdown is set, so no tick counts down from the longer value of the
    // settings page.
    m_main->findChild<QCheckBox *>(qstr("选择框3"))->setChecked(true);
    ASSERT_TRUE(run_until([this] { return logCount(std::string(kSwitchedLog)) > 0; }, 60s));
    const auto took = std::chrono::steady_clock::now() - ticked;
    // Two ticks bring the countdown to 0 and a third one switches. Ticks come a second apart, so
    // that spans about two seconds, and 1500 ms leaves room for an uneven timer.
    EXPECT_GE(took, 1500ms) << "the countdown ran first";

    EXPECT_EQ(Session::g_session.server_base, m_servers.base(to));
    EXPECT_GT(m_servers.count(to, "/traindb/ProfilesList"), profilesThere) << "the start-up ran there";
    EXPECT_TRUE(m_main->pingTimer()->isActive());
    EXPECT_EQ(caption(), "取消挂机") << "the bot runs again";
    // The start-up set the countdown to 60 again; a few ticks may have passed before this check,
    // hence the lower limit.
    EXPECT_GE(Session::g_switch_interval, 55);

    // The bot was stopped before the switch and started again by the start-up on the new server.
    const std::vector<std::string> order = {"取消挂机", std::string(kSwitchingLog), "获取KEY中...", "读取用户名称...",
                                            "开始挂机", std::string(kSwitchedLog)};
    const std::vector<std::string> lines = log();
    std::size_t next = 0;
    // Walks through the log once and moves on only when a line equals the next expected one; other
    // lines in between are skipped. The search begins at 取消挂机, so start-up lines from the first
    // sign-in do not count for those after the switch.
    for (const std::string &line : lines)
        next += next < order.size() && line == order[next];
    EXPECT_EQ(next, order.size()) << "missing or out of order: " << (next < order.size() ? order[next] : "");

    // The countdown starts again from the settings page: no second switch soon after.
    run_until([] { return false; }, 2500ms);
    EXPECT_EQ(logCount(std::string(kSwitchingLog)), 1);
    EXPECT_EQ(Session::g_session.server_base, m_servers.base(to));

    // Switching back goes to the first server again.
    Session::g_switch_interval = 0;
    // The log is not cleared in between, so the second switch is the one that brings the count
    // above 1.
    ASSERT_TRUE(run_until([this] { return logCount(std::string(kSwitchedLog)) > 1; }, 60s));
    EXPECT_EQ(Session::g_session.server_base, m_servers.base(from));
}

} // namespace
