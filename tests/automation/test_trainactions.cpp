// Some of these tests open the program's windows, and with them Qt WebEngine.
// Train and route actions: the prune filters, the friend-request rules and column edits, the request
// bodies and reply tests (bad replies included), and the handlers on the real main window against the
// stand-in: leaving selected and filtered routes, asking friends and withdrawing requests, upgrading,
// adding a stranger, and the reload and route-page buttons.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "automation/mainlists.h"
#include "automation/startup.h"
#include "automation/traindetails.h"
#include "automation/trainactions.h"
#include "automation/traintable.h"
#include "automation/upkeep.h"
#include "common/runtime.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;
using namespace Automation;

namespace {

// Fixed moment that the prune rule tests pass in as the present. Day differences therefore come
// out the same whenever the tests run.
const Common::DateTime kNow = Common::make_datetime(2026, 3, 10, 12, 0, 0);

// Writes the moment a whole number of days before kNow, without zero padding: daysAgo(6) gives
// "2026-3-4 12:00:00". The hour is kept, so the gap is exactly that many days, which the "5 days
// ago, 5 asked" row needs to sit right on the limit.
std::string daysAgo(int days)
{
    const Common::DateTime then = Common::datetime_add(kNow, Common::TimeUnit::Day, -days);
    return std::to_string(then.year()) + "-" + std::to_string(then.month()) + "-" + std::to_string(then.day()) + " "
        + std::to_string(then.hour()) + ":00:00";
}

// A route is pruned only when every ticked filter lets it through; a filter that isn't ticked has
// no say. The current time is passed in as an argument, so no window, server or system clock is
// involved.
TEST(TrainActionRules, PruneFilters)
{
    struct Case
    {
        const char *what;
        PruneFilters filters;
        std::string lastDeparture;
        const char *load;
        const char *routeCount;
        bool prune;
    };
    // The six filter values are three pairs of tick and limit: days, load, count. The limits are
    // inclusive: a departure at least 5 days old goes, and so does a load of 5 with limit 5 or a
    // count of 10 with limit 10. Text that can't be read lets the route through: "15" has no
    // slash, so it is pruned although 15 is above 10. In the last row the date agrees (9 days
    // against 5), but load 8 against 5 spares the route.
    const Case cases[] = {
        {"no filter ticked", {}, daysAgo(0), "99", "19/20", true},
        {"days 0 lets everything through", {true, 0, false, 0, false, 0}, daysAgo(0), "1", "1/20", true},
        {"6 days ago, 5 asked", {true, 5, false, 0, false, 0}, daysAgo(6), "1", "1/20", true},
        {"5 days ago, 5 asked", {true, 5, false, 0, false, 0}, daysAgo(5), "1", "1/20", true},
        {"3 days ago, 5 asked", {true, 5, false, 0, false, 0}, daysAgo(3), "1", "1/20", false},
        {"unreadable date is very old", {true, 5, false, 0, false, 0}, "没有", "1", "1/20", true},
        {"load above", {false, 0, true, 5, false, 0}, daysAgo(0), "6", "1/20", false},
        {"load equal", {false, 0, true, 5, false, 0}, daysAgo(0), "5", "1/20", true},
        {"load not a number", {false, 0, true, 5, false, 0}, daysAgo(0), "x", "1/20", true},
        {"count above", {false, 0, false, 0, true, 10}, daysAgo(0), "1", "11/20", false},
        {"count equal", {false, 0, false, 0, true, 10}, daysAgo(0), "1", "10/20", true},
        {"count without slash", {false, 0, false, 0, true, 10}, daysAgo(0), "1", "15", true},
        {"count slash first", {false, 0, false, 0, true, 10}, daysAgo(0), "1", "/20", true},
        {"one filter spares", {true, 5, true, 5, false, 0}, daysAgo(9), "8", "1/20", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(route_to_prune(c.filters, c.lastDeparture, c.load, c.routeCount, kNow), c.prune);
    }
}

// Covers the pure text rules behind asking a friend: whether a train may be asked for, and how the
// id and count columns are rewritten afterwards. The window test AddFriendsToRoutes meets the same
// texts in real cells.
TEST(TrainActionRules, FriendRequestsAndColumns)
{
    struct Open
    {
        const char *oid, *pending, *count;
        bool open;
    };
    // Three conditions must hold together: a real oid (neither empty nor "0"), no waiting request,
    // and a count that isn't "20/20". Pending texts null, "0" in quotes and an empty text mean
    // that nothing waits, while an id blocks the train with or without quotes. "2/20" guards
    // against taking a count that merely resembles the full one for full.
    const Open opens[] = {
        {"5001", "null", "3/20", true},
        {"0", "null", "3/20", false},       // a route row
        {"", "null", "3/20", false},
        {"5001", "\"777\"", "3/20", false}, // a request waits
        {"5001", "777", "3/20", false},
        {"5001", "\"0\"", "3/20", true},
        {"5001", "null", "20/20", false},   // full
        {"5001", "null", "2/20", true},
        {"5001", "", "", true},
    };
    for (const Open &o : opens) {
        SCOPED_TRACE(std::string(o.oid) + " " + o.pending + " " + o.count);
        EXPECT_EQ(train_open_for_friends(o.oid, o.pending, o.count), o.open);
    }

    struct Edit
    {
        const char *before;
        const char *added;
        const char *addedCount;
    };
    // The new id goes in just before the closing bracket with its own trailing comma, and no comma
    // is put after the id already there. The count must therefore come from the ids and not from
    // the commas: the first result has two commas but three ids, hence "3/20". A text without a
    // bracket, such as null, stays as it is.
    const Edit edits[] = {
        {"[ \"1\", \"2\" ]", "[ \"1\", \"2\" \"99\", ]", "3/20"},
        {"[ ]", "[ \"99\", ]", "1/20"},
        {"null", "null", "0/20"},
        {"[ \"1\" ] [ \"2\" ]", "[ \"1\" \"99\", ] [ \"2\" ]", "3/20"}, // the first occurrence only
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.before);
        const std::string added = friend_ids_added(e.before, "99");
        EXPECT_EQ(added, e.added);
        EXPECT_EQ(route_count_text(added), e.addedCount);
    }
    // Removal takes out the quoted id together with its comma and space, so it exactly undoes an
    // addition. Only one occurrence goes at a time, as the second line shows, and an id that isn't
    // there leaves the text unchanged.
    EXPECT_EQ(friend_ids_removed("[ \"1\", \"99\", \"2\" ]", "99"), "[ \"1\", \"2\" ]");
    EXPECT_EQ(friend_ids_removed("[ \"1\", \"99\", \"99\", ]", "99"), "[ \"1\", \"99\", ]");
    EXPECT_EQ(friend_ids_removed("[ \"1\" ]", "99"), "[ \"1\" ]");
}

// The bodies are compared as whole strings because the order of the members differs from one
// request to another and is part of what is checked. Ids made of digits are written as bare
// numbers, without quotes.
TEST(TrainActionRules, BodiesKeepOrderAndStayOneValue)
{
    // The body builders read the keys and tokens from these globals, so the test fills them with
    // short known values first.
    Session::g_session = Session::SessionInfo();
    Session::g_session.openid = "OID";
    Session::g_session.openkey = "KEY";
    Session::g_session.access_token = "FB";
    Session::g_player.tok = "T";
    EXPECT_EQ(leave_body("8001", "5001"),
              R"({"openkey":"KEY","fbtok":"FB","openid":"OID","tok":"T","sid":8001,"oid":5001})");
    EXPECT_EQ(extend_body("42", "5001"),
              R"({"fbtok":"FB","oid":5001,"tok":"T","fbuid":42,"openkey":"KEY","openid":"OID"})");
    EXPECT_EQ(detail_remove_body("42", "5001"),
              R"({"tok":"T","oid":5001,"fbuid":42,"fbtok":"FB","openkey":"KEY","openid":"OID"})");
    EXPECT_EQ(upgrade_body("8001", "5001", "2", "103"),
              R"({"openkey":"KEY","sid":8001,"fbtok":"FB","oid":5001,"ct":2,"tok":"T","openid":"OID","pid":103})");
    EXPECT_EQ(create_body(), R"({"fbtok":"FB","openkey":"KEY","fbuid":0,"openid":"OID","tok":"T"})");
    // A list cell is user-visible text: it can never add members.
    EXPECT_EQ(extend_body("1,\"x\":2", "5001"),
              R"({"fbtok":"FB","oid":5001,"tok":"T","fbuid":"1,\"x\":2","openkey":"KEY","openid":"OID"})");
    // Puts the globals back, as later tests in the same process share them.
    Session::g_session = Session::SessionInfo();
    Session::g_player = Session::initial_player_data();
}

// Two kinds of test read a reply. Leaving and the general requests look at the text alone, while
// creating parses the JSON and needs a complete object whose res is the integer 0. Several rows
// therefore differ between ok and created.
TEST(TrainActionRules, ReplyTests)
{
    struct Case
    {
        std::string reply;
        bool ok;           // leave and the other requests
        bool created;
        std::int32_t stranger;
    };
    // The truncated reply and the one with 0.5 pass the text test, since both contain {"res":0,
    // yet creating refuses them. A missing stranger reads as 0 and still counts as created. The
    // last row is a mebibyte of opening braces: the parser has to turn it down without using up
    // the stack through nesting.
    const Case cases[] = {
        {"", false, false, 0},
        {"<html>502</html>", false, false, 0},
        {R"({"res":0})", true, true, 0},
        {R"({"res":0,"stranger":3})", true, true, 3},
        {R"({"res":"0","stranger":3})", false, false, 0}, // a string is not the number 0
        {R"({"res":0.0,"stranger":3})", true, false, 0},
        {R"({"res":null,"stranger":3})", false, false, 0},
        {R"({"res":0,"stranger":3)", true, false, 0}, // truncated
        {R"({"res":-1,"msg":"x"})", false, false, 0},
        {R"({"res":0.5})", true, false, 0}, // the text test sees {"res":0
        {R"([1,2])", false, false, 0},
        {std::string(1 << 20, '{'), false, false, 0},
    };
    for (const Case &c : cases) {
        // Cut to 40 characters so that a failure in the row of braces doesn't print a megabyte.
        SCOPED_TRACE(c.reply.substr(0, 40));
        EXPECT_EQ(leave_succeeded(c.reply), c.ok);
        EXPECT_EQ(request_succeeded(c.reply), c.ok);
        // A value that no row expects, so a created reply that failed to set the number would show
        // up. After a refusal the number isn't looked at.
        std::int32_t stranger = -7;
        EXPECT_EQ(create_succeeded(c.reply, stranger), c.created);
        if (c.created) {
            EXPECT_EQ(stranger, c.stranger);
        }
    }
}

using Testing::expect_child;

std::string cell(QTableWidget *list, int row, int column)
{
    const QTableWidgetItem *item = list->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

// Looks for the text anywhere inside a log entry, so an entry may carry more around it. Without a
// log list the answer is false. The whole log is searched, so a test that expects a line to be
// absent must make sure no earlier step wrote it.
bool logged(const std::string &line)
{
    const QListWidget *log = Common::log_list();
    for (int i = 0; log && i < log->count(); ++i) {
        if (log->item(i)->text().toStdString().find(line) != std::string::npos)
            return true;
    }
    return false;
}

// Runs the handlers on a real main window against local servers. Each test starts with three
// trains in g_train_table (oids 5001 to 5003, sids 8001 to 8003) and an empty request record, then
// fills the lists by hand, calls a handler and looks at the requests, the cells and the server's
// own state.
class TrainActionsWindow : public ::testing::Test
{
protected:
    // The ini path and the message box script are set before the window is built, so that neither
    // its construction nor a handler works with the user's settings or stops at a real dialog. The
    // handlers go in before the game is entered.
    void SetUp() override
    {
        Session::g_ini_path = m_home.iniPath();
        Common::MessageBoxScript::begin();
        m_window = std::make_unique<Session::MainWindow>();
        install_main_list_handlers(*m_window);
        install_train_action_handlers(*m_window);
        Common::set_tag_text(m_window.get(), "假");
        Testing::enter_game_with_demo_trains(m_servers, m_home);
        // addRoute reads oids out of this table, so a test can't go on sensibly unless the three
        // trains are there.
        ASSERT_EQ(g_train_table.size(), 3u);
        // Entering the game has already sent requests; dropping them lets the tests count from
        // zero.
        m_servers.clearRequests();
    }
    // The window goes first, then the views and the upgrader are emptied so that nothing run later
    // reaches a destroyed window through them. The remaining lines reset globals which outlive the
    // fixture.
    void TearDown() override
    {
        m_window.reset();
        set_train_upgrader({});
        set_train_actions_view({});
        set_main_lists_view({});
        set_train_detail_view({});
        Common::MessageBoxScript::end();
        g_train_table.clear();
        g_train_details.clear();
        Session::g_car_defs = Session::CarDefTable{};
        Session::g_player = Session::initial_player_data();
        Session::g_ini_path.clear();
    }
    QTableWidget *list(const char *name) { return expect_child<QTableWidget>(*m_window, name); }
    QPushButton *button(const char *name) { return expect_child<QPushButton>(*m_window, name); }
    // Returns a reference into the server's live state. Callers hold worldMutex while they use it
    // and release it before they run an action, because the serving side shares that state.
    StandIn::GamePlayer &player() { return m_servers.world().players.byQq[Testing::kGameQq]; }
    // Gives the bodies in the order the requests were recorded since the last clearRequests, so
    // sent[0] is the first one.
    std::vector<std::string> bodies(const char *operation)
    {
        std::vector<std::string> out;
        for (const auto &request : m_servers.requests("game_1", std::string("/traindb/") + operation))
            out.push_back(request.body);
        return out;
    }
    // An item of list 2 for table row r (1-based).
    void addRoute(int r, const std::string &owner, const std::string &load, const std::string &count,
                  const std::string &lastDeparture)
    {
        // Columns: 0 oid, 4 load, 5 owner, 6 count, 10 last departure. The others stay empty.
        std::vector<std::string> texts(kDetailColumnCount);
        // The table counts from 0, so r = 2 reads entry 1, which is oid 5002. r must lie between 1
        // and the table's size. The same r goes along with the item and ties the row to its table
        // entry, from which the sid of a leave request comes.
        texts[0] = std::to_string(g_train_table[std::size_t(r - 1)]->oid);
        texts[4] = load;
        texts[5] = owner;
        texts[6] = count;
        texts[10] = lastDeparture;
        append_list_item(list("超级列表框_详细列车2"), texts, &r);
    }
    // An item of list 1.
    void addTrain(const std::string &oid, const std::string &name, const std::string &count, const std::string &ids,
                  const std::string &pending)
    {
        // List 1 uses columns 0 oid, 2 name, 6 count, 8 friend ids and 9 pending request. Unlike
        // addRoute, this ties the row to no table entry, so any oid will do, including "0" for a
        // route row.
        std::vector<std::string> texts(kDetailColumnCount);
        texts[0] = oid;
        texts[2] = name;
        texts[6] = count;
        texts[8] = ids;
        texts[9] = pending;
        append_list_item(list("超级列表框_详细列车1"), texts);
    }

    // A ticked friend in the friends list.
    void addFriend(const char *name, int uid)
    {
        auto *item = new QListWidgetItem(QString::fromUtf8(name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The uid travels as item data and ends up as fbuid in the request; the visible name is
        // used for the log line.
        item->setData(Qt::UserRole, uid);
        expect_child<QListWidget>(*m_window, "选择列表框_好友1")->addItem(item);
    }

    // What the buttons showed while action ran: the stand-in holds the first request to path back for
    // a while, so the action waits, handling events, at least once. Per button, how often it was seen
    // and how often enabled.
    struct Seen
    {
        int times = 0;
        int enabled = 0;
    };
    std::vector<Seen> whileRunning(
        const std::vector<QPushButton *> &watched, const char *path, const std::function<void()> &action)
    {
        // One delayed reply of 300 ms against a 5 ms timer leaves room for dozens of samples. The
        // samples can only arrive if the action handles events while it waits.
        m_servers.inject("game_1", path, StandIn::Fault::Delay, 1, 300ms);
        std::vector<Seen> seen(watched.size());
        QTimer watcher;
        watcher.setInterval(5);
        // The lambda refers to locals of this function, which is sound because the timer is a
        // local too and is stopped before they go away.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (std::size_t i = 0; i < watched.size(); ++i) {
                ++seen[i].times;
                seen[i].enabled += watched[i]->isEnabled() ? 1 : 0;
            }
        });
        watcher.start();
        action();
        watcher.stop();
        // An action that never asks for path leaves the delay unused; clearing it here keeps it
        // from slowing a later request.
        m_servers.clearFaults();
        return seen;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::unique_ptr<Session::MainWindow> m_window;
};

// Leaving works on the selected rows of list 2. With no selection it must neither send nor reload;
// with one row it sends one request, logs the owner's name and then reloads the trains once.
TEST_F(TrainActionsWindow, LeaveSelectedRoutes)
{
    QTableWidget *routes = list("超级列表框_详细列车2");
    addRoute(1, "甲", "12", "3/20", "2026-1-1");
    addRoute(2, "乙", "12", "3/20", "2026-1-1");
    addRoute(3, "丙", "12", "3/20", "2026-1-1");

    // Nothing selected: nothing sent, nothing reloaded.
    routes->clearSelection();
    LeaveSelectedRoutes();
    EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainLeave"), 0);
    EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), 0);
    EXPECT_EQ(routes->rowCount(), 3);

    // Model row 1 is the second item, added with r = 2, so the request must carry sid 8002 and oid
    // 5002.
    routes->selectionModel()->select(routes->model()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    LeaveSelectedRoutes();
    const std::vector<std::string> sent = bodies("TrainLeave");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("tok":"T0K3N","sid":8002,"oid":5002})"), std::string::npos) << sent[0];
    EXPECT_TRUE(logged("删除[乙]的路线成功!"));
    EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), 1);
    // The reload fetched the server's list, from which the train just left is gone: three minus
    // one.
    EXPECT_EQ(g_train_table.size(), 2u);
    EXPECT_TRUE(button("按钮1")->isEnabled());
}

// Checks that a refusal in the middle doesn't end the run. The third route is still left after the
// second is turned down, and the single reload comes after the last request.
TEST_F(TrainActionsWindow, LeaveSeveralSelectedRoutes)
{
    QTableWidget *routes = list("超级列表框_详细列车2");
    addRoute(1, "甲", "12", "3/20", "2026-1-1");
    addRoute(2, "乙", "12", "3/20", "2026-1-1");
    addRoute(3, "丙", "12", "3/20", "2026-1-1");
    {
        // The server no longer has the second train: that one is refused.
        std::lock_guard lock(m_servers.worldMutex());
        player().trains.erase(player().trains.begin() + 1);
    }
    // Select adds to the selection and doesn't replace it, so after the loop three rows are
    // selected.
    for (const int row : {0, 1, 2})
        routes->selectionModel()->select(
            routes->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    LeaveSelectedRoutes();
    const std::vector<std::string> sent = bodies("TrainLeave");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].find(R"("sid":8001,"oid":5001})"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("sid":8002,"oid":5002})"), std::string::npos) << sent[1];
    EXPECT_NE(sent[2].find(R"("sid":8003,"oid":5003})"), std::string::npos) << sent[2];
    EXPECT_TRUE(logged("删除[甲]的路线成功!"));
    EXPECT_FALSE(logged("删除[乙]的路线成功!"));
    EXPECT_TRUE(logged("删除[丙]的路线成功!"));
    EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), 1) << "one reload for all";
    // The server dropped 8002 beforehand and 8001 and 8003 were left, so the reload brings back no
    // train at all.
    EXPECT_TRUE(g_train_table.empty());
    std::lock_guard lock(m_servers.worldMutex());
    // The server records only the departures it accepted, so 8002 is missing here although its
    // request was sent.
    EXPECT_EQ(player().leftRoutes, (std::vector<std::string> {"8001/5001", "8003/5003"}));
}

// Runs the prune button's handler with the rules checked in PruneFilters, this time with the
// filter values read from the form and the dates from list 2.
TEST_F(TrainActionsWindow, PruneRoutes)
{
    struct Case
    {
        const char *what;
        bool byDays;
        const char *days;
        // The routes the player departs from, not the ones that remain.
        std::vector<std::string> left; // sid/oid
    };
    // The three routes last departed 6 days ago, 3 days ago and at an unreadable date. With limit
    // 5 the first passes (6 is at least 5), the second is spared and the third counts as very old.
    // A limit of 0, or text that reads as 0, lets even the recent one go.
    const Case cases[] = {
        {"no filter ticked leaves every route", false, "5", {"8001/5001", "8002/5002", "8003/5003"}},
        {"days 0 lets every route through", true, "0", {"8001/5001", "8002/5002", "8003/5003"}},
        {"days 5 spares the recent one", true, "5", {"8001/5001", "8003/5003"}},
        {"days not a number reads 0", true, "abc", {"8001/5001", "8002/5002", "8003/5003"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(m_servers.worldMutex());
            // The previous row's departures changed the player, so each row starts from a new one.
            // The token has to be set again because demoPlayer replaces the whole record, and the
            // session goes on sending this token.
            player() = StandIn::demoPlayer();
            player().tok = "T0K3N";
        }
        // Refills g_train_table from the restored player. This must come before addRoute, which
        // takes its oids from that table.
        LoadTrains();
        RebuildTrainTable(0);
        list("超级列表框_详细列车2")->setRowCount(0);
        // The handler uses the real clock, so kNow would be no use here. Six and three days both
        // lie at least a day away from the limit of 5, which keeps the result steady even if the
        // test runs across midnight.
        const auto at = [&](int days) {
            const Common::DateTime then = Common::datetime_add(Common::now(), Common::TimeUnit::Day, -days);
            return std::to_string(then.year()) + "-" + std::to_string(then.month()) + "-"
                + std::to_string(then.day()) + " " + std::to_string(then.hour()) + ":" + std::to_string(then.minute())
                + ":00";
        };
        addRoute(1, "甲", "12", "3/20", at(6));
        addRoute(2, "乙", "12", "3/20", at(3));
        addRoute(3, "丙", "12", "3/20", "坏日期");
        expect_child<QCheckBox>(*m_window, "选择框13")->setChecked(c.byDays);
        // setText puts "abc" into the box although typing it would be blocked, so the handler
        // itself has to cope with text that is no number.
        expect_child<QLineEdit>(*m_window, "编辑框3")->setText(QString::fromUtf8(c.days));
        OnPruneRoutesClick();
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(player().leftRoutes, c.left);
    }
}

// Follows one invitation from asking to withdrawing. Of the four rows only the second can take a
// friend, and after the request its cells are edited in place, without a reload.
TEST_F(TrainActionsWindow, AddFriendsToRoutes)
{
    auto *friends = expect_child<QListWidget>(*m_window, "选择列表框_好友1");
    for (const auto &[name, uid] : std::vector<std::pair<const char *, int>> {{"阿明", 4242}, {"小红", 5353}}) {
        auto *item = new QListWidgetItem(QString::fromUtf8(name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, uid);
        friends->addItem(item);
    }
    addTrain("0", "路线", "1/20", "[ \"1\" ]", "null");              // a route
    addTrain("5001", "一号", "2/20", "[ \"1\", \"2\" ]", "null");     // open
    addTrain("5002", "二号", "20/20", "[ \"1\" ]", "null");          // full
    addTrain("5003", "三号", "1/20", "[ \"1\" ]", "\"6464\"");       // a request waits

    OnAddToRoutesClick();
    EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainExtend"), 0) << "no friend ticked";

    // With both friends ticked there is still only one request: asking for the first writes his id
    // into the pending column, and from then on the train is closed to the second.
    friends->item(0)->setCheckState(Qt::Checked);
    friends->item(1)->setCheckState(Qt::Checked);
    OnAddToRoutesClick();
    const std::vector<std::string> sent = bodies("TrainExtend");
    ASSERT_EQ(sent.size(), 1u) << "one train, asked for the first friend only";
    EXPECT_NE(sent[0].find(R"("oid":5001,"tok":"T0K3N","fbuid":4242,)"), std::string::npos) << sent[0];
    QTableWidget *trains = list("超级列表框_详细列车1");
    // These are the texts of friend_ids_added and route_count_text in real cells: two ids and a
    // new one make "3/20".
    EXPECT_EQ(cell(trains, 1, 8), "[ \"1\", \"2\" \"4242\", ]");
    EXPECT_EQ(cell(trains, 1, 9), "\"4242\"");
    EXPECT_EQ(cell(trains, 1, 6), "3/20");
    // The number in brackets is the row counted from 0: 一号 is in row 1, and further down 三号 is in
    // row 3.
    EXPECT_TRUE(logged("添加[阿明]到 列车 一号[1] 等待确认。"));
    EXPECT_EQ(cell(trains, 0, 8), "[ \"1\" ]");
    EXPECT_TRUE(button("按钮10")->isEnabled());
    {
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(player().routeInvites, (std::vector<std::pair<std::string, std::string>>{{"5001", "4242"}}));
    }

    // Withdrawing: the two trains with a waiting request, never the route row.
    {
        std::lock_guard lock(m_servers.worldMutex());
        // The server has to know the invitation that row 3 shows as waiting, so that withdrawing
        // it has something to remove.
        player().routeInvites.emplace_back("5003", "6464");
    }
    // Gives the route row a pending text as well. It must still be passed over because its oid is
    // "0", and the cell must keep this text.
    trains->item(0, 9)->setText(QStringLiteral("\"9\""));
    OnRemovePendingRoutesClick();
    const std::vector<std::string> removed = bodies("TrainDetailRemove");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_NE(removed[0].find(R"("oid":5001,"fbuid":4242,)"), std::string::npos) << removed[0];
    // Column, pending mark and count are back to what they were before the invitation, including
    // the odd comma that the addition had brought in.
    EXPECT_EQ(cell(trains, 1, 8), "[ \"1\", \"2\" ]");
    EXPECT_EQ(cell(trains, 1, 9), "null");
    EXPECT_EQ(cell(trains, 1, 6), "2/20");
    EXPECT_TRUE(logged("成功删除 三号[3] 里的一条未确认路线。"));
    EXPECT_EQ(cell(trains, 0, 9), "\"9\"");
    std::lock_guard lock(m_servers.worldMutex());
    EXPECT_TRUE(player().routeInvites.empty());
}

// Each action does send its request here, but the reply is empty or garbage. The cells, the rows
// and the train list must stay as they were, so an edit may only follow a reply that was
// understood.
TEST_F(TrainActionsWindow, RefusedAndBrokenRepliesChangeNothing)
{
    addTrain("5001", "一号", "2/20", "[ \"1\" ]", "\"6464\"");
    addTrain("5002", "二号", "2/20", "[ \"1\" ]", "null");
    addRoute(1, "甲", "12", "3/20", "2026-1-1");
    auto *friends = expect_child<QListWidget>(*m_window, "选择列表框_好友1");
    auto *item = new QListWidgetItem(QStringLiteral("f"));
    item->setCheckState(Qt::Checked);
    item->setData(Qt::UserRole, 4242);
    friends->addItem(item);
    // Without the days filter the prune handler tries to leave the one route, so its bad reply is
    // really put to the test.
    expect_child<QCheckBox>(*m_window, "选择框13")->setChecked(false);
    // A target the train may move to, so the upgrade does send its request.
    auto *combo = expect_child<QComboBox>(*m_window, "组合框_列车");
    combo->clear();
    // The item data is the position in g_car_defs.cars counted from 1, so the size of the table
    // names its last entry.
    combo->addItem(QString::fromStdString(Session::g_car_defs.cars.back().name), int(Session::g_car_defs.cars.size()));
    combo->setCurrentIndex(0);

    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        // The star covers every path of this server, and -1 keeps the fault in place until
        // clearFaults.
        m_servers.inject("game_1", "*", fault, -1);
        OnAddToRoutesClick();
        OnRemovePendingRoutesClick();
        OnPruneRoutesClick();
        const int upgrades = m_servers.count("game_1", "/traindb/TrainUpgrade");
        // The oid comes first and the sid third, while upgrade_body takes the sid first. The two
        // closing numbers are the train's present seats and speed, set to 1 so that they don't
        // rule the target out.
        EXPECT_FALSE(UpgradeTrain("5001", "2", "8001", "一号", 1, 1));
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainUpgrade"), upgrades + 1);
        m_servers.clearFaults();
        EXPECT_EQ(cell(list("超级列表框_详细列车1"), 0, 9), "\"6464\"");
        EXPECT_EQ(cell(list("超级列表框_详细列车1"), 1, 9), "null");
        EXPECT_EQ(list("超级列表框_详细列车2")->rowCount(), 1);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), 0);
    }
    // A row of list 2 that names no table row any more is skipped.
    g_train_table.clear();
    OnPruneRoutesClick();
    // One request from each of the two fault rounds. The last call adds none, because its row
    // finds no entry in the emptied table.
    EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainLeave"), 2);
}

// A target must offer at least the present seats and more than the present speed; otherwise
// UpgradeTrain returns false before anything is sent. An equal number of seats is enough, as the
// first row shows.
TEST_F(TrainActionsWindow, UpgradeOnlyToBiggerAndFaster)
{
    // Seats are max_cars times capacity_bonus: 4 × 3 = 12, which equals the train's 12. The speed
    // of 121 is one above its 120.
    Session::CarDef same;
    same.id = "103";
    same.name = "和谐号";
    same.max_cars = "4";
    same.capacity_bonus = "3";
    same.kph = "121";
    same.soft_cost = "120000";
    Session::CarDef smaller = same; // 11 seats: one less than the train's 12
    smaller.max_cars = "11";
    smaller.capacity_bonus = "1";
    Session::CarDef slower = same;
    slower.kph = "119";
    Session::g_car_defs.cars = {same, smaller, slower};
    auto *combo = expect_child<QComboBox>(*m_window, "组合框_列车");
    combo->clear();
    combo->addItem(QStringLiteral("和谐号"), 1);
    combo->addItem(QStringLiteral("小车"), 2);
    combo->addItem(QStringLiteral("慢车"), 3);
    combo->addItem(QStringLiteral("无"), 4);
    combo->addItem(QStringLiteral("零"), 0);

    struct Case
    {
        int current;
        bool sent;
    };
    // Index 0 is the fitting target, 1 has 11 seats and 2 runs at 119. Index 3 carries position 4
    // in a table of three, index 4 carries position 0, and -1 means nothing is chosen. The last
    // three must be turned away without reading outside the table.
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        m_servers.clearRequests();
        combo->setCurrentIndex(c.current);
        EXPECT_EQ(UpgradeTrain("5001", "2", "8001", "蒸汽机车", 12, 120), c.sent);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainUpgrade"), c.sent ? 1 : 0);
    }
    EXPECT_TRUE(logged("升级火车成功! [蒸汽机车] → [和谐号] 金币 -120000"));
    std::lock_guard lock(m_servers.worldMutex());
    // Only the first row reached the server, so the train has the type 103 from that row.
    EXPECT_EQ(player().trains[0].ctid, "103");
}

// The handler goes by the local count when it decides whether to ask, and by the count in the
// reply afterwards. The caption shows one less than that count, and the button goes grey when
// nothing is left to add.
TEST_F(TrainActionsWindow, CreateStranger)
{
    auto *label = expect_child<QLabel>(*m_window, "标签38");
    QPushButton *add = button("按钮29");
    struct Case
    {
        std::int32_t localStranger;
        std::int64_t serverStranger;
        const char *box; // "" : none
        const char *caption;
        bool enabled;
        std::int32_t after;
    };
    // The rows build on each other. In the second the server goes from 4 to 3 and the caption
    // reads 2. In the third the local 3 is replaced by the server's 1, so the caption reads 0 and
    // the button is off. The refusal in the last row keeps that caption and the local 2, and the
    // button is enabled again.
    const Case cases[] = {
        {1, 4, "", "", true, 1},                              // does nothing at all
        {4, 4, "添加成功!", "你还可以添加 : 2", true, 3},
        {3, 2, "添加成功!", "你还可以添加 : 0", false, 1},
        {2, 1, "添加失败!", "你还可以添加 : 0", true, 2},      // refused: caption stays
    };
    label->setText(QString());
    add->setEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.localStranger);
        {
            std::lock_guard lock(m_servers.worldMutex());
            player().stranger = c.serverStranger;
        }
        Session::g_player.stranger = c.localStranger;
        Common::MessageBoxScript::clear();
        m_servers.clearRequests();
        OnCreateTrainClick();
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainCreate"), c.localStranger == 1 ? 0 : 1);
        const std::vector<std::string> shown = Common::MessageBoxScript::shown();
        EXPECT_EQ(shown, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        if (*c.caption) {
            EXPECT_EQ(label->text().toStdString(), c.caption);
        }
        EXPECT_EQ(add->isEnabled(), c.enabled);
        EXPECT_EQ(Session::g_player.stranger, c.after);
    }
    // Neither a broken reply nor a "res" that is not the number 0 adds anyone.
    for (const std::string raw : {"", R"({"res":"0","stranger":3})", R"({"res":0.0,"stranger":3})"}) {
        SCOPED_TRACE(raw);
        if (raw.empty())
            m_servers.inject("game_1", "/traindb/TrainCreate", StandIn::Fault::Garbage);
        {
            std::lock_guard lock(m_servers.worldMutex());
            player().rawTrainActions = raw;
        }
        // The count of 5 and the caption's 4 belong together (5 - 1), and both must come through
        // the failed attempt unchanged.
        Session::g_player.stranger = 5;
        label->setText(QStringLiteral("你还可以添加 : 4"));
        Common::MessageBoxScript::clear();
        m_servers.clearRequests();
        OnCreateTrainClick();
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainCreate"), 1);
        EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"添加失败!"});
        EXPECT_EQ(Session::g_player.stranger, 5);
        EXPECT_EQ(label->text().toStdString(), "你还可以添加 : 4");
    }
}

// With the idle status text the refresh starts at once. With another status it asks first, and the
// answer Yes cancels while No goes ahead.
TEST_F(TrainActionsWindow, RefreshAsksUnlessIdle)
{
    // The reload is the real start-up sequence without the game entry; its profile check shows it ran.
    set_start_window(m_window.get());
    struct Case
    {
        const char *status;
        bool yes;       // the answer given: Yes cancels
        bool asked;
        bool reloaded;
    };
    const Case cases[] = {
        {"正在挂机。", true, false, true},
        {"正在发车", true, true, false},
        {"正在发车", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.yes ? " yes" : " no"));
        m_window->setStatusText(3, c.status);
        Common::MessageBoxScript::clear();
        // An answer is queued only where a question is expected, so none is left over for a later
        // dialog.
        if (c.asked)
            Common::MessageBoxScript::queue(c.yes);
        m_servers.clearRequests();
        OnRefreshInfoClick();
        const std::vector<std::string> shown = Common::MessageBoxScript::shown();
        EXPECT_EQ(!shown.empty() && shown[0] == kRefreshBusyQuestion, c.asked);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/ProfilesList") > 0, c.reloaded);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/MyDataList") > 0, c.reloaded);
        EXPECT_TRUE(button("按钮_刷新信息")->isEnabled());
    }
    // The window is destroyed at the end of the test, so the start-up code must not keep pointing
    // at it.
    set_start_window(nullptr);
}

// The window's tag decides whether the route page may be opened: "假" brings a message and leaves
// the page alone, "真" switches to it. The second half checks that the button and the inner tabs
// are really connected to the handlers.
TEST_F(TrainActionsWindow, RouteManagementAndDetailTab)
{
    auto *pages = expect_child<QTabWidget>(*m_window, "选择夹1");
    pages->setCurrentIndex(0);
    Common::MessageBoxScript::clear();
    OnRouteManagementClick();
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{std::string(kNoRouteDataMessage)});
    EXPECT_EQ(pages->currentIndex(), 0);
    Common::set_tag_text(m_window.get(), "真");
    Common::MessageBoxScript::clear();
    OnRouteManagementClick();
    EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
    EXPECT_EQ(pages->currentIndex(), kRoutePage);

    // Through the window's own buttons and tabs.
    Common::set_tag_text(m_window.get(), "假");
    Common::MessageBoxScript::clear();
    button("按钮_线路管理")->click();
    // Exactly one message for one click also shows that the handler isn't connected twice.
    EXPECT_EQ(Common::MessageBoxScript::shown().size(), 1u);

    auto *inner = expect_child<QTabWidget>(*m_window, "选择夹3");
    QTableWidget *second = list("超级列表框_详细列车2");
    // A tab widget signals a change only when the index really changes, so it goes to 1 first and
    // then back to 0.
    inner->setCurrentIndex(1);
    inner->setCurrentIndex(0);
    // isHidden is used because the window is never shown in this test; isVisible would be false
    // whatever the handler did.
    EXPECT_TRUE(second->isHidden());
    addRoute(1, "甲", "1", "1/20", "x");
    inner->setCurrentIndex(1);
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(second->rowCount(), 0) << "refilled from the (empty) first list";
}

// The details button sends two requests in a row to game_2: the friend ids of one train, then the
// profiles for the ids in the reply. Nothing of this may go to game_1.
TEST_F(TrainActionsWindow, DetailsTestAsksTheSecondServer)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        // Links the oid that the button asks for to a friend, so that the first reply yields the
        // id which the second request must carry.
        m_servers.world().players.trainFbuids["1272511"] = {"4242"};
        m_servers.world().players.profiles["4242"] = "阿明";
    }
    button("按钮2")->click();
    const auto details = m_servers.requests("game_2", "/traindb/TrainDetailsList");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].body,
              R"({"fbtok":")" + Session::g_session.access_token + R"(","openkey":")" + Session::g_session.openkey
                  + R"(","openid":")" + Session::g_session.openid + R"(","tok":"T0K3N","oids":[1272511]})");
    const auto profiles = m_servers.requests("game_2", "/traindb/ProfilesList");
    ASSERT_EQ(profiles.size(), 1u);
    // rfind with position 0 tests whether the body begins with this text; the tokens after it
    // aren't compared here.
    EXPECT_EQ(profiles[0].body.rfind(R"({"ids":["4242"],"fbtok":")", 0), 0u) << profiles[0].body;
    EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainDetailsList"), 0);

    // Replies that are not what was asked for never stop the action.
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        m_servers.inject("game_2", "*", fault, -1);
        OnDetailsTestClick();
        m_servers.clearFaults();
    }
    const auto last = m_servers.requests("game_2", "/traindb/ProfilesList");
    // One from the click and one from each of the two fault rounds, as the record isn't cleared in
    // between.
    EXPECT_EQ(last.size(), 3u) << "each reply read as nothing, the second request still made";
}

// The three limit boxes are tried by typing, by input method, and by insertion over a selection as
// in pasting.
TEST_F(TrainActionsWindow, FilterBoxesTakeDigitsOnly)
{
    struct Case
    {
        const char *typed;
        const char *kept;
    };
    // Keys arrive one at a time, so a refused character is dropped and the digits around it stay:
    // "1a2" becomes "12", and "4.5" becomes "45".
    const Case cases[] = {
        {"12", "12"},
        {"1a2", "12"},
        {"-3", "3"},
        {"+4", "4"},
        {"4.5", "45"},
        {" 7 ", "7"},
        {"x", ""},
    };
    for (const char *name : {"编辑框3", "编辑框4", "编辑框5"}) {
        SCOPED_TRACE(name);
        auto *box = expect_child<QLineEdit>(*m_window, name);
        EXPECT_TRUE(box->hasAcceptableInput()) << "the form's default";
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            box->clear();
            QTest::keyClicks(box, QString::fromUtf8(c.typed));
            EXPECT_EQ(box->text().toStdString(), c.kept);
        }
        // Full-width digits and words from an input method.
        box->clear();
        // An input method hands over its text in one piece, so it is taken or refused as a whole.
        // Full-width digits don't count as digits here.
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("５天"));
        QApplication::sendEvent(box, &composed);
        EXPECT_EQ(box->text().toStdString(), "");
        // Pasted text that is not all digits is refused whole.
        box->setText(QStringLiteral("5"));
        box->selectAll();
        // insert replaces the selection. When the new text is refused, the old one must come back
        // and not be lost with the selection.
        box->insert(QStringLiteral("-1"));
        EXPECT_EQ(box->text().toStdString(), "5");
        box->selectAll();
        box->insert(QStringLiteral("30"));
        EXPECT_EQ(box->text().toStdString(), "30");
    }
}

// The button always fetches the trains again and rebuilds the main table. Only with the tag "真"
// does it go on to ask for details and fill list 1; with "假" that list is just emptied.
TEST_F(TrainActionsWindow, ReloadTrainListsButton)
{
    QTableWidget *first = list("超级列表框_详细列车1");
    QPushButton *reload = button("按钮_不显示");
    struct Case
    {
        const char *tag;
        bool details; // the train details are asked for afresh and list 1 is refilled
    };
    const Case cases[] = {{"真", true}, {"假", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        Common::set_tag_text(m_window.get(), c.tag);
        first->setRowCount(0);
        // A row that the server doesn't know. If it survives in either case, the list wasn't
        // emptied.
        addTrain("9999", "旧的", "1/20", "[ ]", "null"); // left from before
        {
            // The server now reports two trains.
            std::lock_guard lock(m_servers.worldMutex());
            player() = StandIn::demoPlayer();
            player().tok = "T0K3N";
            // Leaves two of the three demo trains, so the expected sizes of 2 can't come from the
            // table filled in SetUp.
            player().trains.pop_back();
            m_servers.world().players.trainFbuids["5001"] = {"5353"};
        }
        // The oids that the details request asks for. They are set by hand to match the two
        // remaining trains and cleared at the end of the test.
        Session::g_train_oid_batches = {"5001,5002"};
        m_servers.clearRequests();
        const std::vector<Seen> seen = whileRunning({reload}, "/traindb/getTrainsData", [reload] { reload->click(); });
        EXPECT_GT(seen[0].times, 0);
        EXPECT_EQ(seen[0].enabled, 0) << "disabled while it runs";
        EXPECT_TRUE(reload->isEnabled());
        EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), 1);
        EXPECT_EQ(g_train_table.size(), 2u);
        EXPECT_EQ(list("超级列表框_火车")->rowCount(), 2);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainDetailsList"), c.details ? 1 : 0);
        if (c.details) {
            ASSERT_EQ(first->rowCount(), 2);
            EXPECT_EQ(cell(first, 0, 0), "5001");
            EXPECT_EQ(cell(first, 1, 0), "5002");
        } else {
            EXPECT_EQ(first->rowCount(), 0) << "emptied, not refilled";
        }
    }
    Session::g_train_oid_batches.clear();
}

// The side panel's button and the refresh button start the same reload, so either one being
// disabled means that a reload is running and a second must not start.
TEST_F(TrainActionsWindow, SidePanelRefreshWaitsForBothButtons)
{
    set_start_window(m_window.get());
    // The idle status keeps the busy question away, so no answer has to be queued.
    m_window->setStatusText(3, "正在挂机。");
    QPushButton *panel = button("按钮30");
    QPushButton *refresh = button("按钮_刷新信息");
    struct Case
    {
        const char *what;
        bool panelFree;
        bool refreshFree;
        bool reloads;
    };
    const Case cases[] = {
        {"both free", true, true, true},
        {"the panel's button busy", false, true, false},
        {"the refresh button busy", true, false, false},
        {"both busy", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        panel->setEnabled(c.panelFree);
        refresh->setEnabled(c.refreshFree);
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
        const std::vector<Seen> seen
            = whileRunning({panel, refresh}, "/traindb/ProfilesList", [] { OnRefreshInfo2Click(); });
        EXPECT_EQ(m_servers.count("game_1", "/traindb/ProfilesList") > 0, c.reloads);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/MyDataList") > 0, c.reloads);
        EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
        // Without a reload there may be no wait and thus no samples, so these checks apply only to
        // the first row.
        if (c.reloads) {
            EXPECT_GT(seen[0].times, 0);
            EXPECT_EQ(seen[0].enabled, 0) << "按钮30 disabled while it runs";
            EXPECT_EQ(seen[1].enabled, 0) << "按钮_刷新信息 disabled while it runs";
        }
        // Both buttons return to the state they had before. A call that was turned away must not
        // enable a button which the running reload had disabled.
        EXPECT_EQ(panel->isEnabled(), c.panelFree);
        EXPECT_EQ(refresh->isEnabled(), c.refreshFree);
    }
    set_start_window(nullptr);
}

// The button fetches the waiting stop requests into the player data in both cases. Whether they
// are then accepted depends on 选择框1; unticked, a log line says that they weren't.
TEST_F(TrainActionsWindow, ConfirmRoutesButton)
{
    // The fixture doesn't install these handlers, and without them the click would do nothing
    // here.
    install_upkeep_handlers(*m_window);
    QPushButton *confirm = button("按钮_确认线路");
    struct Case
    {
        bool accept; // 选择框1
        std::vector<std::string> accepted;
    };
    const Case cases[] = {{true, {"66", "67"}}, {false, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.accept);
        {
            std::lock_guard lock(m_servers.worldMutex());
            // The first field is the request's id, which the server notes in acceptedRequests when
            // it is accepted.
            player().requests = {{"66", "5353", "5001"}, {"67", "6464", "5002"}};
            player().acceptedRequests.clear();
        }
        expect_child<QCheckBox>(*m_window, "选择框1")->setChecked(c.accept);
        Session::g_player.requests.clear();
        // logged searches the whole log, so the lines of the previous case have to go.
        Common::log_list()->clear();
        m_servers.clearRequests();
        const std::vector<Seen> seen
            = whileRunning({confirm}, "/traindb/getPendingStops", [confirm] { confirm->click(); });
        EXPECT_GT(seen[0].times, 0);
        EXPECT_EQ(seen[0].enabled, 0) << "disabled while it runs";
        EXPECT_TRUE(confirm->isEnabled());
        EXPECT_EQ(m_servers.count("game_1", "/traindb/getPendingStops"), 1);
        EXPECT_EQ(Session::g_player.requests.size(), 2u) << "the requests are in the player data";
        // Both requests are accepted through a single call, not one call for each.
        EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainsRequestProcess"), c.accept ? 1 : 0);
        EXPECT_EQ(logged(std::string(kRoutesNotAcceptedLog)), !c.accept);
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(player().acceptedRequests, c.accepted);
    }
}

// The lists show what the program holds; what a route action sends comes from them, so a cell the
// user could type into would send the typed text.
TEST_F(TrainActionsWindow, ListCellsCannotBeTypedInto)
{
    // With the tag "真" the refresh fills list 1 with the three trains, so the cells checked are
    // the program's own and not rows added by the test.
    Common::set_tag_text(m_window.get(), "真");
    RefreshMainLists();
    QTableWidget *trains = list("超级列表框_详细列车1");
    ASSERT_EQ(trains->rowCount(), 3);
    // Mouse and key events need visible cells with a real position, so the window is shown and
    // both levels of tabs are turned to list 1.
    m_window->show();
    expect_child<QTabWidget>(*m_window, "选择夹1")->setCurrentIndex(kRoutePage);
    expect_child<QTabWidget>(*m_window, "选择夹3")->setCurrentIndex(0);
    ASSERT_TRUE(trains->isVisible());

    // Whatever editor the user gets is typed into and committed.
    const auto typeIntoEditor = [trains] {
        for (QLineEdit *editor : trains->viewport()->findChildren<QLineEdit *>()) {
            QTest::keyClicks(editor, QStringLiteral("9999"));
            QTest::keyClick(editor, Qt::Key_Return);
        }
    };
    // The oid in column 0 and the ids in columns 8 and 9 are what the actions send.
    const int columns[] = {0, 8, 9};
    std::vector<std::string> before;
    for (const int column : columns)
        before.push_back(cell(trains, 0, column));
    EXPECT_EQ(before[0], "5001");
    for (const int column : columns) {
        SCOPED_TRACE(column);
        const QPoint at = trains->visualItemRect(trains->item(0, column)).center();
        // Tries the usual ways to open a cell editor: a double click, F2 and simply typing a
        // character.
        QTest::mouseDClick(trains->viewport(), Qt::LeftButton, {}, at);
        typeIntoEditor();
        // The keys act on the current cell, so it is set explicitly and doesn't depend on the
        // double click.
        trains->setCurrentCell(0, column);
        QTest::keyClick(trains, Qt::Key_F2);
        typeIntoEditor();
        QTest::keyClick(trains, Qt::Key_7);
        typeIntoEditor();
    }
    // Row 1 is clicked first so that the selection of row 0 below comes from the click on it, not
    // from the earlier setCurrentCell.
    QTest::mouseClick(trains->viewport(), Qt::LeftButton, {}, trains->visualItemRect(trains->item(1, 0)).center());
    QTest::mouseClick(trains->viewport(), Qt::LeftButton, {}, trains->visualItemRect(trains->item(0, 0)).center());
    for (std::size_t i = 0; i < std::size(columns); ++i)
        EXPECT_EQ(cell(trains, 0, columns[i]), before[i]) << "column " << columns[i];
    EXPECT_TRUE(trains->selectionModel()->isRowSelected(0, QModelIndex())) << "a click selects the whole row";

    // An action then sends what the program listed.
    addFriend("阿明", 4242);
    OnAddToRoutesClick();
    const std::vector<std::string> sent = bodies("TrainExtend");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent[0].find(R"("oid":5001,)"), std::string::npos) << sent[0];
    // "9999" is the text typed into any editor that opened, so finding it in a body would mean
    // that a typed cell had reached the server.
    for (const std::string &body : sent)
        EXPECT_EQ(body.find("9999"), std::string::npos) << body;
}

} // namespace
