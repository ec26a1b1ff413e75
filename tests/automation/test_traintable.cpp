// The train table: the trains of a getTrainsData reply, the rows built from routes and trains (car
// lookup, capacity, the rows a missing car type drops), and LoadTrains plus a rebuild against the
// stand-in.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "automation/traintable.h"
#include "common/servers.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;
using Session::CarDef;

namespace {

// Every field goes in as text, so a case can hand the table builder something that is not a clean
// number, such as "x8" or "2.9".
CarDef car(const std::string &id, const std::string &name, const std::string &maxCars, const std::string &bonus,
           const std::string &kph)
{
    CarDef def;
    def.id = id;
    def.name = name;
    def.max_cars = maxCars;
    def.capacity_bonus = bonus;
    def.kph = kph;
    return def;
}

// Only the three ids vary between trains. The times and counters are fixed text, and "null" in
// arr_or is the four-letter word, not an empty string. The row checks below rely on sidx "2" and
// ldo "1690000000".
Session::PlayerTrain train(const std::string &id, const std::string &oid, const std::string &ctid)
{
    Session::PlayerTrain t;
    t.id = id;
    t.oid = oid;
    t.ctid = ctid;
    t.arr_here = "1700000000";
    t.arr_or = "null";
    t.sidx = "2";
    t.ldo = "1690000000";
    t.nas = "3";
    return t;
}

class TrainTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters, because the tests expect positions in this list. Id 101 appears twice
        // to show that the first match wins, "x8" is not a number, and "2.9" with "3.9" tells
        // rounding each factor down apart from rounding the product.
        Session::g_car_defs.cars = {
            car("0", "占位", "", "", ""),
            car("101", "蒸汽机车", "3", "4", "120"),
            car("102", "东风4型", "x8", "2", "90"),
            car("101", "重复", "9", "9", "9"),
            car("103", "和谐号", "2.9", "3.9", "300.5"),
        };
    }
    void TearDown() override
    {
        // Both tables are globals, so they are emptied here to keep one test's cars and rows out
        // of the next.
        Session::g_car_defs = Session::CarDefTable{};
        g_train_table.clear();
    }
};

TEST_F(TrainTableTest, CarDefIndexById)
{
    struct Case
    {
        std::int32_t id;
        std::int32_t index;
    };
    // Positions count from one, which leaves 0 free to mean "no such car". Id 0 is a real entry
    // and gives 1, while 103 gives 5 because the repeated 101 before it still takes up a position.
    const Case cases[] = {{0, 1}, {101, 2}, {102, 3}, {103, 5}, {104, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CarDefIndexById(c.id), c.index);
    }
    // With no cars at all, even id 0, found a moment ago at position 1, must give the not-found
    // value.
    Session::g_car_defs.cars.clear();
    EXPECT_EQ(CarDefIndexById(0), 0);
}

TEST_F(TrainTableTest, RowsFromRoutesAndTrains)
{
    Session::PlayerData player;
    Session::PlayerRoute route;
    route.id = "700";
    route.ctid = "103";
    route.fbuids = {4242, 5353};
    route.arr_here = "null";
    route.arr_or = "1700000200";
    route.nas = "5";
    player.routes = {route};
    // The same object is changed and used again; the list already holds its own copy, so route 700
    // is unaffected.
    route.id = "701";
    route.ctid = "999"; // unknown: no row
    player.routes.push_back(route);
    player.trains = {train("8001", "5001", "101"), train("8002", "5002", "555"), train("8003", "5003", "102")};
    // A fraction in ldo is expected to be dropped, and a sidx that is not a number to become 0.
    // Both are checked on the last row.
    player.trains[2].ldo = "1690000000.9";
    player.trains[2].sidx = "abc";

    // Five inputs give three rows: routes come first, then trains, each in its own order. Route
    // 701 and train 8002 name cars that are not in the table, so the rows left are 700, 8001 and
    // 8003.
    const TrainTable table = build_train_table(player, false);
    ASSERT_EQ(table.size(), 3u);

    const TrainRow &r = *table[0];
    EXPECT_EQ(r.name, "和谐号");
    EXPECT_EQ(r.id, 700);
    // A route carries no oid, so its row shows 0; ldo and sidx below are 0 as well.
    EXPECT_EQ(r.oid, 0);
    EXPECT_EQ(r.arr_here, "null");
    EXPECT_EQ(r.arr_or, "1700000200");
    EXPECT_EQ(r.capacity, 6) << "2 x 3: each factor read as an integer";
    EXPECT_EQ(r.kph, 300);
    EXPECT_EQ(r.car_def_index, 5);
    EXPECT_EQ(r.fbuids, (std::vector<std::int32_t>{4242, 5353}));
    EXPECT_EQ(r.nas, "5");
    EXPECT_EQ(r.ldo, 0);
    EXPECT_EQ(r.sidx, 0);
    EXPECT_TRUE(r.names.empty() && r.fbuids_text.empty() && r.ids.empty() && r.pending_player_id.empty());

    const TrainRow &t = *table[1];
    EXPECT_EQ(t.name, "蒸汽机车");
    EXPECT_EQ(t.id, 8001);
    EXPECT_EQ(t.oid, 5001);
    // 3 x 4 from the first car 101. Taking the repeated entry instead would give 9 x 9 = 81.
    EXPECT_EQ(t.capacity, 12);
    EXPECT_EQ(t.kph, 120);
    EXPECT_EQ(t.car_def_index, 2) << "the first car of that id";
    EXPECT_TRUE(t.fbuids.empty());
    EXPECT_EQ(t.ldo, 1690000000);
    EXPECT_EQ(t.sidx, 2);

    const TrainRow &u = *table[2];
    EXPECT_EQ(u.id, 8003) << "the unknown car's train has no row; the next moves up";
    EXPECT_EQ(u.capacity, 0) << "max_cars that is not a number";
    EXPECT_EQ(u.ldo, 1690000000);
    EXPECT_EQ(u.sidx, 0);
}

TEST_F(TrainTableTest, EmptyAndExtremeValues)
{
    EXPECT_TRUE(build_train_table(Session::PlayerData{}, false).empty());

    // 2147483647 squared is about 4.6e18, far above what a 32-bit capacity can hold, so the
    // product has to be limited before it is stored.
    Session::g_car_defs.cars.push_back(car("200", "大车", "2147483647", "2147483647", "1"));
    Session::PlayerData player;
    player.trains = {train("1", "2", "200")};
    // 23 digits do not fit in 64 bits either; the value read is expected to stop at INT64_MAX, not
    // wrap round.
    player.trains[0].ldo = "99999999999999999999999";
    const TrainTable table = build_train_table(player, true);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]->capacity, INT32_MAX) << "an overflowing product is held at the end of the range";
    EXPECT_EQ(table[0]->ldo, INT64_MAX);
}

TEST_F(TrainTableTest, RebuildKeepsRowsOfACopy)
{
    Session::g_player = Session::PlayerData{};
    Session::g_player.trains = {train("8001", "5001", "101")};
    RebuildTrainTable(0);
    // This copies the vector, not the rows its elements point to. The second rebuild must
    // therefore put new rows in the global table and leave the old ones alive and unchanged for
    // whoever still holds a copy.
    const TrainTable copy = g_train_table;
    ASSERT_EQ(copy.size(), 1u);
    Session::g_player.trains.clear();
    RebuildTrainTable(0);
    EXPECT_TRUE(g_train_table.empty());
    EXPECT_EQ(copy[0]->id, 8001) << "a copy of the vector keeps its rows";
    // The fixture's TearDown does not touch g_player, so the test puts it back itself.
    Session::g_player = Session::initial_player_data();
}

TEST(TrainsReply, MemberTexts)
{
    struct Case
    {
        const char *name;
        std::string element;
        std::string arr_here, id, nas, instant_fuel, ldo;
    };
    // Expected texts follow the order arr_here, id, nas, instant_fuel, ldo. A number keeps its
    // digits, a string loses its outer quotes, and an array stays as serialised text with spaces
    // inside the brackets. A null and an absent member both become the text "null", so later code
    // cannot tell them apart.
    const Case cases[] = {
        {"numbers", R"({"arr_here":1700000001,"id":8001,"nas":3,"instant_fuel":0,"ldo":1690000000})",
         "1700000001", "8001", "3", "0", "1690000000"},
        {"strings", R"({"arr_here":"1700000001","id":"8001","nas":"3","instant_fuel":"1","ldo":"16.5"})",
         "1700000001", "8001", "3", "1", "16.5"},
        {"nulls", R"({"arr_here":null,"id":null,"nas":null,"instant_fuel":null,"ldo":null})",
         "null", "null", "null", "null", "null"},
        {"absent", R"({})", "null", "null", "null", "null", "null"},
        {"string with a quote", R"({"arr_here":"a\"b","nas":"a\"b"})", "a\"b", "null", "a\"b", "null", "null"},
        {"arrays", R"({"arr_here":[1],"nas":[1]})", "[ 1 ]", "null", "[ 1 ]", "null", "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto trains = read_trains_reply(R"({"res":0,"trs":[)" + c.element + "]}");
        ASSERT_EQ(trains.size(), 1u);
        EXPECT_EQ(trains[0].arr_here, c.arr_here);
        EXPECT_EQ(trains[0].id, c.id);
        EXPECT_EQ(trains[0].nas, c.nas);
        EXPECT_EQ(trains[0].instant_fuel, c.instant_fuel);
        EXPECT_EQ(trains[0].ldo, c.ldo);
    }
    // None of these holds a "trs" array that can be read: empty text, broken or cut-off JSON, a
    // missing member, an object or null in its place, or an array at the top. Each must give an
    // empty list without throwing.
    for (const std::string reply : {"", "not json", R"({"res":0})", R"({"trs":{"a":1}})", R"({"trs":null})", "[1,2]",
                                    R"({"trs":[)"}) {
        SCOPED_TRACE(reply);
        EXPECT_TRUE(read_trains_reply(reply).empty());
    }
}

class TrainLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_1", StandIn::demoPlayer());
        // The token is set after the player is replaced, since the assignment would wipe it. The
        // request body checked below contains it.
        Session::g_player = Session::initial_player_data();
        Session::g_player.tok = "T0K3N";
        Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    }
    void TearDown() override
    {
        Session::g_player = Session::initial_player_data();
        Session::g_car_defs = Session::CarDefTable{};
        g_train_table.clear();
    }

    // Members are destroyed in reverse order, so the servers go before the temporary home.
    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(TrainLoad, LoadsTrainsAndRebuilds)
{
    LoadTrains();
    const auto requests = m_servers.requests("game_1", "/traindb/getTrainsData");
    ASSERT_EQ(requests.size(), 1u);
    // The body is compared as plain text, so key order counts, and page must be a bare number
    // without quotes.
    EXPECT_EQ(requests[0].body, R"({"openkey":"KEY0","tok":"T0K3N","openid":"OID0","fbtok":"4242|0","page":1})");
    ASSERT_EQ(Session::g_player.trains.size(), 3u);
    EXPECT_EQ(Session::g_player.trains[0].arr_here, "1700000001");
    EXPECT_EQ(Session::g_player.trains[0].item_id, "9003");

    // Routes produce rows ahead of trains, so any left here would shift the indexes used below.
    Session::g_player.routes.clear();
    RebuildTrainTable(1);
    ASSERT_EQ(g_train_table.size(), 3u);
    EXPECT_EQ(g_train_table[2]->name, "和谐号");
    EXPECT_EQ(g_train_table[2]->capacity, 16) << "8 cars x bonus 2";
    EXPECT_EQ(g_train_table[2]->kph, 120);
    EXPECT_EQ(g_train_table[0]->oid, 5001);
}

TEST_F(TrainLoad, BadReplyLeavesNoTrains)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Garbage, StandIn::Fault::Empty}) {
        // Trains are put back before every load; otherwise the second pass would start from the
        // list the first one emptied and prove nothing.
        Session::g_player.trains = Session::initial_player_data().trains;
        m_servers.inject("game_1", "/traindb/getTrainsData", fault);
        LoadTrains();
        EXPECT_TRUE(Session::g_player.trains.empty());
    }
    // A refusal without "trs" as well.
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.byQq["30001"].tok = "OTHER";
    }
    Session::g_player.trains = Session::initial_player_data().trains;
    LoadTrains();
    EXPECT_TRUE(Session::g_player.trains.empty());
}

} // namespace
