// Houses: which items are houses and what their records hold, automatic upgrades against the stand-in
// (the two requests, the log line, the running cash, the reload that shows the new level, failures),
// and the house priority order with its two controls and the saved value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include "automation/houses.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;
using Session::IndustryNodeDef;
using Session::PlayerItem;

namespace {

// Vector comparison is ordered, so this sequence is part of what the tests check, not just the set
// of ids.
const std::vector<std::int32_t> kFixed = {86, 89, 91, 88, 85, 87, 38, 44, 81, 80, 83};

// Builds the expected cargo list: the definition's own ids first, then the eleven fixed ones. For
// example {11, 12} gives thirteen entries beginning 11, 12, 86.
std::vector<std::int32_t> withFixed(std::vector<std::int32_t> own)
{
    own.insert(own.end(), kFixed.begin(), kFixed.end());
    return own;
}

// Level, costs and rate are passed as text, as the record stores them, so a test can supply a rate
// such as "abc". Each cargo id becomes the middle value of a three-part entry.
IndustryNodeDef def(const std::string &id, const std::string &name, const std::string &level, std::int32_t due,
                    const std::string &softCost, const std::string &rate, std::vector<std::string> cargo)
{
    IndustryNodeDef d;
    d.id = id;
    d.name = name;
    d.level = level;
    // The same for every record; RecordsFromDefinitions expects it back as the number 12.
    d.capacity = "12";
    d.harvest_point_to_next_level = due;
    d.soft_cost = softCost;
    d.production_rate = rate;
    for (const std::string &c : cargo)
        d.cargo_ids.push_back({"1", c, "10"});
    return d;
}

// Makes a player item with a constant ht and pt. The ht text must match the number 1690000000 that
// RecordsFromDefinitions compares with.
PlayerItem item(const std::string &id, const std::string &pid, std::int32_t hc, const std::string &iu, int x, int y)
{
    PlayerItem it;
    it.id = id;
    it.pid = pid;
    it.hc = hc;
    it.ht = "1690000000";
    it.iu = iu;
    it.pt = "1";
    it.pos = {x, y};
    return it;
}

// The house controls of the main window, as real widgets.
class HouseWidgets
{
public:
    // Hands the addresses of the members to the code under test, so the object must stay alive and
    // in place while it is registered. A second object replaces the first as the current view,
    // which is how a new start is imitated.
    HouseWidgets()
    {
        set_house_view({&autoUpgrade, &cash, &name, &combo, &list});
        Common::set_log_list(&log);
    }
    ~HouseWidgets()
    {
        // The destructor body runs before the members are destroyed, so both registrations are
        // gone before their widgets are.
        set_house_view({});
        Common::set_log_list(nullptr);
    }
    std::vector<std::string> comboTexts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i)
            out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    std::vector<std::string> listTexts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.item(i)->text().toStdString());
        return out;
    }
    // Reads the log from the bottom row up, which gives the oldest message first because new lines
    // appear at the top. The first 15 bytes of each row are cut off; a row shorter than that would
    // make substr throw.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> out;
        for (int i = log.count() - 1; i >= 0; --i)
            out.push_back(log.item(i)->text().toStdString().substr(15));
        return out;
    }

    QCheckBox autoUpgrade;
    QLineEdit cash;
    QLineEdit name;
    QComboBox combo;
    QListWidget list;
    QListWidget log;
};

// Tests the list without a server. The auto-upgrade box starts unticked, as a new QCheckBox does,
// so a rebuild here sends no upgrade requests.
class HouseListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Order matters: an upgrade takes the following record as the next level, and def_index
        // counts these positions from one. The three rates cover a fraction, a whole number and
        // text that is no number.
        Session::g_industry_defs.nodes = {
            def("301", "小木屋", "1", 50, "1000", "2.5", {"11", "12"}),
            def("302", "小木屋", "2", 0, "2000", "3", {}),
            def("311", "面包房", "1", 50, "1500", "abc", {"21"}),
        };
        Session::g_player = Session::PlayerData{};
    }
    void TearDown() override
    {
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs = Session::IndustryDefTable{};
        g_houses.clear();
        g_house_priority.clear();
    }
    HouseWidgets m_widgets;
};

// Whether an item is a house depends on iu together with the position. At 3,0 the value "1" gives
// a house but "0" does not, while at 0,5 "0" does. Text that is no number behaves like "0" in
// these cases: "abc" at 3,0 is no house, "null" at 0,1 is one.
TEST_F(HouseListTest, WhichItemsAreHouses)
{
    struct Case
    {
        std::string iu;
        int x, y;
        bool house;
    };
    const Case cases[] = {
        {"0", 0, 5, true}, {"1", 0, 0, false}, {"1", 3, 0, true}, {"0", 3, 0, false}, {"1", -3, 0, false},
        {"2", 1, -1, true}, {"abc", 3, 0, false}, {"null", 0, 1, true}, {"-1", 5, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iu + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(is_house(item("1", "301", 0, c.iu, c.x, c.y)), c.house);
    }
}

TEST_F(HouseListTest, RecordsFromDefinitions)
{
    // The third item is left out, so the indexes shift: g_houses[1] is 9002, g_houses[2] is 9004
    // and g_houses[3] is 9005.
    Session::g_player.items = {
        item("9001", "301", 7, "1", 3, 0),
        item("9002", "999", 4, "0", 0, 2), // no definition
        item("9003", "301", 0, "0", 0, 0), // not a house
        item("9004", "302", 9, "0", 0, 1),
        item("9005", "311", 1, "0", 0, 1),
    };
    m_widgets.autoUpgrade.setChecked(false);
    RebuildHouseList();
    ASSERT_EQ(g_houses.size(), 4u);

    const HouseInfo &a = *g_houses[0];
    EXPECT_EQ(a.id, 9001);
    EXPECT_EQ(a.name, "小木屋");
    EXPECT_EQ(a.level, 1);
    EXPECT_EQ(a.hc, 7);
    EXPECT_EQ(a.capacity, 12);
    // The rate "2.5" is cut to 2 before it is multiplied by 60, giving 120 and not 150. In the
    // same way "3" gives 180 and "abc" gives 0.
    EXPECT_FLOAT_EQ(a.production_rate, 120.0f) << "only the whole minutes count";
    EXPECT_EQ(a.ht, 1690000000);
    // Positions in the definition table count from one, so record 301, the first, has index 1.
    EXPECT_EQ(a.def_index, 1);
    EXPECT_EQ(a.cargo_ids, withFixed({11, 12}));
    EXPECT_TRUE(a.spare_text.empty() && a.spare_list.empty());

    // An item whose pid matches no definition still makes a house. Its id and hc come from the
    // item, and the fields a definition would fill stay empty or zero.
    const HouseInfo &b = *g_houses[1];
    EXPECT_EQ(b.id, 9002);
    EXPECT_EQ(b.hc, 4);
    EXPECT_TRUE(b.name.empty());
    EXPECT_EQ(b.level, 0);
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(b.production_rate, 0.0f);
    EXPECT_TRUE(b.cargo_ids.empty()) << "the fixed ids come only with a definition";

    EXPECT_EQ(g_houses[2]->cargo_ids, withFixed({})) << "a definition without cargo gives the eleven";
    EXPECT_FLOAT_EQ(g_houses[2]->production_rate, 180.0f);
    EXPECT_EQ(g_houses[2]->def_index, 2);
    EXPECT_EQ(g_houses[3]->production_rate, 0.0f);

    // The argument counts from one. Values outside the range, here 0 and 6, give a record with an
    // empty name instead of failing.
    EXPECT_EQ(MakeHouseInfo(1).name, "小木屋");
    EXPECT_EQ(MakeHouseInfo(1).id, 0) << "id, hc and ht are the caller's";
    EXPECT_EQ(MakeHouseInfo(0).name, "");
    EXPECT_EQ(MakeHouseInfo(6).name, "");
}

// An item whose id is missing or no whole number would be reported to the server as some other
// house (0 for most) and refused: it makes no house, and the rest of the reply is read as ever.
TEST_F(HouseListTest, ItemsWithoutAUsableIdMakeNoHouse)
{
    struct Case
    {
        const char *id; // the raw JSON of the second house's "id"; null: no "id" at all
        bool kept;
    };
    // An id counts when it is a plain decimal whole number, quoted or bare. Leading zeros, a
    // leading space, an exponent, trailing letters and 99999999999, which is too large for 32
    // bits, are all refused.
    const Case cases[] = {
        {nullptr, false}, {"null", false}, {R"("")", false}, {R"("abc")", false}, {R"("12abc")", false},
        {R"("1.5")", false}, {R"("1e3")", false}, {R"("007")", false}, {R"(" 9002")", false},
        {R"("99999999999")", false}, {"true", false}, {"{}", false}, {R"({"id":"9002"})", false},
        {"[9002]", false}, {R"("9002")", true}, {"9002", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "no id");
        StandIn::GamePlayer player = StandIn::demoPlayer();
        // A null id has to be kept apart from the JSON text null: the first drops the key from the
        // reply, the second sends it with that value.
        player.items[1].idAbsent = c.id == nullptr;
        player.items[1].idJson = c.id ? c.id : "";
        // The reply goes through the real parsing and applying steps, so the case covers the path
        // from raw JSON to house list and not just the final id check.
        Session::apply_player_data(
            Session::build_player_data(StandIn::myDataListReply(player, 1700000000), {}, {false, false}));
        RebuildHouseList();

        std::vector<int> ids;
        for (const auto &house : g_houses)
            ids.push_back(house->id);
        // The demo player's third item is no house, so two ids are the most that can appear.
        const std::vector<int> expected = c.kept ? std::vector<int>{9001, 9002} : std::vector<int>{9001};
        EXPECT_EQ(ids, expected);
        if (c.kept) {
            EXPECT_EQ(Session::g_player.items[1].id, "9002") << "sent back as it came";
        }
        // The rest of the reply, the item itself included, is kept.
        const Session::PlayerData &p = Session::g_player;
        EXPECT_EQ(p.items.size(), 3u);
        EXPECT_EQ(p.items[1].pid, "311");
        EXPECT_EQ(p.trains.size(), 3u);
        EXPECT_EQ(p.routes.size(), 2u);
        EXPECT_EQ(p.platform_ids, (std::vector<std::int32_t>{12, 7, 30, 15}));
        EXPECT_EQ(p.tok, "T0K3N");
        EXPECT_EQ(p.sync, 1700000000);
    }
}

// The list holds shared pointers, so a copy keeps its records alive after g_houses is rebuilt. A
// rebuild must therefore drop old records and make new ones; emptying them in place would change
// the copy as well.
TEST_F(HouseListTest, RebuildKeepsHousesOfACopy)
{
    Session::g_player.items = {item("9001", "301", 7, "1", 3, 0)};
    RebuildHouseList();
    const HouseList copy = g_houses;
    Session::g_player.items.clear();
    RebuildHouseList();
    EXPECT_TRUE(g_houses.empty());
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0]->id, 9001);
}

// Upgrades against the stand-in's world.
class HouseUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::GamePlayer player = StandIn::demoPlayer();
        // The upgrade request carries the item's pt, and the expected body below has "pt":1, so
        // every item gets that value.
        for (StandIn::GameItem &it : player.items)
            it.pt = "1";
        Testing::enter_game_session(m_servers, m_home, "game_2", player);
        // Starts from the initial player data, so what a test sees comes from its own reload or
        // from items it sets itself.
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
        // The cash box is shared: a reload writes the server's cash into it, and the upgrade check
        // reads the price limit from it and lowers it. Without this link a reload would leave the
        // box empty and no house could be upgraded.
        Session::set_player_data_view({&m_widgets.cash, nullptr, nullptr, nullptr});
        m_widgets.autoUpgrade.setChecked(true);
    }
    void TearDown() override
    {
        // Must happen here, while the widgets still exist, because the player data view points at
        // the cash box in m_widgets.
        Session::set_player_data_view({});
        Session::g_player = Session::initial_player_data();
        Session::g_industry_defs = Session::IndustryDefTable{};
        g_houses.clear();
    }

    // Changes the server's copy of the player while holding the world's mutex. The program notices
    // nothing until the next reload.
    void edit(const std::function<void(StandIn::GamePlayer &)> &change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        change(m_servers.world().players.byQq["30001"]);
    }
    // Loads the player data as the program does; its two log lines are not what the tests look at.
    void reload()
    {
        Session::RefreshPlayerData();
        m_widgets.log.clear();
    }
    // Returns a copy made under the lock, so a test can inspect it after the mutex is released.
    StandIn::GamePlayer world()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return m_servers.world().players.byQq["30001"];
    }
    // Collects the upgrade and placement requests in the order they were recorded and skips all
    // others. A complete upgrade adds two entries, so the size is twice the number of upgrades.
    std::vector<std::pair<std::string, std::string>> upgradeBodies()
    {
        std::lock_guard lock(m_servers.worldMutex());
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto &[path, body] : m_servers.world().players.bodies)
            if (path == "/traindb/ItemUpgrade" || path == "/traindb/IndustriesUpdate")
                out.emplace_back(path, body);
        return out;
    }

    // Members are destroyed in reverse order: the widgets first, then the servers, then the
    // temporary home.
    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    HouseWidgets m_widgets;
};

// Cases where no upgrade may be asked for.
TEST_F(HouseUpgrade, UpgradeTestsThatFail)
{
    struct Case
    {
        const char *name;
        bool ticked;
        std::string pid;
        std::int32_t hc;
        std::string cash;
    };
    // Each row breaks one condition and leaves the others met. House 301 needs 50 harvests and the
    // price 2000 of record 302, not its own 1000, so 1999 is one short. Record 311 is last in the
    // table and has nothing to become, and 302 with 0 harvests is never due, even at 1000.
    const Case cases[] = {
        {"unticked", false, "301", 50, "5000"},
        {"harvests short by one", true, "301", 49, "5000"},
        {"definition with 0 harvests", true, "302", 1000, "5000"},
        {"no following record", true, "311", 1000, "5000"},
        {"cash short by one", true, "301", 50, "1999"},
        {"cash empty", true, "301", 50, ""},
        {"cash not a number", true, "301", 50, "abc"},
    };
    // Replaces the table loaded in SetUp, so the last record and the one with 0 harvests are known
    // to the test.
    Session::g_industry_defs.nodes = {
        def("301", "小木屋", "1", 50, "1000", "2.5", {"11", "12"}),
        def("302", "小木屋", "2", 0, "2000", "3", {}),
        def("311", "面包房", "1", 50, "1500", "abc", {"21"}),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_widgets.autoUpgrade.setChecked(c.ticked);
        // Written straight into the box without a reload, because the check reads the box's text.
        // That also allows text that is no number.
        m_widgets.cash.setText(QString::fromStdString(c.cash));
        m_widgets.log.clear();
        Session::g_player.items = {item("9001", c.pid, c.hc, "1", 3, 0)};
        RebuildHouseList();
        EXPECT_FALSE(upgrade_signalled());
        EXPECT_TRUE(m_widgets.logMessages().empty());
        EXPECT_EQ(m_widgets.cash.text().toStdString(), c.cash);
        // A house that cannot be upgraded still gets its record.
        ASSERT_EQ(g_houses.size(), 1u);
    }
    // Counted once after the loop, so a request sent in any of the cases fails here.
    EXPECT_EQ(m_servers.count("game_2", "/traindb/ItemUpgrade"), 0);
}

TEST_F(HouseUpgrade, DueHouseIsUpgradedAndTheReloadShowsIt)
{
    // 小木屋 Lv1 (301) is due at 50 harvests; the next record (302) costs 2000.
    edit([](StandIn::GamePlayer &p) {
        p.cash = "2000";
        p.items[0].hc = "50";
    });
    reload();
    ASSERT_EQ(m_widgets.cash.text().toStdString(), "2000");

    RebuildHouseList();
    const auto bodies = upgradeBodies();
    // One upgrade makes two requests, and their order is fixed: the first reply supplies the new
    // item id that the second needs.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].first, "/traindb/ItemUpgrade");
    // The body names the old item 9001 together with the pid of the next level, 302, not the
    // house's present pid 301.
    EXPECT_EQ(bodies[0].second,
              R"({"ct":2,"pt":1,"openkey":"KEY0","item_id":9001,"pid":302,"fbtok":"4242|0","tok":"T0K3N","openid":"OID0"})");
    EXPECT_EQ(bodies[1].first, "/traindb/IndustriesUpdate");
    // The placement is keyed by the new id 90000 and repeats the house's position 35,17, which the
    // world is later expected to hold.
    EXPECT_EQ(bodies[1].second,
              R"({"ins":{"90000":{"str":"35,17"}},"fbtok":"4242|0","openkey":"KEY0","tok":"T0K3N","openid":"OID0"})");
    EXPECT_EQ(m_widgets.logMessages(), std::vector<std::string>{"升级 [小木屋] Lv1→ Lv2金币-2000"});
    // The price is taken off the box at once, 2000 - 2000 = 0, without waiting for a reload.
    EXPECT_EQ(m_widgets.cash.text().toStdString(), "0") << "cash equal to the price is enough";
    EXPECT_TRUE(upgrade_signalled());
    ASSERT_EQ(g_houses.size(), 2u);
    EXPECT_EQ(g_houses[0]->id, 9001) << "the record of the rebuild that upgraded still shows the old house";
    EXPECT_EQ(g_houses[0]->level, 1);

    m_widgets.log.clear();
    // Follows up the raised signal: it loads the player data again and rebuilds, after which the
    // signal is down and the list shows the new house.
    RebuildHouseListWhileUpgrading();
    EXPECT_FALSE(upgrade_signalled());
    ASSERT_EQ(g_houses.size(), 2u);
    EXPECT_EQ(g_houses[0]->id, 90000);
    EXPECT_EQ(g_houses[0]->level, 2);
    // The new house starts with no harvests, so it is not due again straight away.
    EXPECT_EQ(g_houses[0]->hc, 0);
    EXPECT_EQ(m_widgets.cash.text().toStdString(), "0");
    EXPECT_EQ(world().cash, "0");
    EXPECT_EQ(world().items[0].pos, "35,17");
    EXPECT_EQ(upgradeBodies().size(), 2u) << "the reload made no further upgrade";
}

// Levels come from the definition file the game server publishes: the next level of the top int
// level is still one more.
TEST_F(HouseUpgrade, LogNamesTheNextLevelOfTheTopLevel)
{
    edit([](StandIn::GamePlayer &p) {
        p.cash = "2000";
        p.items[0].hc = "50";
    });
    reload();
    // Changes only the level text of 301. The next record is still found by its place in the
    // table, so the price stays 2000.
    for (Session::IndustryNodeDef &node : Session::g_industry_defs.nodes) {
        if (node.id == "301")
            node.level = "2147483647";
    }
    RebuildHouseList();
    // The next level is the present one plus one, not the level written in record 302. For
    // 2147483647 the sum no longer fits in 32 bits, so it needs a wider type.
    EXPECT_EQ(m_widgets.logMessages(), std::vector<std::string> {"升级 [小木屋] Lv2147483647→ Lv2147483648金币-2000"});
}

TEST_F(HouseUpgrade, TwoDueHousesUseTheCashLeft)
{
    struct Case
    {
        std::string cash;
        int upgrades;
        std::string cashAfter;
    };
    // Both are due; 小木屋 Lv1 → 302 costs 2000, 面包房 Lv1 → 312 costs 2000.
    const Case cases[] = {{"3999", 1, "1999"}, {"4000", 2, "0"}, {"1999", 0, "1999"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cash);
        edit([&](StandIn::GamePlayer &p) {
            // Starts each case from a new demo player, since an upgrade in an earlier case gave
            // houses new ids and levels. The reset also undoes SetUp's pt, so that is set again.
            p = StandIn::demoPlayer();
            for (StandIn::GameItem &it : p.items)
                it.pt = "1";
            p.cash = c.cash;
            // 60 is past the limit and 50 is exactly on it; both count as due.
            p.items[0].hc = "60";
            p.items[1].hc = "50";
        });
        {
            // The inner block releases the mutex before the reload, which needs the server to
            // answer.
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.bodies.clear();
        }
        m_widgets.log.clear();
        // The 4000 case raises the signal and the 1999 case after it expects it down, so every
        // case begins with it cleared.
        clear_upgrade_signal();
        reload();
        RebuildHouseList();
        EXPECT_EQ(int(upgradeBodies().size()), 2 * c.upgrades);
        EXPECT_EQ(int(m_widgets.logMessages().size()), c.upgrades);
        // The second house is checked against what the first left over. With 3999 the first leaves
        // 1999, one short of 2000; with 4000 the second still fits and leaves 0.
        EXPECT_EQ(m_widgets.cash.text().toStdString(), c.cashAfter);
        EXPECT_EQ(world().cash, c.cashAfter);
        EXPECT_EQ(upgrade_signalled(), c.upgrades > 0);
        // Messages come oldest first, so index 1 is the second house in the list.
        if (c.upgrades == 2) {
            EXPECT_EQ(m_widgets.logMessages()[1], "升级 [面包房] Lv1→ Lv2金币-2000");
        }
    }
}

TEST_F(HouseUpgrade, FailedRequestsLeaveNoTrace)
{
    edit([](StandIn::GamePlayer &p) {
        p.cash = "5000";
        p.items[0].hc = "50";
    });
    reload();

    struct Case
    {
        const char *name;
        std::string path;
        StandIn::Fault fault;
        int requests;
    };
    // A bad upgrade reply ends the attempt after one request, because there is no new id to place.
    // A bad placement reply comes after both requests were sent.
    const Case cases[] = {
        {"upgrade reply empty", "/traindb/ItemUpgrade", StandIn::Fault::Empty, 1},
        {"upgrade reply garbage", "/traindb/ItemUpgrade", StandIn::Fault::Garbage, 1},
        {"placement reply empty", "/traindb/IndustriesUpdate", StandIn::Fault::Empty, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearRequests();
        m_servers.inject("game_2", c.path, c.fault);
        RebuildHouseList();
        EXPECT_EQ(m_servers.count("game_2", "/traindb/ItemUpgrade") + m_servers.count("game_2", "/traindb/IndustriesUpdate"),
                  c.requests);
        EXPECT_TRUE(m_widgets.logMessages().empty());
        // The box is lowered only when both replies are good. This also keeps 5000 in place, so
        // the next case finds the house affordable again.
        EXPECT_EQ(m_widgets.cash.text().toStdString(), "5000");
        EXPECT_FALSE(upgrade_signalled());
        if (c.requests == 2) {
            // The server did upgrade: the next reload shows it, and no second upgrade is tried.
            reload();
            RebuildHouseList();
            EXPECT_EQ(g_houses[0]->id, 90000);
            EXPECT_EQ(g_houses[0]->level, 2);
            // Still the one request from before the reload: the reloaded house is the upgraded one
            // and is not due.
            EXPECT_EQ(m_servers.count("game_2", "/traindb/ItemUpgrade"), 1);
        }
    }

    // The server refuses (its cash is lower than the box says): nothing follows.
    edit([](StandIn::GamePlayer &p) {
        p.cash = "10";
        // The first house was upgraded in the last case, so the second is made due instead.
        p.items[1].hc = "50";
    });
    reload();
    // Has to follow the reload, which puts the server's 10 into the box. With 10 there the check
    // would stop the upgrade and no request would reach the server to be refused.
    m_widgets.cash.setText(QStringLiteral("5000"));
    m_servers.clearRequests();
    RebuildHouseList();
    EXPECT_EQ(m_servers.count("game_2", "/traindb/ItemUpgrade"), 1);
    EXPECT_EQ(m_servers.count("game_2", "/traindb/IndustriesUpdate"), 0);
    EXPECT_FALSE(upgrade_signalled());
    EXPECT_TRUE(m_widgets.logMessages().empty());
}

// The priority order.
class HousePriority : public ::testing::Test
{
protected:
    // Settings go to an ini file in the temporary home, under the account number, so both must be
    // set before a value is written or read.
    void SetUp() override
    {
        Session::g_ini_path = m_home.iniPath();
        Session::g_session = Session::SessionInfo();
        Session::g_session.qq = "30001";
        setHouses({7, 12, 30, 45});
    }
    void TearDown() override
    {
        Session::g_ini_path.clear();
        Session::set_house_id_lookup({});
        g_houses.clear();
        g_house_priority.clear();
    }
    // Replaces the houses but touches neither the controls nor g_house_priority; a test must call
    // the function that updates them.
    void setHouses(const std::vector<int> &ids)
    {
        g_houses.clear();
        for (int id : ids) {
            auto house = std::make_shared<HouseInfo>();
            house->id = id;
            house->name = "房" + std::to_string(id);
            house->level = id % 5;
            g_houses.push_back(house);
        }
    }
    // Must build the same text as the controls show for houses from setHouses. House 7 is "房7Lv2",
    // as 7 % 5 is 2.
    static std::string text(int id) { return "房" + std::to_string(id) + "Lv" + std::to_string(id % 5); }

    Testing::TempHome m_home;
    HouseWidgets m_widgets;
};

TEST_F(HousePriority, FillFromSavedValue)
{
    struct Case
    {
        const char *name;
        std::string saved;
        std::vector<std::string> list;
        std::vector<std::string> combo;
        std::vector<int> priority;
    };
    // The priority holds positions in g_houses counted from one, not ids: chosen houses first,
    // then the rest in house order. With houses 7, 12, 30, 45 the value "99☆45☆" skips 99, finds
    // 45 at position 4 and gives {4, 1, 2, 3}. Repeated ids and empty pieces are skipped too.
    const Case cases[] = {
        {"nothing saved", "", {}, {text(7), text(12), text(30), text(45)}, {1, 2, 3, 4}},
        {"a name is not an id", "房7☆", {}, {text(7), text(12), text(30), text(45)}, {1, 2, 3, 4}},
        {"two ids", "12☆7☆", {text(12), text(7)}, {text(30), text(45)}, {2, 1, 3, 4}},
        {"an id twice", "12☆12☆", {text(12)}, {text(7), text(30), text(45)}, {2, 1, 3, 4}},
        {"an id no house has", "99☆45☆", {text(45)}, {text(7), text(12), text(30)}, {4, 1, 2, 3}},
        {"empty pieces and no last star", "☆☆30☆☆7", {text(30), text(7)}, {text(12), text(45)}, {3, 1, 2, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session::write_account_setting("房屋优先级", c.saved);
        m_widgets.list.clear();
        // The combo box's tag records that the controls were filled; a fill sets it to a single
        // space. Emptying it lets the next case fill them again.
        Common::set_tag_text(&m_widgets.combo, "");
        FillHousePriorityControls();
        EXPECT_EQ(m_widgets.listTexts(), c.list);
        EXPECT_EQ(m_widgets.comboTexts(), c.combo);
        EXPECT_EQ(g_house_priority, c.priority);
        EXPECT_EQ(m_widgets.combo.currentIndex(), c.combo.empty() ? -1 : 0);
        EXPECT_EQ(Common::tag_text(&m_widgets.combo), " ");
    }

    // Filled once: a later refresh keeps the controls as they are.
    Session::write_account_setting("房屋优先级", "30☆");
    // The tag is still set from the last case, so neither the new houses nor the newly saved value
    // reach the controls. The order is worked out from the entries already there.
    setHouses({1, 2, 3, 4});
    FillHousePriorityControls();
    EXPECT_EQ(m_widgets.listTexts(), (std::vector<std::string>{text(30), text(7)}));
    EXPECT_EQ(g_house_priority, (std::vector<int>{3, 1, 2, 4}));
}

TEST_F(HousePriority, Buttons)
{
    FillHousePriorityControls();
    OnRemovePriorityHouseClick();
    EXPECT_EQ(g_house_priority, (std::vector<int>{1, 2, 3, 4})) << "nothing selected in the list";

    // Index 2 is house 30. Adding moves it from the combo box to the list, and the selection
    // returns to the first entry.
    m_widgets.combo.setCurrentIndex(2);
    OnAddPriorityHouseClick();
    EXPECT_EQ(m_widgets.listTexts(), std::vector<std::string>{text(30)});
    EXPECT_EQ(g_house_priority, (std::vector<int>{3, 1, 2, 4}));
    EXPECT_EQ(m_widgets.combo.currentIndex(), 0);
    // With the first entry selected again after each add, these calls move 7, 12 and 45 in turn,
    // and the last leaves the combo box empty.
    OnAddPriorityHouseClick();
    OnAddPriorityHouseClick();
    OnAddPriorityHouseClick();
    EXPECT_EQ(m_widgets.combo.count(), 0);
    EXPECT_EQ(m_widgets.combo.currentIndex(), -1);
    EXPECT_EQ(g_house_priority, (std::vector<int>{3, 1, 2, 4})) << "the list box order";
    OnAddPriorityHouseClick();
    EXPECT_EQ(m_widgets.list.count(), 4) << "nothing selected in the combo box";

    // Row 1 is house 7. It goes back to the combo box and so falls behind the three still in the
    // list: positions 3, 2, 4, then 1.
    m_widgets.list.setCurrentRow(1);
    OnRemovePriorityHouseClick();
    EXPECT_EQ(m_widgets.comboTexts(), std::vector<std::string>{text(7)});
    EXPECT_EQ(g_house_priority, (std::vector<int>{3, 2, 4, 1}));

    OnClearPriorityHousesClick();
    EXPECT_EQ(m_widgets.list.count(), 0);
    // Clearing appends the list's entries to the combo box in list order, after 7, which was
    // already there. The original house order is not restored, and the priority follows the combo
    // box.
    EXPECT_EQ(m_widgets.comboTexts(), (std::vector<std::string>{text(7), text(30), text(12), text(45)}));
    EXPECT_EQ(g_house_priority, (std::vector<int>{1, 3, 2, 4}));

    // A house gained after the fill: the natural order whatever the controls hold.
    m_widgets.combo.setCurrentIndex(1);
    OnAddPriorityHouseClick();
    // The controls now hold four entries for five houses. Since the counts differ, their order is
    // dropped, even though house 30 had just been chosen.
    setHouses({7, 12, 30, 45, 50});
    RebuildHousePriority();
    EXPECT_EQ(g_house_priority, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(HousePriority, OrderSurvivesASaveAndANewStart)
{
    // The list items hold positions while the saved value holds ids. This lookup is what lets the
    // session code turn one into the other.
    Session::set_house_id_lookup(house_id_text);
    FillHousePriorityControls();
    m_widgets.combo.setCurrentIndex(3);
    OnAddPriorityHouseClick();
    m_widgets.combo.setCurrentIndex(0);
    OnAddPriorityHouseClick();

    // What the settings page saves: the list box's item values.
    std::vector<int> positions;
    // Each item's user data is the house's position counted from one, here 4 and 1, which are
    // houses 45 and 7.
    for (int i = 0; i < m_widgets.list.count(); ++i)
        positions.push_back(m_widgets.list.item(i)->data(Qt::UserRole).toInt());
    Session::write_account_setting("房屋优先级", Session::house_priority_value(positions));
    EXPECT_EQ(Session::account_setting("房屋优先级", "-"), "45☆7☆");

    // A new start: new controls; the houses come back in another order, one of them upgraded into a
    // new id.
    setHouses({12, 45, 30, 77});
    // Takes over as the registered view while m_widgets still exists. Its combo box has no tag
    // yet, so the fill reads the saved value.
    HouseWidgets fresh;
    FillHousePriorityControls();
    EXPECT_EQ(fresh.listTexts(), std::vector<std::string>{text(45)});
    EXPECT_EQ(fresh.comboTexts(), (std::vector<std::string>{text(12), text(30), text(77)}));
    // House 7 is gone and its saved id is skipped. House 45 has moved from position 4 to 2 and is
    // still found, because ids were saved and not positions.
    EXPECT_EQ(g_house_priority, (std::vector<int>{2, 1, 3, 4}));

    // Positions count from one, so with four houses both 0 and 5 are out of range and give empty
    // text.
    EXPECT_EQ(house_id_text(0), "");
    EXPECT_EQ(house_id_text(5), "");
}

} // namespace
