// Some of these tests open the program's windows, and with them Qt WebEngine.
// The bot switch and one automation pass at a time, on a real main window against the stand-in game
// server, with the program's clock held still so that a train can be due at exactly the server's
// second: which trains are due, safe-mode loading from the houses in priority order, the platform
// that is full for its level, fast mode, the countdown column, and the reload one pass in ten.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "automation/bot.h"
#include "automation/dispatch.h"
#include "automation/houses.h"
#include "automation/traintable.h"
#include "common/clock.h"
#include "common/ending.h"
#include "common/runtime.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamedefs.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "support/automation.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using namespace Automation;

namespace {

const char *const kDispatch = "/traindb/TrainDispatch";
const char *const kPlatformUpdate = "/traindb/PlatformUpdate";
const char *const kMyData = "/traindb/MyDataList";
// The server's clock runs this far from the program's; the pass must go by the server's.
const int kServerOffset = 3 * 86400 + 17;

using Common::qstr;

// Two houses and one train at the station (on the server's side), an empty platform of level 2.
StandIn::GamePlayer passPlayer()
{
    StandIn::GamePlayer player;
    player.sl = "2";
    player.tripSeconds = 3600;
    StandIn::GameItem house;
    house.id = "9001";
    house.pid = "301";
    player.items.push_back(house);
    house.id = "9002";
    house.pid = "311";
    player.items.push_back(house);
    StandIn::GameTrain train;
    train.id = "8001";
    train.oid = "5001";
    train.arrOrNull = true;
    train.arrHere = std::int64_t(std::time(nullptr)) - 100;
    player.trains.push_back(train);
    return player;
}

class BotPass : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    void SetUp() override
    {
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
        Session::g_ini_path = m_home.iniPath();
        Testing::enter_game_session(m_servers, m_home, "game_1", passPlayer());
        Session::g_player = Session::initial_player_data();
        m_window = std::make_unique<Session::MainWindow>();
        for (const char *name : {"选择框5", "选择框11", "选择框12"})
            box(name)->setChecked(false); // no house upgrades, no atlas collection
        box("选择框2")->setChecked(true);
        m_window->findChild<QLineEdit *>(qstr("编辑框1"))->setText(QStringLiteral("0"));
        Session::g_intervals = {0, 0, 0};
        Session::LoadGameDefinitions(m_window->findChild<QComboBox *>(qstr("组合框_列车")));
        Common::hold_clock_for_testing(true);
        g_pass_busy = false;
        g_house_cursor = 0;
    }

    void TearDown() override
    {
        m_window->botTimer()->stop();
        m_window.reset();
        Common::hold_clock_for_testing(false);
        Common::g_server_time_offset = 0;
        Common::set_log_list(nullptr);
        Common::MessageBoxScript::begin();
        g_train_table.clear();
        g_houses.clear();
        g_house_priority.clear();
        g_house_cursor = 0;
        g_pass_busy = false;
        Session::g_player = Session::initial_player_data();
        Session::g_ini_path.clear();
    }

    // The player as the stand-in knows it, loaded as the program loads it; the server clock set apart.
    void loadWorld()
    {
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.byQq[Testing::kGameQq] = passPlayer();
        }
        Session::RefreshPlayerData();
        RebuildHouseList();
        RebuildTrainTable(0);
        RebuildHousePriority();
        ASSERT_EQ(g_train_table.size(), 1u);
        ASSERT_EQ(g_houses.size(), 2u);
        Common::g_server_time_offset = kServerOffset;
        m_servers.clearRequests();
    }

    std::int64_t server() const { return Common::UnixNow() + Common::g_server_time_offset; }

    // The same platform of n passengers (of the first house's first kind) here and on the server.
    void setPlatform(int n)
    {
        const std::int32_t kind = g_houses.front()->cargo_ids.front();
        Session::g_player.platform_ids.assign(std::size_t(n), kind);
        Session::g_player.platform_flags.assign(std::size_t(n), "0");
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.byQq[Testing::kGameQq].platform.assign(std::size_t(n), std::to_string(kind) + "|0");
    }

    // The bot is on, but its timer never ticks during a case: each pass is started by the test.
    void botOn() { m_window->botTimer()->start(1h); }

    QCheckBox *box(const char *name) const { return m_window->findChild<QCheckBox *>(qstr(name)); }
    QTableWidget *trainList() const { return m_window->findChild<QTableWidget *>(qstr("超级列表框_火车")); }
    std::string status() const { return m_window->statusPart(3)->text().toStdString(); }
    std::string countdown() const
    {
        const QTableWidgetItem *item = trainList()->item(0, kCountdownColumn);
        return item ? item->text().toStdString() : std::string();
    }
    int game(const char *path) const { return m_servers.count("game_1", path); }
    // The houses whose harvest was reported (one report per passenger), in order: "9001,9002".
    std::string harvested() const
    {
        const std::string key = "\"ins\":{\"";
        std::string ids;
        std::string last;
        for (const StandIn::RecordedRequest &request : m_servers.requests("game_1", "/traindb/IndustriesUpdate")) {
            const std::size_t from = request.body.find(key);
            if (from == std::string::npos)
                continue;
            const std::size_t begin = from + key.size();
            const std::string id = request.body.substr(begin, request.body.find('"', begin) - begin);
            if (id != last)
                ids += (ids.empty() ? "" : ",") + id;
            last = id;
        }
        return ids;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::unique_ptr<Session::MainWindow> m_window;
};

TEST_F(BotPass, SwitchStartsOnlyWhenAllowed)
{
    struct Case
    {
        const char *what;
        bool autoSend; // 选择框2
        const char *limit;
        int sent;
        bool running; // before the click
        bool runs; // after it
        const char *caption;
        const char *log; // "" : none
        const char *status;
    };
    const Case cases[] = {
        {"unticked never starts", false, "0", 0, false, false, "开始挂机", "", "等待操作"},
        {"unticked stops without a word", false, "0", 0, true, false, "开始挂机", "", "等待操作"},
        {"limit 0 never holds it back", true, "0", 99, false, true, "取消挂机", "开始挂机", "开始挂机"},
        {"limit reached", true, "3", 3, false, false, "开始挂机", "", "等待操作"},
        {"limit open", true, "3", 2, false, true, "取消挂机", "开始挂机", "开始挂机"},
        {"running: stops", true, "0", 0, true, false, "开始挂机", "取消挂机", "已经取消挂机"},
    };
    auto *toggle = m_window->findChild<QPushButton *>(qstr("按钮_挂机"));
    auto *log = m_window->findChild<QListWidget *>(qstr("列表框1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        box("选择框2")->setChecked(c.autoSend);
        m_window->findChild<QLineEdit *>(qstr("编辑框1"))->setText(qstr(c.limit));
        Session::g_session.sent_count = c.sent;
        if (c.running)
            botOn();
        else
            m_window->botTimer()->stop();
        toggle->setText(qstr(c.running ? "取消挂机" : "开始挂机"));
        m_window->setStatusText(3, "等待操作");
        log->clear();
        g_pass_busy = true;
        toggle->click();
        EXPECT_EQ(m_window->botTimer()->isActive(), c.runs);
        if (c.runs) {
            EXPECT_EQ(m_window->botTimer()->interval(), 1000);
            EXPECT_FALSE(g_pass_busy);
        }
        EXPECT_EQ(toggle->text(), qstr(c.caption));
        EXPECT_EQ(log->count(), *c.log ? 1 : 0);
        if (*c.log && log->count() > 0) {
            EXPECT_TRUE(log->item(0)->text().endsWith(qstr(c.log)));
        }
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(Session::g_toggle_done);
    }
    m_window->botTimer()->stop();
    Session::g_session.sent_count = 0;
}

TEST_F(BotPass, OnePassOverOneTrain)
{
    struct Case
    {
        const char *what;
        bool safeMode;
        int cursor; // g_house_cursor before the pass
        bool reversed; // the house priority puts the second house first
        const char *sl;
        int platform; // passengers waiting before the pass
        std::optional<int> arrHere; // seconds from the server's time; none: "null"
        const char *arrOr;
        const char *statusBefore;
        bool sent;
        const char *harvested; // the houses that handed over passengers, in order
        const char *column4; // 倒计时 after a pass that sent nothing
        int cursorAfter;
    };
    const char *const idle = "正在挂机。";
    const Case cases[] = {
        {"due at the server's second", false, 0, false, "2", 0, 0, "null", idle, true, "", "", 0},
        {"a second before it", false, 0, false, "2", 0, -1, "null", idle, true, "", "", 0},
        {"a second after it: under way", false, 0, false, "2", 0, 1, "null", idle, false, "", "00:00:01", 0},
        {"under way, idle: countdown", false, 0, false, "2", 0, 3600, "null", idle, false, "", "01:00:00", 0},
        {"under way, first pass: waiting", false, 0, false, "2", 0, 3600, "null", "开始挂机", false, "", "等待计时", 0},
        {"under way, after a send: waiting", false, 0, false, "2", 0, 60, "null", "把火车送走。", false, "", "等待计时",
            0},
        {"arr_or not null", false, 1, false, "2", 0, -100, "1700000000", idle, false, "", "", 1},
        {"arr_or not null, safe mode", true, 1, false, "2", 0, -100, "0", idle, false, "", "", 1},
        {"arr_here null", true, 1, false, "2", 0, std::nullopt, "null", idle, false, "", "", 1},
        {"fast mode fills the platform here", false, 1, false, "2", 0, -100, "null", idle, true, "", "", 1},
        {"safe mode, cursor 0: no house yet", true, 0, false, "2", 0, -100, "null", idle, false, "", "已经发送", 1},
        {"safe mode, cursor past the houses", true, 3, false, "2", 0, -100, "null", idle, false, "", "已经发送", 1},
        {"safe mode, cursor 1: houses in order", true, 1, false, "2", 0, -100, "null", idle, true, "9001,9002", "", 3},
        {"safe mode, the order reversed", true, 1, true, "2", 0, -100, "null", idle, true, "9002,9001", "", 3},
        {"safe mode, cursor 2: the second house", true, 2, false, "2", 0, -100, "null", idle, false, "9002", "已经发送",
            1},
        {"platform holds sl x 8: ready at once", true, 1, false, "1", 8, -100, "null", idle, true, "", "", 1},
        {"platform holds the train's load", true, 2, false, "3", 16, -100, "null", idle, true, "", "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadWorld();
        Common::random_seed(1); // the reload one pass in ten is drawn: the same draw every time
        box("选择框17")->setChecked(c.safeMode);
        if (c.reversed)
            g_house_priority = {2, 1};
        Session::g_player.sl = c.sl;
        setPlatform(c.platform);
        TrainRow &row = *g_train_table.front();
        ASSERT_EQ(row.capacity, 16);
        row.arr_here = c.arrHere ? std::to_string(server() + *c.arrHere) : std::string("null");
        row.arr_or = c.arrOr;
        trainList()->setRowCount(0);
        m_window->setStatusText(3, c.statusBefore);
        g_house_cursor = c.cursor;
        botOn();

        RunAutomationPass();
        EXPECT_EQ(game(kDispatch), c.sent ? 1 : 0);
        EXPECT_EQ(game(kPlatformUpdate) > 0, *c.harvested != '\0');
        EXPECT_EQ(harvested(), c.harvested);
        if (!c.sent) {
            EXPECT_EQ(countdown(), c.column4);
        }
        EXPECT_EQ(g_house_cursor, c.cursorAfter);
        EXPECT_EQ(status(), "正在挂机。");
        EXPECT_FALSE(g_pass_busy);
        if (c.sent) {
            const std::vector<StandIn::RecordedRequest> sent = m_servers.requests("game_1", kDispatch);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_NE(sent[0].body.find("\"sid\":8001,"), std::string::npos) << sent[0].body;
        }
    }
}

TEST_F(BotPass, ReloadsOnePassInTen)
{
    // Seeds whose first draw is and is not the one that reloads.
    std::vector<unsigned> reloading;
    std::vector<unsigned> quiet;
    for (unsigned seed = 1; reloading.size() < 2 || quiet.size() < 2; ++seed) {
        Common::random_seed(seed);
        (Common::random_int(1, 10) == 8 ? reloading : quiet).push_back(seed);
    }

    struct Case
    {
        const char *what;
        unsigned seed;
        bool running;
        bool sends;
        bool reloads;
    };
    // In each case the draw is the pass's only use of the random numbers: the table is empty, or its
    // one train leaves at once with the platform full for its level.
    const Case cases[] = {
        {"stopped, drawn", reloading[0], false, false, true},
        {"stopped, not drawn", quiet[0], false, false, false},
        {"nothing sent: no draw", reloading[1], true, false, false},
        {"sent, drawn", reloading[1], true, true, true},
        {"sent, not drawn", quiet[1], true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadWorld();
        if (c.sends) {
            box("选择框17")->setChecked(true);
            Session::g_player.sl = "1";
            setPlatform(8);
            g_train_table.front()->arr_here = std::to_string(server() - 100);
        } else {
            g_train_table.clear();
        }
        trainList()->setRowCount(0);
        if (c.running)
            botOn();
        else
            m_window->botTimer()->stop();
        Common::random_seed(c.seed);
        RunAutomationPass();
        EXPECT_EQ(game(kDispatch), c.sends ? 1 : 0);
        EXPECT_EQ(game(kMyData), c.reloads ? 1 : 0);
        if (c.reloads) {
            EXPECT_EQ(g_train_table.size(), 1u) << "the train table is rebuilt from the new data";
        }
        EXPECT_EQ(trainList()->rowCount(), c.reloads || c.sends ? 1 : 0) << "and shown";
        EXPECT_EQ(status(), "正在挂机。");
    }
}

} // namespace
