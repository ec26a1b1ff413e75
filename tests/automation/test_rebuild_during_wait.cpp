// The train table rebuilt while a pass or a route action waits for the game server, against the
// stand-in: what a dispatch changed reaches the rebuilt table and the player data it is made from, a
// route is left only for the train its list item names, and a list row refilled meanwhile with another
// train is not edited for the one asked about. The second detail list after a leave folded into a
// refresh under way. The player data and the house list reloaded while a dispatch or a passenger load
// waits: the platform, the sequence number and the harvest count go on from what the server holds.
// Also the pass with a platform level from the server whose limit leaves the int range.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/dispatch.h"
#include "automation/houses.h"
#include "automation/mainlists.h"
#include "automation/passengers.h"
#include "automation/signature.h"
#include "automation/traindetails.h"
#include "automation/trainactions.h"
#include "automation/traintable.h"
#include "common/runtime.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/automation.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;
using namespace std::chrono_literals;

namespace {

const char *const kTrainDispatch = "/traindb/TrainDispatch";
const char *const kRouteDispatch = "/traindb/LocTrainDispatch";
const char *const kTrainLeave = "/traindb/TrainLeave";
const char *const kOpenInfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";
const char *const kPlatformUpdate = "/traindb/PlatformUpdate";
const char *const kIndustriesUpdate = "/traindb/IndustriesUpdate";

// Runs action once, from inside the wait for the first request to path, which the stand-in holds
// back for a while.
class DuringRequest
{
public:
    DuringRequest(StandIn::Servers &servers, const char *path, std::function<void()> action)
    {
        servers.inject("game_1", path, StandIn::Fault::Delay, 1, 3000ms);
        QObject::connect(&m_watcher, &QTimer::timeout, [this, &servers, path, action = std::move(action)] {
            if (m_done || servers.count("game_1", path) == 0)
                return;
            m_done = true;
            m_watcher.stop();
            action();
        });
        m_watcher.start(10);
    }
    bool done() const { return m_done; }

private:
    QTimer m_watcher;
    bool m_done = false;
};

// Waits (without handling events) until the test player on the stand-in satisfies reached; false when
// it has not after a generous while.
template <typename Check> bool serverReaches(StandIn::Servers &servers, Check reached)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        {
            std::lock_guard lock(servers.worldMutex());
            if (reached(servers.world().players.byQq[Testing::kGameQq]))
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// When a refresh inside a request reads the player data: before the server has handled the request
// or after.
struct RefreshCase
{
    const char *what;
    bool readAfter;
};

// The platform as "id|flag" texts, as the server keeps it.
std::vector<std::string> platformTexts()
{
    std::vector<std::string> texts;
    const Session::PlayerData &player = Session::g_player;
    for (std::size_t i = 0; i < player.platform_ids.size(); ++i)
        texts.push_back(std::to_string(player.platform_ids[i]) + "|"
            + (i < player.platform_flags.size() ? player.platform_flags[i] : std::string("?")));
    return texts;
}

StandIn::GameTrain dueTrain(const std::string &id, const std::string &oid, std::int64_t now)
{
    StandIn::GameTrain train;
    train.id = id;
    train.oid = oid;
    train.arrOrNull = true;
    train.arrHere = now - 20;
    return train;
}

// The pass on controls of the test's own, in fast mode without houses: the platform holds what the
// player data says and nothing is added.
class PassRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::int64_t now = std::time(nullptr);
        StandIn::GamePlayer player;
        player.sl = "10"; // room for 80: a platform of 40 is not full, and each train takes 16
        player.platform.assign(40, "3|0");
        player.tripSeconds = 3600;
        StandIn::GameRoute route;
        route.id = "700";
        route.ctid = "103";
        route.arrOrNull = true;
        route.arrHere = now - 20;
        player.routes.push_back(route);
        player.trains.push_back(dueTrain("8001", "5001", now));
        Testing::enter_game_session(m_servers, m_home, "game_1", player);
        Session::g_player = Session::initial_player_data();
        Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
        Session::g_intervals = {};
        g_houses.clear();

        m_switch.setText(QString::fromUtf8(kBotStopCaption.data()));
        m_autoSend.setChecked(true);
        m_limit.setText(QStringLiteral("0"));
        m_timer.start(3600 * 1000); // running; the test runs the passes itself
        set_bot_view({&m_switch, &m_timer, &m_limit, &m_autoSend, &m_safe, &m_status, &m_trains});
        set_dispatch_view({&m_waiting, &m_exp, &m_cash, &m_limit, &m_timer});

        // No reload after the pass: one in ten passes that sent a train would reload by chance.
        unsigned seed = 1;
        for (;; ++seed) {
            Common::random_seed(seed);
            if (Common::random_int(1, 10) != 8)
                break;
        }
        Common::random_seed(seed);
    }
    void TearDown() override
    {
        set_bot_view({});
        set_dispatch_view({});
        g_train_table.clear();
        Session::g_player = Session::initial_player_data();
        Session::g_car_defs = Session::CarDefTable {};
    }

    // Reads the player data and rebuilds the table as a refresh does.
    static void refresh()
    {
        Session::RefreshPlayerData();
        RebuildTrainTable(0);
    }
    int dispatches() const
    {
        return m_servers.count("game_1", kTrainDispatch) + m_servers.count("game_1", kRouteDispatch);
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QPushButton m_switch;
    QTimer m_timer;
    QLineEdit m_limit;
    QCheckBox m_autoSend;
    QCheckBox m_safe;
    QLabel m_status;
    QTableWidget m_trains;
    QLineEdit m_waiting;
    QLabel m_exp;
    QLabel m_cash;
};

// A refresh inside the first dispatch's wait reads the player data before the server has sent the
// route: its table shows both trains still due. They were sent all the same, and the next passes
// (also after a rebuild from the data in hand) send nothing again.
TEST_F(PassRebuild, DispatchReachesATableRebuiltDuringItsWait)
{
    refresh();
    ASSERT_EQ(g_train_table.size(), 2u);
    DuringRequest rebuild(m_servers, kRouteDispatch, [] { refresh(); });

    RunAutomationPass();
    ASSERT_TRUE(rebuild.done());
    EXPECT_EQ(m_servers.count("game_1", kRouteDispatch), 1);
    EXPECT_EQ(m_servers.count("game_1", kTrainDispatch), 1);
    EXPECT_EQ(Session::g_session.sent_count, 2);

    RunAutomationPass();
    EXPECT_EQ(dispatches(), 2) << "no train is sent twice";
    RebuildTrainTable(0);
    RunAutomationPass();
    EXPECT_EQ(dispatches(), 2);
    EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo), 0) << "no refusal, no repair";
    ASSERT_EQ(g_train_table.size(), 2u);
    std::lock_guard lock(m_servers.worldMutex());
    const StandIn::GamePlayer &server = m_servers.world().players.byQq[Testing::kGameQq];
    EXPECT_EQ(g_train_table[0]->arr_here, std::to_string(server.routes[0].arrHere));
    EXPECT_EQ(g_train_table[1]->arr_here, std::to_string(server.trains[0].arrHere));
}

// A refresh inside the first dispatch's wait reads the platform before the server has taken the
// route's passengers off it, or after. Either way the platform left here once the route has gone is
// the one the server holds, so the next train's passengers add up on a server that checks them: no
// refusal, no repair.
TEST_F(PassRebuild, PlatformLeftByADispatchSurvivesARefreshDuringItsWait)
{
    const RefreshCase cases[] = {
        {"data read before the server sent the route", false},
        {"data read after the server sent the route", true},
    };
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::int64_t now = std::time(nullptr);
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
            player.platform.assign(40, "3|0");
            player.routes[0].arrHere = now - 20;
            player.trains[0] = dueTrain("8001", "5001", now);
            player.checkPlatform = true;
            player.platformMismatches = 0;
        }
        Session::g_session.sent_count = 0;
        refresh();
        m_servers.clearRequests();
        DuringRequest rebuild(m_servers, kRouteDispatch, [this, &c] {
            if (c.readAfter) {
                EXPECT_TRUE(
                    serverReaches(m_servers, [](const StandIn::GamePlayer &p) { return p.platform.size() == 24; }));
            }
            refresh();
        });

        RunAutomationPass();
        ASSERT_TRUE(rebuild.done());
        EXPECT_EQ(m_servers.count("game_1", kTrainDispatch), 1);
        EXPECT_EQ(Session::g_session.sent_count, 2) << "both trains accepted";
        EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo), 0) << "no refusal, no repair";
        std::lock_guard lock(m_servers.worldMutex());
        const StandIn::GamePlayer &server = m_servers.world().players.byQq[Testing::kGameQq];
        EXPECT_EQ(server.platformMismatches, 0);
        EXPECT_EQ(server.platform.size(), 8u);
        EXPECT_EQ(platformTexts(), server.platform);
    }
}

// Safe-mode loading from the player's one house (definition 301: up to 11 passengers, one a second)
// on a platform of level 10, with the player data and the house list reloaded as a refresh does.
class LoadRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::GamePlayer player;
        player.sl = "10";
        StandIn::GameItem house;
        house.id = "9001";
        house.pid = "301";
        house.hc = "5";
        player.items.push_back(house);
        Testing::enter_game_session(m_servers, m_home, "game_1", player);
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.signalSalt = signal_salt_setting();
        }
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
        set_passenger_view({});
        g_collection_text.clear();
        g_passenger_retry = 0;
        g_houses.clear();
    }
    void TearDown() override
    {
        g_houses.clear();
        g_passenger_retry = 0;
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs = Session::IndustryDefTable {};
    }

    // The house as it was, an empty platform and the sequence number 17 on the server; loaded here.
    void start()
    {
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
            player.items[0].hc = "5";
            player.platform.clear();
            player.sec = 17;
        }
        refresh();
        ASSERT_EQ(g_houses.size(), 1u);
        ASSERT_EQ(g_houses[0]->hc, 5);
        m_servers.clearRequests();
    }
    static void refresh()
    {
        Session::RefreshPlayerData();
        RebuildHouseList();
    }
    StandIn::GamePlayer server()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return m_servers.world().players.byQq[Testing::kGameQq];
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

// The house list rebuilt while the house's passengers are loaded holds the harvest count read before
// the load reported it; the count the load reported reaches the rebuilt house and the player data, so
// the next load goes on from there instead of sending the server a count it has passed.
TEST_F(LoadRebuild, HarvestCountReachesTheRebuiltHouse)
{
    for (const char *path : {kPlatformUpdate, kIndustriesUpdate}) {
        SCOPED_TRACE(path);
        start();
        const std::shared_ptr<HouseInfo> house = g_houses[0];
        DuringRequest rebuild(m_servers, path, [] { refresh(); });

        EXPECT_TRUE(LoadPassengers(house));
        ASSERT_TRUE(rebuild.done());
        ASSERT_EQ(g_houses.size(), 1u);
        ASSERT_NE(g_houses[0], house) << "the list was rebuilt";
        EXPECT_EQ(house->hc, 16);
        EXPECT_EQ(server().items[0].hc, "16");
        EXPECT_EQ(g_houses[0]->hc, 16);
        EXPECT_EQ(Session::g_player.items[0].hc, 16);

        EXPECT_TRUE(LoadPassengers(g_houses[0]));
        EXPECT_EQ(server().items[0].hc, "27") << "counted on from what the server holds";
    }
}

// A refresh inside a passenger's platform update reads the platform and the sequence number before the
// server has taken the passenger, or after. Either way the platform and the number go on from what the
// server holds: every update is accepted, none is repaired, and the platform here is the server's.
TEST_F(LoadRebuild, PlatformAndSequenceSurviveARefreshDuringAnUpdate)
{
    const RefreshCase cases[] = {
        {"data read before the server took the passenger", false},
        {"data read after the server took the passenger", true},
    };
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        DuringRequest rebuild(m_servers, kPlatformUpdate, [this, &c] {
            if (c.readAfter) {
                EXPECT_TRUE(
                    serverReaches(m_servers, [](const StandIn::GamePlayer &p) { return p.platform.size() == 1; }));
            }
            refresh();
        });

        EXPECT_TRUE(LoadPassengers(g_houses[0]));
        ASSERT_TRUE(rebuild.done());
        EXPECT_EQ(m_servers.count("game_1", kPlatformUpdate), 11) << "every update accepted at once";
        EXPECT_EQ(g_passenger_retry, 0);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/MyDataList"), 1) << "only the refresh read the data";
        EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo), 0) << "no repair";
        const StandIn::GamePlayer now = server();
        EXPECT_EQ(now.platform.size(), 11u);
        EXPECT_EQ(platformTexts(), now.platform);
        EXPECT_EQ(Session::g_player.sec, now.sec);
    }
}

// A platform limit (sl x 8) beyond the int range: the empty platform is not full, so the due train
// is not sent.
TEST_F(PassRebuild, PlatformLevelBeyondTheIntRange)
{
    for (const char *sl : {"268435456", "536870912", "2147483647", "1e99"}) {
        SCOPED_TRACE(sl);
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
            player.sl = sl;
            player.platform.clear();
        }
        refresh();
        ASSERT_EQ(Session::g_player.sl, sl);
        RunAutomationPass();
        EXPECT_EQ(dispatches(), 0);
    }
}

// The second detail list on controls of the test's own, for the three trains of the demo player.
class RouteLeaveRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_with_demo_trains(m_servers, m_home);
        ASSERT_EQ(g_train_table.size(), 3u);
        TrainActionsView view;
        view.超级列表框_详细列车2 = &m_routes;
        view.选择框15 = &m_byLoad;
        view.编辑框5 = &m_load;
        set_train_actions_view(view);
        m_load.setText(QStringLiteral("10"));
        // Rows 1 and 2 (trains 8001 and 8002) are chosen; row 3 (8003) is not.
        for (int r = 1; r <= 3; ++r) {
            std::vector<std::string> texts(kDetailColumnCount);
            texts[0] = std::to_string(g_train_table[std::size_t(r - 1)]->oid);
            texts[4] = r == 3 ? "50" : "5"; // the load filter spares the third
            texts[5] = "甲";
            append_list_item(&m_routes, texts, &r);
            if (r < 3)
                m_routes.selectionModel()->select(
                    m_routes.model()->index(r - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    void TearDown() override
    {
        set_train_actions_view({});
        g_train_table.clear();
        Session::g_player = Session::initial_player_data();
        Session::g_car_defs = Session::CarDefTable {};
    }

    std::vector<std::string> leftRoutes()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return m_servers.world().players.byQq[Testing::kGameQq].leftRoutes;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QTableWidget m_routes;
    QCheckBox m_byLoad;
    QLineEdit m_load;
};

// While the first route is being left, train 8002 goes home to its owner and the table is rebuilt:
// row 2 now holds train 8003, which was not chosen. Its route stays; 8002's is left only while its
// row still names it.
TEST_F(RouteLeaveRebuild, RowThatNamesAnotherTrainIsSkipped)
{
    struct Case
    {
        const char *what;
        void (*handler)();
        bool byLoad;
    };
    const Case cases[] = {
        {"selected routes", LeaveSelectedRoutes, false},
        {"routes the filters let through", OnPruneRoutesClick, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
            player = StandIn::demoPlayer();
            player.tok = "T0K3N";
        }
        LoadTrains();
        RebuildTrainTable(0);
        m_byLoad.setChecked(c.byLoad);
        m_servers.clearRequests();
        DuringRequest rebuild(m_servers, kTrainLeave, [this] {
            {
                std::lock_guard lock(m_servers.worldMutex());
                auto &trains = m_servers.world().players.byQq[Testing::kGameQq].trains;
                std::erase_if(trains, [](const StandIn::GameTrain &t) { return t.id == "8002"; });
            }
            LoadTrains();
            RebuildTrainTable(0);
        });

        c.handler();

        ASSERT_TRUE(rebuild.done());
        const std::vector<std::string> left = leftRoutes();
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.front(), "8001/5001");
        for (const std::string &route : left)
            EXPECT_NE(route, "8003/5003") << "a train that was not chosen";
    }
}

// The route page on controls of the test's own, route management on, for the three trains of the
// demo player: the main lists' refresh fills the first detail list, the second is built from it.
class RoutePageRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_with_demo_trains(m_servers, m_home);
        ASSERT_EQ(g_train_table.size(), 3u);
        Common::set_tag_text(&m_window, "真");
        m_name.setText(QString::fromUtf8("镇长"));
        MainListsView lists;
        lists.window = &m_window;
        lists.超级列表框_详细列车1 = &m_first;
        lists.选择框8 = &m_autoUpgrade;
        lists.选择框16 = &m_friendsToo;
        lists.组合框_列车 = &m_cars;
        set_main_lists_view(lists);
        TrainDetailView details;
        details.window = &m_window;
        details.编辑框_名字 = &m_name;
        details.超级列表框_详细列车1 = &m_first;
        details.超级列表框_详细列车2 = &m_second;
        set_train_detail_view(details);
        TrainActionsView actions;
        actions.window = &m_window;
        actions.超级列表框_详细列车1 = &m_first;
        actions.超级列表框_详细列车2 = &m_second;
        actions.选择列表框_好友1 = &m_friends;
        actions.组合框_列车 = &m_cars;
        set_train_actions_view(actions);
        set_train_upgrader(UpgradeTrain);
        auto *item = new QListWidgetItem(QString::fromUtf8("阿明"));
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, 4242);
        m_friends.addItem(item);
        Common::set_log_list(&m_log);
    }
    void TearDown() override
    {
        Common::set_log_list(nullptr);
        set_train_upgrader({});
        set_train_actions_view({});
        set_train_detail_view({});
        set_main_lists_view({});
        g_train_table.clear();
        g_train_details.clear();
        Session::g_player = Session::initial_player_data();
        Session::g_car_defs = Session::CarDefTable {};
    }

    // The demo player on the server as it starts, changed by change.
    template <typename Change> void serverPlayer(Change change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::GamePlayer &player = m_servers.world().players.byQq[Testing::kGameQq];
        player = StandIn::demoPlayer();
        player.tok = "T0K3N";
        change(player);
    }
    // What a reload of the trains does: the server's list, the table, the lists.
    static void reload()
    {
        LoadTrains();
        RebuildTrainTable(0);
        RefreshMainLists();
    }
    static std::vector<std::string> oids(const QTableWidget &list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.rowCount(); ++i)
            out.push_back(Common::cell_text(&list, i, 0));
        return out;
    }
    bool logged(const std::string &message) const
    {
        const std::vector<std::string> lines = Testing::log_messages(m_log);
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QWidget m_window;
    QLineEdit m_name;
    QTableWidget m_first;
    QTableWidget m_second;
    QListWidget m_friends;
    QCheckBox m_autoUpgrade;
    QCheckBox m_friendsToo;
    QComboBox m_cars;
    QListWidget m_log;
};

// While the request for train 5001 of row 0 waits, the server's trains come back in the other order
// and a refresh refills the first list: row 0 now names 5003. The answer for 5001 leaves 5003's row
// as the refill wrote it, and the log names the train the request was for.
TEST_F(RoutePageRebuild, RowRefilledWithAnotherTrainIsNotEdited)
{
    struct Case
    {
        const char *what;
        const char *path;
        void (*handler)();
        std::vector<TrainDetail> details;
        std::vector<std::pair<std::string, std::string>> invites;
        const char *rightLine;
        const char *wrongLine;
        const char *pending5003; // columns 9 and 6 of 5003's row as the refill wrote them
        const char *count5003;
    };
    const Case cases[] = {
        {"asking a friend", "/traindb/TrainExtend", OnAddToRoutesClick, {}, {},
            "添加[阿明]到 列车 蒸汽机车[0] 等待确认。", "添加[阿明]到 列车 和谐号[0] 等待确认。", "", "0/20"},
        {"withdrawing a request", "/traindb/TrainDetailRemove", OnRemovePendingRoutesClick,
            {{"5001", "[ \"1\", \"4242\" ]", "\"4242\"", "null", ""}, {"5003", "[ \"1\" ]", "\"6464\"", "null", ""}},
            {{"5001", "4242"}}, "成功删除 蒸汽机车[0] 里的一条未确认路线。", "成功删除 和谐号[0] 里的一条未确认路线。",
            "\"6464\"", "1/20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serverPlayer([&c](StandIn::GamePlayer &player) { player.routeInvites = c.invites; });
        g_train_details = c.details;
        reload();
        ASSERT_EQ(oids(m_first), (std::vector<std::string> {"5001", "5002", "5003"}));
        m_log.clear();
        m_servers.clearRequests();
        DuringRequest refill(m_servers, c.path, [this] {
            {
                std::lock_guard lock(m_servers.worldMutex());
                auto &trains = m_servers.world().players.byQq[Testing::kGameQq].trains;
                std::reverse(trains.begin(), trains.end());
            }
            reload();
        });

        c.handler();

        ASSERT_TRUE(refill.done());
        ASSERT_EQ(Common::cell_text(&m_first, 0, 0), "5003");
        EXPECT_EQ(Common::cell_text(&m_first, 0, 9), c.pending5003);
        EXPECT_EQ(Common::cell_text(&m_first, 0, 6), c.count5003);
        EXPECT_TRUE(logged(c.rightLine));
        EXPECT_FALSE(logged(c.wrongLine));
        std::lock_guard lock(m_servers.worldMutex());
        const auto &invites = m_servers.world().players.byQq[Testing::kGameQq].routeInvites;
        for (const auto &[oid, uid] : invites)
            EXPECT_NE(oid, "5003") << "a train nobody asked for";
    }
}

// While a refresh waits for an upgrade, a route is left from the second list (the reload after the
// leave is folded into that refresh) or the second tab is opened. The second list is built again once
// the refresh has ended, from the first list as it ends up, not from the part filled at that moment.
TEST_F(RoutePageRebuild, SecondListFollowsARefreshThatWasUnderWay)
{
    struct Case
    {
        const char *what;
        void (*action)();
        std::vector<std::string> left; // routes the server was asked to leave
        std::vector<std::string> listed; // both lists once the refresh has ended
    };
    const Case cases[] = {
        {"leaving a route", LeaveSelectedRoutes, {"8003/5003"}, {"5001", "5002"}},
        {"opening the second tab", [] { OnDetailTabChanged(1); }, {}, {"5001", "5002", "5003"}},
    };
    // Upgrades of 5001 and 5002 (5003 is of the target type already), the first one held back.
    m_cars.addItem(QString::fromUtf8("和谐号"), CarDefIndexById(103));
    m_cars.setCurrentIndex(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serverPlayer([](StandIn::GamePlayer &player) {
            for (StandIn::GameTrain &train : player.trains)
                train.arrOrNull = true; // at home: listed in the second list
        });
        m_autoUpgrade.setChecked(false);
        reload();
        FillTrainDetailList();
        ASSERT_EQ(oids(m_second), (std::vector<std::string> {"5001", "5002", "5003"}));
        m_second.clearSelection();
        m_second.selectionModel()->select(
            m_second.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_autoUpgrade.setChecked(true);
        m_friendsToo.setChecked(true);
        m_servers.clearRequests();
        DuringRequest during(m_servers, "/traindb/TrainUpgrade", c.action);

        RefreshMainLists();

        ASSERT_TRUE(during.done());
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainUpgrade"), 2);
        {
            std::lock_guard lock(m_servers.worldMutex());
            EXPECT_EQ(m_servers.world().players.byQq[Testing::kGameQq].leftRoutes, c.left);
        }
        EXPECT_EQ(oids(m_first), c.listed);
        EXPECT_EQ(oids(m_second), c.listed);
        EXPECT_EQ(Common::cell_text(&m_second, 0, 2), "和谐号");
    }
}

} // namespace
