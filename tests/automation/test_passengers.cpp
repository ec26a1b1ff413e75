// Passenger loading: the kind tables, the fast-mode fill, and safe-mode loading against the stand-in
// game server (signed platform updates, the harvest count, the refusal ladder with its session repair,
// reload and restart, and the atlas collection with its power rule).

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>

#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/passengers.h"
#include "automation/signature.h"
#include "automation/traintable.h"
#include "common/clock.h"
#include "common/ending.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/faultwindow.h"
#include "support/gamesession.h"
#include "support/realboxes.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kPlatformUpdate = "/traindb/PlatformUpdate";
const char *const kIndustriesUpdate = "/traindb/IndustriesUpdate";
const char *const kCargoMap = "/traindb/getCargoMap";
const char *const kMyData = "/traindb/MyDataList";

// Now on the program's clock of the server's time, the clock that harvest and power times are read
// against.
std::int64_t serverNow()
{
    return Common::UnixNow() + Common::g_server_time_offset.load();
}

// The age is the number of seconds since the last harvest, and a negative one puts the harvest in
// the future. The rate is the seconds needed for one passenger: age 100 at rate 10 has produced
// 10.
std::shared_ptr<HouseInfo> makeHouse(std::vector<std::int32_t> cargo, int capacity, float rate, std::int64_t age,
                                     std::int32_t id = 9001, std::int32_t hc = 3)
{
    auto house = std::make_shared<HouseInfo>();
    house->id = id;
    house->hc = hc;
    house->capacity = capacity;
    house->production_rate = rate;
    house->ht = std::int32_t(serverNow() - age);
    house->cargo_ids = std::move(cargo);
    return house;
}

// The platform as the updates write it: "86|0", ...
std::vector<std::string> localPlatform()
{
    // An id without a flag gets an empty one instead of a read past the end of the flags.
    std::vector<std::string> entries;
    const Session::PlayerData &player = Session::g_player;
    for (std::size_t i = 0; i < player.platform_ids.size(); ++i)
        entries.push_back(platform_entry(
            player.platform_ids[i], i < player.platform_flags.size() ? player.platform_flags[i] : std::string()));
    return entries;
}

// Ids and flags belong together by position, so they are replaced together and callers pass lists
// of equal length.
void setPlatform(std::vector<std::int32_t> ids, std::vector<std::string> flags)
{
    Session::g_player.platform_ids = std::move(ids);
    Session::g_player.platform_flags = std::move(flags);
}

// ---- tables -------------------------------------------------------------------------------------

TEST(PassengerTables, PowerCost)
{
    struct Case
    {
        const char *id;
        int cost;
    };
    // The id is compared as text: "3" costs 1, but "03", "3 " and "-3" cost 0, as does any kind
    // outside the table. Parsing the id as a number first would break the last cases.
    const Case cases[] = {
        {"35", 3}, {"83", 3}, {"86", 3}, {"95", 3}, {"80", 2}, {"37", 2}, {"97", 2}, {"3", 1},  {"4", 1},
        {"6", 1},  {"44", 1}, {"43", 1}, {"102", 0}, {"105", 0}, {"110", 0}, {"12", 0}, {"", 0}, {"03", 0},
        {"3 ", 0}, {"-3", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CargoPowerCost(c.id), c.cost);
    }
}

// The kind table follows each set's pyramid in the order 8, 9, 5, 6, 7, 1, 2, 3, 4.
TEST(PassengerTables, NamesFollowTheCollectionSets)
{
    // A session without collection records, so the calls below only look names up and count
    // nothing.
    Session::g_session = Session::SessionInfo();
    // Positions in a pyramid count from 1, hence the position - 1 when the character is fetched.
    const int order[] = {8, 9, 5, 6, 7, 1, 2, 3, 4};
    for (const CollectionSet &set : kCollectionSets) {
        for (const int position : order) {
            const CollectionCharacter &character = set.characters[std::size_t(position - 1)];
            // Every id of the character's group names it.
            std::string ids = std::string(character.group);
            // A group is written as ",3,,4,". Joining the double commas gives ",3,4,", and
            // splitting that leaves empty pieces at both ends, which are skipped.
            for (const std::string &id : Common::text_split(Common::text_replace_all(ids, ",,", ","), ",")) {
                if (id.empty())
                    continue;
                SCOPED_TRACE(id);
                int tier = 0;
                EXPECT_EQ(CargoName(id, tier),
                          "[" + std::string(set.name) + "] - [" + std::string(character.name) + "]");
                EXPECT_EQ(tier, collection_tier(position) + 1);
            }
        }
    }
    // Seven is not a tier that the lookups here return, so it shows whether the out parameter was
    // written: a known kind sets it to 3, an unknown one must leave it.
    int tier = 7;
    EXPECT_EQ(CargoName("86", tier), "[动物乐园] - [鹦鹉]");
    EXPECT_EQ(tier, 3);
    tier = 7;
    // "1" and "8" are pieces of known ids such as "110" and "86", so a search for part of an id
    // would be caught here.
    for (const char *unknown : {"12", "1", "8", "x", "101", "111"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(CargoName(unknown, tier), kUnknownCargoName);
        EXPECT_EQ(tier, 7) << "unchanged";
    }
}

// Looking up a name also counts the passenger: the first record whose group holds the id goes up
// by one, and once it reaches its target the group is taken out of g_collection_text.
TEST(PassengerTables, NameCountsTheFirstMatchingRecordAndDropsAReachedGroup)
{
    Session::g_session = Session::SessionInfo();
    auto &records = Session::g_session.collections;
    records.assign(36, Session::CollectionRecord());
    // Both ids of this group share one count. "4" raises it from 4 to 5, still below the target of
    // 6; "3" raises it to 6, and ",3,,4," leaves the text as a whole.
    records[0] = {",3,,4,", 4, 6};
    records[1] = {",86,", 0, 2};
    records[2] = {",86,", 0, 1}; // a later record of the same group is never touched
    // The group ",86," stands here twice, to show that reaching the target removes one occurrence
    // and not both.
    g_collection_text = ",3,,4,,86,,90,,86,";
    int tier = 0;

    EXPECT_EQ(CargoName("4", tier), "[城市之家] - [经济型乘客]");
    EXPECT_EQ(tier, 1);
    EXPECT_EQ(records[0].count, 5);
    EXPECT_EQ(g_collection_text, ",3,,4,,86,,90,,86,") << "below its target";
    EXPECT_EQ(CargoName("3", tier), "[城市之家] - [经济型乘客]");
    EXPECT_EQ(records[0].count, 6);
    EXPECT_EQ(g_collection_text, ",86,,90,,86,");

    EXPECT_EQ(CargoName("86", tier), "[动物乐园] - [鹦鹉]");
    // The second lookup brings the count to its target of 2 and triggers the removal; the first
    // only raised it to 1.
    EXPECT_EQ(CargoName("86", tier), "[动物乐园] - [鹦鹉]");
    EXPECT_EQ(records[1].count, 2);
    EXPECT_EQ(records[2].count, 0);
    EXPECT_EQ(g_collection_text, ",90,,86,") << "only the first occurrence goes";

    const std::string before = g_collection_text;
    EXPECT_EQ(CargoName("12", tier), kUnknownCargoName);
    EXPECT_EQ(g_collection_text, before);
    // A kind of the table without a record: the name, nothing counted.
    EXPECT_EQ(CargoName("109", tier), "[动画总动员] - [神笔马良]");
    EXPECT_EQ(tier, 3);

    // A count the server reported at the top of the int range stays there.
    records[3] = {",90,", INT32_MAX, INT32_MAX};
    // Adding 1 to this count would overflow a signed int. It is already at its target, so the
    // group still leaves the text.
    EXPECT_EQ(CargoName("90", tier), "[动物乐园] - [马]");
    EXPECT_EQ(records[3].count, INT32_MAX);
    EXPECT_EQ(g_collection_text, ",86,");
    // The wanted text is a global that later lookups would go on changing.
    g_collection_text.clear();
}

// Checks only what holds for any draw: the final size, the flag of each new entry, and that its id
// belongs to one of the houses.
TEST(PassengerFastMode, FillsFromTheHousesUpToTheCapacity)
{
    Common::random_seed(99);
    // This test has no fixture to restore the global house list, so it keeps a copy and puts it
    // back at the end.
    const HouseList saved = g_houses;
    struct Case
    {
        const char *name;
        HouseList houses;
        std::size_t before;
        int capacity;
        std::size_t after;
    };
    const auto house = [](std::vector<std::int32_t> ids) { return makeHouse(std::move(ids), 3, 1, 10); };
    // Each house has a capacity of 3, yet "fills up" adds 8 passengers from two houses and "empty
    // platform" 16 from one: the fill stops at the platform's capacity, not at the house's. A
    // platform already above its capacity is not cut down, and a house without ids must not keep
    // the fill looping.
    const Case cases[] = {
        {"no houses", {}, 2, 10, 2},
        {"fills up", {house({11, 12}), house({21})}, 2, 10, 10},
        {"already full", {house({11})}, 5, 5, 5},
        {"more than the capacity", {house({11})}, 6, 4, 6},
        {"empty platform", {house({86, 89})}, 0, 16, 16},
        {"house without ids adds nothing", {house({})}, 1, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_houses = c.houses;
        // The entries already there carry the flag "1", so they differ from the added ones, which
        // must have "0".
        setPlatform(std::vector<std::int32_t>(c.before, 7), std::vector<std::string>(c.before, "1"));
        FillPlatformRandom(c.capacity);
        ASSERT_EQ(Session::g_player.platform_ids.size(), c.after);
        ASSERT_EQ(Session::g_player.platform_flags.size(), c.after);
        for (std::size_t i = c.before; i < c.after; ++i) {
            EXPECT_EQ(Session::g_player.platform_flags[i], "0");
            bool fromAHouse = false;
            for (const auto &h : c.houses)
                for (const std::int32_t id : h->cargo_ids)
                    fromAHouse = fromAHouse || id == Session::g_player.platform_ids[i];
            EXPECT_TRUE(fromAHouse) << Session::g_player.platform_ids[i];
        }
    }
    g_houses = saved;
}

// ---- safe mode against the stand-in -----------------------------------------------------------

class SafeLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::GamePlayer player = StandIn::demoPlayer();
        player.platform = {"12|1", "7|0", "86|0", "15|1"};
        Testing::enter_game_session(m_servers, m_home, "game_2", player);
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.signalSalt = signal_salt_setting();
        }
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
        Common::set_log_list(&m_log);
        Common::set_program_ending(false);
        Common::MessageBoxScript::clear();
        Session::RefreshPlayerData();
        m_servers.clearRequests();
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.bodies.clear();
        }
        g_passenger_retry = 0;
        g_collection_text.clear();
        g_houses.clear();
        // The view points at members of this fixture, so TearDown has to empty it before they are
        // destroyed.
        set_passenger_view({&m_optimise, &m_atlas1, &m_atlas2, &m_status});
        // Records the program path instead of starting anything, and reports success.
        set_restart_launcher([this](const std::string &program) {
            m_restarted.push_back(program);
            return true;
        });
    }

    void TearDown() override
    {
        set_restart_launcher({});
        set_passenger_view({});
        Common::set_log_list(nullptr);
        // One of the tests moves the server offset, and a value left behind would shift the clock
        // of whatever runs next.
        Common::g_server_time_offset.store(0);
        g_collection_text.clear();
        g_houses.clear();
        g_passenger_retry = 0;
    }

    template <typename F>
    auto world(F f)
    {
        std::lock_guard lock(m_servers.worldMutex());
        return f(m_servers.world().players.byQq["30001"]);
    }

    std::vector<std::string> bodies(const std::string &path)
    {
        std::lock_guard lock(m_servers.worldMutex());
        std::vector<std::string> out;
        for (const auto &[p, body] : m_servers.world().players.bodies)
            if (p == path)
                out.push_back(body);
        return out;
    }

    // The log list has its newest line on top, so reading it from the bottom gives the order of
    // events. The first 15 bytes of each line, in front of the message, are cut off; substr would
    // throw on a shorter line.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> out;
        for (int i = m_log.count() - 1; i >= 0; --i)
            out.push_back(m_log.item(i)->text().toStdString().substr(15));
        return out;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QListWidget m_log;
    QCheckBox m_optimise;
    QCheckBox m_atlas1;
    QCheckBox m_atlas2;
    QLabel m_status;
    std::vector<std::string> m_restarted;
};

TEST_F(SafeLoading, SignedUpdatesFillThePlatformAndReportTheHarvest)
{
    // The numbers below rest on these two values: 17 signs the first update, and sl 2 gives a
    // platform of 16, which leaves room for 12 beside the 4 entries present.
    ASSERT_EQ(Session::g_player.sec, 17);
    ASSERT_EQ(Session::g_player.sl, "2");
    // Produced 10, room 12, capacity 3: three passengers.
    const auto house = makeHouse({11}, 3, 10, 100);
    EXPECT_TRUE(LoadPassengers(house));

    EXPECT_EQ(m_status.text().toStdString(), kLoadingStatus);
    // Each passenger gets an update of its own that carries the whole platform, so the list grows
    // from 5 entries in the first to 7 in the third.
    const std::vector<std::string> updates = bodies(kPlatformUpdate);
    ASSERT_EQ(updates.size(), 3u);
    const std::string pl = R"("12|1","7|0","86|0","15|1","11|0")";
    // The body is compared byte for byte. The signature covers the list with its brackets,
    // together with the sequence number before the update.
    EXPECT_EQ(updates[0], R"({"pl":[)" + pl + R"(],"signal":")" + SignRequest("17", "[" + pl + "]")
                              + R"(","tok":"T0K3N","openkey":"KEY0","fbtok":"4242|0","openid":"OID0"})");
    EXPECT_NE(updates[2].find(R"("11|0","11|0","11|0"])"), std::string::npos);
    // Each accepted update raises the number by one on both sides: 17 + 3 = 20. A side that fell
    // behind would have its next update refused.
    EXPECT_EQ(Session::g_player.sec, 20);
    EXPECT_EQ(world([](StandIn::GamePlayer &p) { return p.sec; }), 20);
    EXPECT_EQ(world([](StandIn::GamePlayer &p) { return p.platform; }),
              (std::vector<std::string>{"12|1", "7|0", "86|0", "15|1", "11|0", "11|0", "11|0"}));
    EXPECT_EQ(Session::g_player.platform_ids, (std::vector<std::int32_t>{12, 7, 86, 15, 11, 11, 11}));
    EXPECT_EQ(Session::g_player.platform_flags, (std::vector<std::string>{"1", "0", "0", "1", "0", "0", "0"}));

    // One harvest report per passenger, the count raised each time.
    const std::vector<std::string> reports = bodies(kIndustriesUpdate);
    ASSERT_EQ(reports.size(), 3u);
    // The house starts at a harvest count of 3, and the first report already carries the raised
    // count, 4.
    EXPECT_EQ(reports[0], R"({"fbtok":"4242|0","openkey":"KEY0","openid":"OID0","tok":"T0K3N","ins":{"9001":{"str":4}}})");
    for (int i = 1; i < 3; ++i) {
        // Session members as the session stands then (a refused report repairs it).
        const std::string &body = reports[std::size_t(i)];
        const std::string tail = R"(","tok":"T0K3N","ins":{"9001":{"str":)" + std::to_string(4 + i) + "}}}";
        EXPECT_EQ(body.rfind(R"({"fbtok":")", 0), 0u) << body;
        EXPECT_LT(body.find(R"(","openkey":")"), body.find(R"(","openid":")")) << body;
        ASSERT_GE(body.size(), tail.size());
        EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    }
    EXPECT_EQ(house->hc, 6);
    EXPECT_EQ(m_servers.count("game_2", kCargoMap), 0) << "atlas boxes unticked";
}

// The harvest count comes from the player data; one at the top of the int range is reported as it is.
TEST_F(SafeLoading, HarvestCountAtTheTopOfTheIntRange)
{
    // Capacity 1 keeps this to a single report. Raising the count from here would overflow, so
    // both the report and the house must keep 2147483647.
    const auto house = makeHouse({11}, 1, 10, 100, 9001, INT32_MAX);
    EXPECT_TRUE(LoadPassengers(house));
    const std::vector<std::string> reports = bodies(kIndustriesUpdate);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(R"("ins":{"9001":{"str":2147483647}})"), std::string::npos) << reports[0];
    EXPECT_EQ(house->hc, INT32_MAX);
}

// A house item that comes without an id is no house to load from: its harvest would be reported for
// house 0, which the server refuses, and each refusal costs a session repair.
TEST_F(SafeLoading, ItemWithoutAnIdIsNoHouseToLoadFrom)
{
    world([](StandIn::GamePlayer &p) {
        p.items[0].idAbsent = true;
        return 0;
    });
    Session::RefreshPlayerData();
    RebuildHouseList();
    m_servers.clearRequests();
    // A copy, because a load can end in a reload that replaces g_houses while this loop is running
    // over it.
    const HouseList houses = g_houses;
    for (const auto &house : houses)
        EXPECT_TRUE(LoadPassengers(house));

    const std::vector<std::string> reports = bodies(kIndustriesUpdate);
    // Without this check the loop below would pass even if no house had been loaded at all.
    EXPECT_FALSE(reports.empty());
    for (const std::string &body : reports)
        EXPECT_NE(body.find(R"("ins":{"9002":{"str":)"), std::string::npos) << body;
    EXPECT_EQ(m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 0)
        << "nothing refused, no session repaired";
    EXPECT_EQ(m_servers.count("game_2", kMyData), 0);
    EXPECT_EQ(g_passenger_retry, 0);
}

// The number loaded is the smallest of three limits: what the house has produced, its capacity and
// the room on the platform. Each passenger must bring one platform update and one harvest report.
TEST_F(SafeLoading, HowManyPassengersAHouseHandsOver)
{
    struct Case
    {
        const char *name;
        std::size_t platform; // entries before; sl 2 holds 16
        int capacity;
        float rate;
        std::int64_t age;
        int least, most;
        int perSecond; // passengers each second that passes during the load adds
        std::int32_t hc;
    };
    // With 12 of 16 places taken there is room for 4; 2500 seconds at 1000 each make 2 whole
    // passengers; rate 0 counts one per second. A harvest in the future or a full platform hands
    // over nothing, and the load still returns true.
    const Case cases[] = {
        {"room limits", 12, 10, 1, 100, 4, 4, 0, 0},
        {"capacity limits", 12, 3, 1, 1000, 3, 3, 0, 0},
        {"rate limits", 0, 10, 1000, 2500, 2, 2, 0, 0},
        {"rate 0: elapsed seconds", 0, 10, 0, 3, 3, 3, 1, 0},
        {"harvested in the future", 0, 10, 1, -50, 0, 0, 0, 0},
        {"full platform: nothing", 16, 10, 1, 100, 0, 0, 0, 0},
    };
    // The server clock may run ahead of or behind the local one (a second behind when the local clock
    // ticked between the server's reply and its reading).
    for (const int offset : {0, -1, 3600}) {
        Common::g_server_time_offset.store(offset);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", server offset " + std::to_string(offset));
            setPlatform(std::vector<std::int32_t>(c.platform, 12), std::vector<std::string>(c.platform, "1"));
            world([&](StandIn::GamePlayer &p) {
                p.platform.assign(c.platform, "12|1");
                p.sec = 17;
                return 0;
            });
            Session::g_player.sec = 17;
            m_servers.clearRequests();
            // Read before the house is made, so that the seconds counted cover the whole load. At
            // rate 0 a load that takes one second may hand over 4 passengers instead of 3.
            const std::int64_t before = serverNow();
            EXPECT_TRUE(LoadPassengers(makeHouse({21}, c.capacity, c.rate, c.age, 9001, c.hc)));
            const std::int64_t passed = serverNow() - before;
            const int loaded = int(Session::g_player.platform_ids.size() - c.platform);
            EXPECT_GE(loaded, c.least);
            EXPECT_LE(loaded, c.most + c.perSecond * passed);
            EXPECT_EQ(m_servers.count("game_2", kPlatformUpdate), loaded);
            EXPECT_EQ(m_servers.count("game_2", kIndustriesUpdate), loaded);
            EXPECT_EQ(g_passenger_retry, 0);
        }
    }

    // More entries than sl x 8: nothing at all, the status left alone.
    m_status.setText(QStringLiteral("正在挂机。"));
    // 17 entries against room for 16. A platform that is exactly full returns true in the cases
    // above; one that is over returns false before anything is sent.
    setPlatform(std::vector<std::int32_t>(17, 12), std::vector<std::string>(17, "1"));
    m_servers.clearRequests();
    EXPECT_FALSE(LoadPassengers(makeHouse({21}, 3, 1, 100)));
    EXPECT_TRUE(m_servers.requests().empty());
    EXPECT_EQ(m_status.text(), QStringLiteral("正在挂机。"));
}

// Compares draws with the optimise box off and on. The limits are loose, because they have to hold
// for a random draw and not for one exact sequence.
TEST_F(SafeLoading, FavouredKindsAreDrawnMoreOften)
{
    // sl 10 makes room for 80 passengers, so the house's capacity of 40 decides how many are
    // drawn.
    Session::g_player.sl = "10";
    world([](StandIn::GamePlayer &p) { return p.sl = "10"; });
    std::vector<std::int32_t> ids;
    // Twenty ids from 201 to 220, none of them wanted, make a plain draw of 83 rare.
    for (std::int32_t id = 1; id <= 20; ++id)
        ids.push_back(200 + id);
    ids.insert(ids.end(), kCollectionCargoIds.begin(), kCollectionCargoIds.end());
    g_collection_text = ",83,";

    const auto drawn = [&](bool optimise) {
        m_optimise.setChecked(optimise);
        // The same seed for both runs, so the difference between them comes from the box alone.
        Common::random_seed(7);
        setPlatform({}, {});
        world([](StandIn::GamePlayer &p) {
            p.platform.clear();
            return 0;
        });
        EXPECT_TRUE(LoadPassengers(makeHouse(ids, 40, 1, 1000)));
        int wanted = 0;
        for (const std::int32_t id : Session::g_player.platform_ids)
            wanted += id == 83 ? 1 : 0;
        EXPECT_EQ(Session::g_player.platform_ids.size(), 40u);
        return wanted;
    };
    EXPECT_LE(drawn(false), 6);
    EXPECT_GE(drawn(true), 15) << "half the draws take a wanted kind";

    // No wanted kind among the ids: the favoured draws come from the last 12 positions.
    g_collection_text = ",999,";
    m_optimise.setChecked(true);
    Common::random_seed(11);
    setPlatform({}, {});
    world([](StandIn::GamePlayer &p) {
        p.platform.clear();
        return 0;
    });
    EXPECT_TRUE(LoadPassengers(makeHouse(ids, 40, 1, 1000)));
    int tail = 0;
    for (const std::int32_t id : Session::g_player.platform_ids)
        tail += (id == 220 || (id >= 38 && id < 200)) ? 1 : 0;
    EXPECT_GE(tail, 22);
}

// A refused update: the session is repaired, sec read afresh from MyDataList, and the refused
// passenger sent again with the next one. Once that is accepted the platform holds both, as the
// server's does, so the next dispatch sends what the server holds.
TEST_F(SafeLoading, RefusalRepairsTheSessionAndReadsTheSequenceAgain)
{
    Session::g_player.sec = 5; // the server expects 17
    {
        std::lock_guard lock(m_servers.worldMutex());
        // The lost session makes the repair's first MyDataList fail too, which is why two are
        // counted and the next update carries a new openid.
        m_servers.world().accounts["30001"].sessionLost = true;
    }
    // Capacity 2 gives the load a second passenger, and it is this passenger's update that takes
    // the refused one along.
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 2, 1, 100)));

    EXPECT_EQ(m_servers.count("game_2", kMyData), 2) << "lost once, then accepted";
    const std::vector<std::string> updates = bodies(kPlatformUpdate);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_NE(updates[1].find(R"("11|0","11|0"],"signal")"), std::string::npos) << "refused passenger sent again";
    EXPECT_NE(updates[1].find(R"("openid":"R1OPENID30001")"), std::string::npos);
    // 17 was read from MyDataList, and the one accepted update made it 18. The refused update
    // raised nothing.
    EXPECT_EQ(Session::g_player.sec, 18);
    const std::vector<std::string> server = world([](StandIn::GamePlayer &p) { return p.platform; });
    EXPECT_EQ(server.size(), 6u);
    EXPECT_EQ(localPlatform(), server);
    EXPECT_EQ(g_passenger_retry, 0) << "the second update was accepted";

    // A wrong salt is refused whatever the sequence number.
    {
        std::lock_guard lock(m_servers.worldMutex());
        // From here on no signature can match, so reading the number again does not help: the
        // refusal count stays at 1 and the number at 18.
        m_servers.world().players.signalSalt = "another salt of 20 c";
    }
    m_servers.clearRequests();
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 1, 1, 100)));
    EXPECT_EQ(g_passenger_retry, 1);
    EXPECT_EQ(m_servers.count("game_2", kMyData), 1);
    EXPECT_EQ(Session::g_player.sec, 18) << "read from MyDataList";

    // No answer at all counts as a refusal.
    m_servers.inject("game_2", kPlatformUpdate, StandIn::Fault::Empty);
    // The count runs on from the load before, since no update was accepted in between.
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 1, 1, 100)));
    EXPECT_EQ(g_passenger_retry, 2);
}

// An update the server took but never answered: it is not sent again as it was (its sequence number is
// spent); the refusal reads the server's number and the passenger goes with the next update, signed
// with that number.
TEST_F(SafeLoading, UnansweredUpdateGoesAgainSignedWithTheNumberReadAfterIt)
{
    Session::GetGame("/traindb/ProductsList"); // a kept connection for the update to go out on
    m_servers.inject("game_2", kPlatformUpdate, StandIn::Fault::Unanswered);
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 2, 1, 100)));

    const std::string first = R"("12|1","7|0","86|0","15|1","11|0")";
    const std::string second = first + R"(,"11|0")";
    const std::vector<std::string> updates = bodies(kPlatformUpdate);
    ASSERT_EQ(updates.size(), 2u) << "each body once";
    // The first update is signed with 17, the second with the 18 read in between. Signing the
    // second with 17 again would have it refused.
    EXPECT_NE(updates[0].find(R"("signal":")" + SignRequest("17", "[" + first + "]")), std::string::npos);
    EXPECT_NE(updates[1].find(R"("signal":")" + SignRequest("18", "[" + second + "]")), std::string::npos)
        << updates[1];
    EXPECT_EQ(m_servers.count("game_2", kMyData), 1) << "the refusal read the number";
    EXPECT_EQ(Session::g_player.sec, 19);
    EXPECT_EQ(world([](StandIn::GamePlayer &p) { return p.sec; }), 19);
    // The first passenger is on the server's platform already. Sending the whole list again, and
    // not an addition, keeps it from being entered twice.
    EXPECT_EQ(localPlatform(), world([](StandIn::GamePlayer &p) { return p.platform; }));
    EXPECT_EQ(g_passenger_retry, 0);
}

// The repair's MyDataList: a reply cut short is asked again, and nothing is read from it.
TEST_F(SafeLoading, RepairAsksAgainForACutReply)
{
    // A wrong number on purpose: the 18 expected at the end can then come only from the whole
    // reply, 17 plus one accepted update.
    Session::g_player.sec = 5; // the server expects 17
    m_servers.inject("game_2", kPlatformUpdate, StandIn::Fault::Empty);
    m_servers.inject("game_2", kMyData, StandIn::Fault::Truncated);
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 2, 1, 100)));
    EXPECT_EQ(m_servers.count("game_2", kMyData), 2) << "the cut reply, then the whole one";
    EXPECT_EQ(m_servers.count("game_2", kPlatformUpdate), 2);
    EXPECT_EQ(Session::g_player.sec, 18) << "read from the whole reply, then one accepted update";
    EXPECT_EQ(g_passenger_retry, 0);
}

// A game server that answers the repair's MyDataList with nothing for a long while is asked a few
// times a second at most; once it mends, the sequence number is read.
TEST_F(SafeLoading, RepairPacesALongFault)
{
    Session::g_player.sec = 5; // the server expects 17
    m_servers.inject("game_2", kPlatformUpdate, StandIn::Fault::Empty);
    // Keeps the repair's request failing for 4 seconds and counts what arrives, so that both
    // giving up and asking without a pause would show.
    Testing::FaultWindow window(m_servers, "game_2", kMyData, StandIn::Fault::Empty, std::chrono::seconds(4));
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 1, 1, 100)));
    // The load returns only after the fault is over; the rate below would mean little for a window
    // that was still open.
    ASSERT_TRUE(window.ended());
    EXPECT_GE(window.requests(), 4) << "it kept asking";
    EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
    // Capacity 1 leaves no second passenger, so no accepted update raises the number that was
    // read.
    EXPECT_EQ(Session::g_player.sec, 17);
}

// Five refusals in a row, one per load: two session repairs, two reloads, then the restart. The reload
// replaces the house list while the load was handed one of its houses by reference.
TEST_F(SafeLoading, RefusalLadderAcrossLoads)
{
    RebuildHouseList();
    ASSERT_FALSE(g_houses.empty());
    world([](StandIn::GamePlayer &p) { return p.refusePlatformUpdates = 5; });

    for (int refusal = 1; refusal <= 5; ++refusal) {
        SCOPED_TRACE(refusal);
        m_servers.clearRequests();
        // Holding the old house keeps it alive after a reload. The rebuilt house therefore cannot
        // get the same address, and comparing the pointers shows reliably whether the list was
        // replaced.
        const std::shared_ptr<HouseInfo> before = g_houses.front();
        // One passenger is ready and the capacity is 1, so each load sends a single update and
        // meets a single refusal.
        before->ht = std::int32_t(serverNow() - 100);
        before->production_rate = 1;
        before->capacity = 1;
        const std::int32_t hcBefore = before->hc;
        if (refusal == 5) {
            // The fifth refusal shows the box, starts the program again from its own path and ends
            // this one, which the test sees as an exception.
            EXPECT_THROW(LoadPassengers(g_houses.front()), Testing::ProgramEnded);
            EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{std::string(kRestartMessage)});
            EXPECT_EQ(m_restarted, std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()});
            break;
        }
        // The argument refers to the list's own pointer, which the reload replaces on the third
        // and fourth refusal. Keeping the house alive through before does not keep that element
        // valid, so the load must not read it again afterwards.
        EXPECT_TRUE(LoadPassengers(g_houses.front()));
        EXPECT_EQ(g_passenger_retry, refusal);
        EXPECT_EQ(m_servers.count("game_2", kPlatformUpdate), 1);
        EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
        EXPECT_TRUE(m_restarted.empty());
        // After a repair the load carries on and reports the harvest even though the update was
        // refused. After a reload it stops at once, because its house no longer belongs to the
        // list.
        if (refusal <= 2) {
            EXPECT_EQ(m_servers.count("game_2", kMyData), 1) << "session repair";
            EXPECT_EQ(g_houses.front(), before) << "nothing rebuilt";
            EXPECT_EQ(m_servers.count("game_2", kIndustriesUpdate), 1) << "the load goes on";
        } else {
            EXPECT_GE(m_servers.count("game_2", kMyData), 1) << "reload";
            EXPECT_NE(g_houses.front(), before) << "the house list was rebuilt";
            EXPECT_EQ(m_servers.count("game_2", kIndustriesUpdate), 0) << "the load ended with the reload";
            EXPECT_EQ(before->hc, hcBefore) << "the replaced house was not touched after the reload";
        }
    }
}

// The count lives in a global between loads, so the test sets it directly: a success after 2
// refusals brings it to 0, and one refusal after 4 is the fifth.
TEST_F(SafeLoading, SuccessStartsTheCountAgainAndTheFifthRefusalRestarts)
{
    g_passenger_retry = 2;
    EXPECT_TRUE(LoadPassengers(makeHouse({11}, 1, 1, 100)));
    EXPECT_EQ(g_passenger_retry, 0);

    g_passenger_retry = 4;
    world([](StandIn::GamePlayer &p) { return p.refusePlatformUpdates = 1; });
    EXPECT_THROW(LoadPassengers(makeHouse({11}, 1, 1, 100)), Testing::ProgramEnded);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{std::string(kRestartMessage)});
    EXPECT_EQ(m_restarted, std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()});
}

// The fifth refusal's box is up when the session ends (a change of user): the box goes with its
// session, and the program is neither started again nor ended for an account its user has left.
TEST_F(SafeLoading, RestartBoxGoesWithItsSessionAndRestartsNothing)
{
    g_passenger_retry = 4;
    world([](StandIn::GamePlayer &p) { return p.refusePlatformUpdates = 1; });
    // Set up before the load, because the box comes up inside that call and blocks it until the
    // session ends.
    const Testing::WhenBoxIsUp change(Common::qstr(kRestartMessage), [] { Common::end_session(); });
    EXPECT_NO_THROW(LoadPassengers(makeHouse({11}, 1, 1, 100)));
    // Starts a new session before the checks, so a failed check does not leave the tests after
    // this one without a session.
    Common::begin_next_session();
    // Shows that the box did come up. Without it, a load that was never refused would pass the
    // other checks as well.
    EXPECT_TRUE(change.acted());
    EXPECT_FALSE(change.outstayed()) << "the ended session's box waited for its user";
    EXPECT_TRUE(m_restarted.empty());
}

// ---- atlas collection ----------------------------------------------------------------------------

class AtlasCollection : public SafeLoading
{
protected:
    // Extends the loading fixture with one atlas box ticked, three collection records and a text
    // of wanted kinds.
    void SetUp() override
    {
        SafeLoading::SetUp();
        m_atlas1.setChecked(true);
        auto &records = Session::g_session.collections;
        records.assign(36, Session::CollectionRecord());
        records[0] = {",86,", 0, 5};
        // A target of 1: a single collection of 109 completes the record and takes the group out
        // of the wanted text.
        records[1] = {",109,", 0, 1};
        records[2] = {",3,,4,", 0, 5};
        // 110 is wanted but has no record, so it can be collected without being counted.
        g_collection_text = ",86,,109,,3,,4,,110,";
        Session::g_player.resumePowerTime = 60;
    }

    void setPower(std::int64_t clientPower, std::int64_t serverPower)
    {
        Session::g_player.powerTime = serverNow() - clientPower * 60 - 30;
        world([&](StandIn::GamePlayer &p) { return p.power = serverPower; });
    }

    // Gives both sides the same entries. Of "86|0", to_int reads the 86 in front of the bar and
    // the flag is what follows it.
    void platformOnBoth(const std::vector<std::string> &entries)
    {
        std::vector<std::int32_t> ids;
        std::vector<std::string> flags;
        for (const std::string &e : entries) {
            ids.push_back(Common::to_int(e));
            flags.push_back(e.substr(e.find('|') + 1));
        }
        setPlatform(ids, flags);
        world([&](StandIn::GamePlayer &p) {
            p.platform = entries;
            return 0;
        });
    }

    std::vector<std::string> atlas()
    {
        return world([](StandIn::GamePlayer &p) { return p.atlas; });
    }
};

// Follows two collections from the candidates to the log. Each takes two signed requests, one to
// collect the kind and one platform update that marks it.
TEST_F(AtlasCollection, CollectsWantedKindsAndMarksThemCollected)
{
    setPower(10, 10);
    platformOnBoth({"12|1", "86|0", "86|1", "7|0"});
    // A loaded passenger of a wanted kind joins the candidates.
    EXPECT_TRUE(LoadPassengers(makeHouse({3}, 1, 1, 100)));

    // Of the four entries only "86|0" qualifies: 12 and 7 are not wanted, and the second 86 has
    // the flag "1" already. The 3 is the passenger loaded by this call.
    EXPECT_EQ(Session::g_player.atlas_candidates, (std::vector<std::string>{"86", "3"}));
    EXPECT_EQ(atlas(), (std::vector<std::string>{"86", "3"}));
    const std::vector<std::string> maps = bodies(kCargoMap);
    ASSERT_EQ(maps.size(), 2u);
    const Session::SessionInfo &session = Session::g_session; // as it stands (a refused report repairs it)
    // Signed with 18, because loading the passenger has used up 17. The signature covers the
    // cargoID object alone, not the whole body.
    EXPECT_EQ(maps[0], R"({"fbtok":")" + session.access_token + R"(","openkey":")" + session.openkey
                           + R"(","signal":")" + SignRequest("18", R"({"cargoID":86})") + R"(","openid":")"
                           + session.openid + R"(","cargoID":86,"tok":"T0K3N"})");
    const std::vector<std::string> updates = bodies(kPlatformUpdate);
    ASSERT_EQ(updates.size(), 3u);
    // The marks add up in the list that is sent: the last update still carries "86|1" from the
    // first collection beside the new "3|1".
    EXPECT_NE(updates[1].find(R"("pl":["12|1","86|1","86|1","7|0","3|0"])"), std::string::npos);
    EXPECT_NE(updates[2].find(R"("pl":["12|1","86|1","86|1","7|0","3|1"])"), std::string::npos);
    EXPECT_EQ(world([](StandIn::GamePlayer &p) { return p.platform; }),
              (std::vector<std::string>{"12|1", "86|1", "86|1", "7|0", "3|1"}));
    EXPECT_EQ(Session::g_player.platform_flags, (std::vector<std::string>{"1", "0", "1", "0", "0"}))
        << "the local platform keeps its flags";
    // Five signed requests were accepted, one for the loaded passenger and two for each
    // collection: 17 + 5 = 22.
    EXPECT_EQ(Session::g_player.sec, 22);
    EXPECT_EQ(world([](StandIn::GamePlayer &p) { return p.sec; }), 22);
    std::vector<std::string> log;
    // Keeps the atlas lines only, so other lines in the log do not disturb the count.
    for (const std::string &line : logMessages())
        if (line.find("图谱") != std::string::npos)
            log.push_back(line);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "成功收集一个图谱 - [动物乐园] - [鹦鹉] - EXP +40");
    EXPECT_EQ(log[1], "成功收集一个图谱 - [城市之家] - [经济型乘客] - EXP +20");
    EXPECT_EQ(Session::g_session.collections[0].count, 1);
    EXPECT_EQ(Session::g_session.collections[2].count, 1);
    EXPECT_EQ(m_servers.count("game_2", "/traindb/hasCollect"), 1) << "the sets are checked afterwards";
}

TEST_F(AtlasCollection, PowerRule)
{
    // Traced for power 3: 86 costs 3 and leaves 0, 3 costs 1 and is skipped, 109 is free and is
    // taken, and after it the power is below 0, so 110 is not asked for. With power 0 at the start
    // not even the free kinds are tried.
    struct Case
    {
        const char *name;
        bool ticked;
        std::int32_t resume;
        std::int64_t clientPower, serverPower;
        std::vector<std::string> collected;
        int asked;
        int setsChecked; // hasCollect afterwards: only when there was power to collect with
    };
    // Candidates in platform order: 86 (cost 3, tier 3), 3 (cost 1, tier 1), 109 (cost 0, tier 3),
    // 110 (cost 0, tier 3).
    const Case cases[] = {
        {"enough for all", true, 60, 20, 20, {"86", "3", "109", "110"}, 4, 1},
        {"cost above the power is skipped, free kinds taken until the power is below 0", true, 60, 3, 20, {"86", "109"},
            2, 1},
        {"power 1: 86 skipped, 3 taken, 109 taken, then below 0", true, 60, 1, 20, {"3", "109"}, 2, 1},
        {"no power", true, 60, 0, 20, {}, 0, 0},
        {"power below 0", true, 60, -5, 20, {}, 0, 0},
        {"server says the power is short: the collection ends", true, 60, 20, 0, {}, 1, 1},
        {"resume time 0", true, 0, 20, 20, {}, 0, 0},
        {"atlas boxes unticked", false, 60, 20, 20, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_atlas1.setChecked(false);
        // The second box alone is enough to collect; the test before this one ticked only the
        // first.
        m_atlas2.setChecked(c.ticked);
        // A case that collects 109 completes its record and drops it from the text, so both the
        // text and the count are put back for the next case.
        g_collection_text = ",86,,109,,3,,4,,110,";
        Session::g_session.collections[1].count = 0;
        Session::g_player.resumePowerTime = c.resume;
        setPower(c.clientPower, c.serverPower);
        // 12 is not wanted, and "4|1" is wanted but already collected, so neither may be asked
        // for.
        platformOnBoth({"86|0", "3|0", "12|0", "109|0", "110|0", "4|1"});
        world([](StandIn::GamePlayer &p) {
            p.atlas.clear();
            return 0;
        });
        m_servers.clearRequests();
        // Capacity 0 loads nobody, yet the collection still runs, so each platform update counted
        // below marks a collected kind.
        EXPECT_TRUE(LoadPassengers(makeHouse({12}, 0, 1, 100)));
        EXPECT_EQ(atlas(), c.collected);
        EXPECT_EQ(m_servers.count("game_2", kCargoMap), c.asked);
        EXPECT_EQ(m_servers.count("game_2", kPlatformUpdate), int(c.collected.size()));
        EXPECT_EQ(m_servers.count("game_2", "/traindb/hasCollect"), c.setsChecked);
    }
}

// A collection reply cut short is a failed collection: nothing is logged, counted or marked collected
// for it, and the next candidate is tried.
TEST_F(AtlasCollection, CutReplyCollectsNothing)
{
    setPower(20, 20);
    platformOnBoth({"86|0", "3|0"});
    m_servers.inject("game_2", kCargoMap, StandIn::Fault::Truncated);
    EXPECT_TRUE(LoadPassengers(makeHouse({12}, 0, 1, 100)));
    // One request for 86, whose reply was cut, and one for 3, which was still tried.
    EXPECT_EQ(m_servers.count("game_2", kCargoMap), 2);
    for (const std::string &line : logMessages())
        EXPECT_EQ(line.find("鹦鹉"), std::string::npos) << line;
    EXPECT_EQ(Session::g_session.collections[0].count, 0);
    // The update that marks 3 carries the whole platform, and there 86 must still have the flag
    // "0".
    for (const std::string &update : bodies(kPlatformUpdate))
        EXPECT_NE(update.find(R"("pl":["86|0",)"), std::string::npos) << "86 is not marked collected";
}

// The power time comes from a reply; "-1e99" is held at the lowest 64-bit value, so power has been
// gathering for ever.
TEST_F(AtlasCollection, PowerTimeAtTheEndsOfItsRange)
{
    struct Case
    {
        std::int64_t powerTime;
        std::int32_t resume;
        int asked;
    };
    // Subtracting the lowest value from the present time would overflow 64 bits, so the power has
    // to be held within range, also at one second per point, where it is largest. All four kinds
    // are then asked for. A power time in the far future or a negative resume time gives no power
    // and no request.
    const Case cases[] = {{INT64_MIN, 60, 4}, {INT64_MAX, 60, 0}, {INT64_MIN, -60, 0}, {INT64_MIN, 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.powerTime) + " every " + std::to_string(c.resume));
        g_collection_text = ",86,,109,,3,,4,,110,";
        Session::g_session.collections[1].count = 0;
        Session::g_player.resumePowerTime = c.resume;
        Session::g_player.powerTime = c.powerTime;
        world([](StandIn::GamePlayer &p) {
            p.atlas.clear();
            return p.power = 20;
        });
        platformOnBoth({"86|0", "3|0", "12|0", "109|0", "110|0"});
        m_servers.clearRequests();
        EXPECT_TRUE(LoadPassengers(makeHouse({12}, 0, 1, 100)));
        EXPECT_EQ(m_servers.count("game_2", kCargoMap), c.asked);
    }
}

} // namespace
