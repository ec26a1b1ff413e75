// The treasure mine against the stand-in game server, on widgets of the test's own: the search for the
// next cell, the page's refresh, a floor dug until its box, the claim, and replies that are wrong.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "automation/treasure.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

// The fixture below sets no account of its own, so this must be the account its base signs in
// with; otherwise mine() would edit a mine that the requests never touch.
const char *const kQq = "30001";

std::string str(const QString &text)
{
    return text.toStdString();
}

// Each row puts an anchor in the first two entries of g_dig_state and the dug cells in g_dug_cells
// as "x,y|" entries, then asks for one cell. The rows around (3,3) block one more neighbour at a
// time, which fixes the order left, up, down, right, with up being the smaller y.
TEST(MineSearch, NextCell)
{
    const struct Case
    {
        const char *name;
        std::string anchorX, anchorY;
        std::string dug;
        // {0, 0} lies off the map and marks a row with no fixed answer. At (5,5) the left and
        // upper neighbours are dug and the other two fall outside the map, so the pick is random
        // and is checked only for being undug.
        MineCell expected;
    } cases[] = {
            {"corner: off-map neighbours skipped", "1", "1", "1,1|1,2|", {2, 1}},
            {"left first", "3", "3", "3,3|", {2, 3}},
            {"then up", "3", "3", "3,3|2,3|", {3, 2}},
            {"then down", "3", "3", "3,3|2,3|3,2|", {3, 4}},
            {"then right", "3", "3", "3,3|2,3|3,2|3,4|", {4, 3}},
            {"right edge", "5", "5", "5,5|4,5|5,4|", {0, 0}}, // none free: random
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_dig_state = {c.anchorX, c.anchorY, "", ""};
        g_dug_cells = c.dug;
        const MineCell cell = ChooseDigCell();
        if (c.expected.x != 0) {
            EXPECT_EQ(cell, c.expected);
        } else {
            // text_find gives -1 when nothing matches. Coordinates have one digit, so a search for
            // "4,5" can match only a whole entry, not the end of one and the start of the next.
            EXPECT_EQ(Common::text_find(c.dug, Common::to_text(cell.x) + "," + Common::to_text(cell.y)), -1);
        }
        // The chosen cell becomes the new anchor and is added to the record by the search itself,
        // before any request is sent. The digging tests below rely on that.
        EXPECT_EQ(g_dig_state[0], Common::to_text(cell.x));
        EXPECT_EQ(g_dig_state[1], Common::to_text(cell.y));
        EXPECT_EQ(g_dug_cells, c.dug + Common::to_text(cell.x) + "," + Common::to_text(cell.y) + "|");
    }
}

TEST(MineSearch, BlockedAnchorFallsBackToAFreeRandomCell)
{
    // Twenty seeds, because one lucky random pick would prove little: seven of the 25 cells are
    // taken, among them the anchor and its four neighbours.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Common::random_seed(seed);
        g_dig_state = {"3", "3", "", ""};
        g_dug_cells = "3,3|2,3|3,2|3,4|4,3|1,1|5,5|";
        // ChooseDigCell adds its pick to g_dug_cells, so the check needs a copy from before the
        // call; in the updated record the cell would always be found.
        const std::string before = g_dug_cells;
        const MineCell cell = ChooseDigCell();
        EXPECT_FALSE(Common::text_contains(before, Common::to_text(cell.x) + "," + Common::to_text(cell.y)));
        EXPECT_TRUE(cell.x >= 1 && cell.x <= 5 && cell.y >= 1 && cell.y <= 5);
    }
}

TEST(MineSearch, EveryCellOnceThenTheRecordStartsAgain)
{
    // A fixed seed makes a failing run repeatable. With no anchor the first pick has no neighbours
    // to try; later picks start from the cell chosen before them.
    Common::random_seed(7);
    g_dig_state = {};
    g_dug_cells.clear();
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < 25; ++i) {
        const MineCell cell = ChooseDigCell();
        EXPECT_TRUE(seen.insert({cell.x, cell.y}).second) << cell.x << "," << cell.y;
    }
    EXPECT_EQ(seen.size(), 25u);
    // A floor with no box left anywhere must not hang the next dig.
    const MineCell next = ChooseDigCell();
    // The 26th pick finds the map full, so the old record is dropped and the new one holds this
    // cell alone.
    EXPECT_EQ(g_dug_cells, Common::to_text(next.x) + "," + Common::to_text(next.y) + "|");
}

// Fixture for the page's handlers. The widgets are members, and the code under test reaches them
// through pointers handed over in SetUp. Only the dig button and the middle reward button are
// connected, so tests of the other handlers call them directly.
class Treasure : public Testing::SignedIn
{
protected:
    void SetUp() override
    {
        enterGame();
        Session::CarDef car;
        car.id = "2";
        car.name = "绿皮车";
        // The car and the building share the id "2" on purpose of the lookup: a box entry resolved
        // in the wrong table would show the other name.
        Session::g_car_defs.cars = {car};
        Session::IndustryNodeDef house;
        house.id = "2";
        house.name = "面包房";
        Session::g_industry_defs.nodes = {house};

        // Enough pages for kMinePage to be a valid index, since QTabWidget ignores a request for a
        // page it does not have. The tab widget takes ownership of the pages.
        for (int i = 0; i < 13; ++i)
            m_tabs.addTab(new QWidget, QString::number(i));
        // "-" is the caption of a slot without a reward. The floor test digs until the first
        // button shows something else.
        for (QPushButton &button : m_rewards)
            button.setText(QStringLiteral("-"));
        m_shovels.setText(QStringLiteral("银铁镐:0"));
        m_floor.setText(QStringLiteral("当前在第  层"));
        set_treasure_view({&m_tabs, &m_open, &m_refresh, &m_getShovel, &m_dig,
                           {&m_rewards[0], &m_rewards[1], &m_rewards[2]}, &m_shovels, &m_floor});
        QObject::connect(&m_dig, &QPushButton::clicked, &m_dig, [] { OnDigClick(); });
        QObject::connect(&m_rewards[1], &QPushButton::clicked, &m_rewards[1], [] { OnMiningReward2Click(); });
        g_dig_state = {};
        g_dug_cells.clear();
        Common::set_log_list(&m_log);
    }

    void TearDown() override
    {
        // The view holds pointers to members of this fixture, so it is emptied before they are
        // destroyed. The definitions and the dig state are globals and would otherwise carry over
        // into the next test.
        set_treasure_view({});
        Session::g_car_defs = {};
        Session::g_industry_defs = {};
        g_dig_state = {};
        g_dug_cells.clear();
    }

    StandIn::GameMine &mine() { return m_servers.world().players.byQq[kQq].mine; }
    // Takes the lock itself and returns a copy, for checks made after the requests. Do not call it
    // while already holding worldMutex.
    StandIn::GameMine mineCopy()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return mine();
    }

    std::vector<std::string> bodies(const char *path) const
    {
        std::vector<std::string> out;
        for (const StandIn::RecordedRequest &request : m_servers.requests("game_1", path))
            out.push_back(request.body);
        return out;
    }

    QTabWidget m_tabs;
    QPushButton m_open, m_refresh, m_getShovel, m_dig;
    std::array<QPushButton, 3> m_rewards;
    QLabel m_shovels, m_floor;
};

// The bodies are compared as whole strings, so a changed key order fails even where the JSON would
// mean the same. The order differs from one body to the next.
TEST_F(Treasure, BodiesKeepTheServersKeyOrder)
{
    EXPECT_EQ(mine_body(), "{\"tok\":\"T0K3N\",\"openkey\":\"KEY0\",\"fbtok\":\"4242|0\",\"openid\":\"OID0\"}");
    // Cells count from 1 in the program and from 0 in the request: the cell (2, 1) goes out as x 1
    // and y 0.
    EXPECT_EQ(mine_dig_body({2, 1}), "{\"tok\":\"T0K3N\",\"shovel\":0,\"x\":1,\"openid\":\"OID0\",\"y\":0,\"openkey\":\"KEY0\","
                                     "\"fbtok\":\"4242|0\"}");
    EXPECT_EQ(mine_take_out_body("1"), "{\"tok\":\"T0K3N\",\"openkey\":\"KEY0\",\"fbtok\":\"4242|0\",\"openid\":\"OID0\",\"index\":1}");
    // A tag that is not a number stays one value.
    EXPECT_EQ(mine_take_out_body("1,\"x\":2"),
              "{\"tok\":\"T0K3N\",\"openkey\":\"KEY0\",\"fbtok\":\"4242|0\",\"openid\":\"OID0\",\"index\":\"1,\\\"x\\\":2\"}");
}

TEST_F(Treasure, ConfigShowsThePage)
{
    const struct Case
    {
        const char *name;
        bool freeTaken;
        int shovels;
        bool getShovel, dig;
        const char *count;
    } cases[] = {
            {"free pickaxe waiting, none left", false, 0, true, false, "银铁镐:0"},
            {"free pickaxe taken, none left", true, 0, false, false, "银铁镐:0"},
            {"free pickaxe taken, some left", true, 12, false, true, "银铁镐:12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(m_servers.worldMutex());
            mine().freeShovelTaken = c.freeTaken;
            mine().shovels = c.shovels;
            mine().floor = 4;
        }
        // Both buttons start in the opposite state of the one expected, so the checks pass only if
        // the refresh really set them.
        m_getShovel.setEnabled(!c.getShovel);
        m_dig.setEnabled(!c.dig);
        LoadTreasureConfig();
        EXPECT_EQ(m_getShovel.isEnabled(), c.getShovel);
        EXPECT_EQ(m_dig.isEnabled(), c.dig);
        EXPECT_EQ(str(m_shovels.text()), c.count);
        EXPECT_EQ(str(m_floor.text()), "当前在第4层");
        EXPECT_TRUE(m_refresh.isEnabled());
    }

    // A failed refresh (a reply cut short included) changes nothing but leaves the button usable.
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage, StandIn::Fault::Truncated}) {
        SCOPED_TRACE(int(fault));
        m_servers.inject("game_1", "/traindb/digUpTreasureConfig", fault);
        LoadTreasureConfig();
        // 12 pickaxes and floor 4 are what the last row of the table left on the labels; a failed
        // reply must not overwrite them.
        EXPECT_EQ(str(m_shovels.text()), "银铁镐:12");
        EXPECT_EQ(str(m_floor.text()), "当前在第4层");
        EXPECT_TRUE(m_refresh.isEnabled());
    }
}

TEST_F(Treasure, TabButtonOpensThePage)
{
    OnMiningTabClick();
    EXPECT_EQ(m_tabs.currentIndex(), kMinePage);
    EXPECT_TRUE(m_open.isEnabled());
    // SetUp left the floor label without a number, so the 1 shows that opening the page also
    // fetched the configuration.
    EXPECT_EQ(str(m_floor.text()), "当前在第1层");
}

TEST_F(Treasure, FreePickaxeOnce)
{
    Common::MessageBoxScript::begin();
    OnGetShovelClick();
    EXPECT_FALSE(m_getShovel.isEnabled());
    EXPECT_TRUE(m_dig.isEnabled());
    EXPECT_EQ(str(m_shovels.text()), "银铁镐:1");
    // The handler is called directly because the button is now disabled and a click on it would do
    // nothing. The server has already given the free pickaxe, so this second request is refused.
    OnGetShovelClick();
    EXPECT_EQ(Common::MessageBoxScript::shown(), (std::vector<std::string>{"获取一把银铁镐成功!", "获取失败!"}));
    Common::MessageBoxScript::end();
}

TEST_F(Treasure, NearByReplyThenAMissDropsTheAnchor)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        mine().shovels = 5;
        mine().boxX = 2; // the cell (3, 4)
        mine().boxY = 3;
    }
    // From the anchor (2, 5) with (1, 5) dug, the search goes up to (2, 4), next to the box.
    g_dig_state = {"2", "5", "", ""};
    g_dug_cells = "2,5|1,5|";
    m_dig.click();
    // The dig at (2, 4) was answered as near the box, so that cell stays the anchor and the next
    // search goes around it. Its left neighbour (1, 4) is free and comes next.
    EXPECT_EQ(g_dig_state[0], "2");
    EXPECT_EQ(g_dig_state[1], "4");
    m_dig.click(); // (1, 4): not near
    // A dig that is not near clears the anchor, so the next search has no cell to start from. The
    // record of dug cells is kept, as the floor is still the same.
    EXPECT_EQ(g_dig_state[0], "");
    EXPECT_EQ(g_dig_state[1], "");
    EXPECT_EQ(g_dug_cells, "2,5|1,5|2,4|1,4|");
    const std::vector<std::string> sent = bodies("/traindb/digUpTreasureDig");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], mine_dig_body({2, 4}));
    EXPECT_EQ(sent[1], mine_dig_body({1, 4}));
    EXPECT_EQ(log(),
        (std::vector<std::string> {"挖矿获得:宝物在附近自动调整位置!", "挖矿获得:什么都没获得!", "挖矿获得:经验+5"}));
}

TEST_F(Treasure, FloorDugToItsBoxThenClaimed)
{
    Common::random_seed(3);
    {
        std::lock_guard lock(m_servers.worldMutex());
        // More pickaxes than the 25 cells of a floor, so the digging cannot stop for lack of them.
        // As no cell is dug twice, 25 digs are enough to reach the box.
        mine().shovels = 30;
    }
    LoadTreasureConfig();
    int digs = 0;
    while (m_rewards[0].text() == QStringLiteral("-") && digs < 25) {
        m_dig.click();
        ++digs;
    }
    ASSERT_NE(m_rewards[0].text(), QStringLiteral("-"));
    // The server's list holds the coordinates as sent, counted from 0, so (2, 3) is the cell (3,
    // 4). The box ended the digging, so its cell is the last one.
    EXPECT_EQ(mineCopy().dug.back(), std::make_pair(2, 3));
    EXPECT_EQ(str(m_rewards[0].text()), "绿皮车");
    EXPECT_EQ(str(m_rewards[1].text()), "金币+500");
    EXPECT_EQ(str(m_rewards[2].text()), "经验+80");
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(m_rewards[std::size_t(k)].isEnabled());
        // The tag is the entry's position in the box, and it is what the claim sends as index. The
        // middle button therefore claims entry 1, the 500 coins checked below.
        EXPECT_EQ(Common::tag_text(&m_rewards[std::size_t(k)]), std::to_string(k));
    }
    // Finding the box ends the floor, so both the record and the anchor are emptied; cells of this
    // floor must not block digs on the next one.
    EXPECT_EQ(g_dug_cells, "");
    EXPECT_EQ(g_dig_state, (std::array<std::string, 4>{}));
    // Every dig went to a cell of its own.
    const std::vector<std::pair<int, int>> dug = mineCopy().dug;
    const std::set<std::pair<int, int>> distinct(dug.begin(), dug.end());
    EXPECT_EQ(distinct.size(), dug.size());

    m_log.clear();
    m_rewards[1].click();
    EXPECT_EQ(log(), (std::vector<std::string> {"挖矿奖励:金币+500", "挖矿奖励: 进入下一层!"}));
    EXPECT_EQ(mineCopy().taken, std::vector<std::string> {"{\"cash\":500}"});
    for (const QPushButton &button : m_rewards) {
        EXPECT_EQ(str(button.text()), "-");
        EXPECT_FALSE(button.isEnabled());
    }
    EXPECT_EQ(str(m_floor.text()), "当前在第2层");
}

TEST_F(Treasure, BoxOfTwoAndBoxOfFive)
{
    const struct Case
    {
        const char *name;
        const char *box;
        std::vector<std::string> captions;
        std::vector<std::string> tags;
    } cases[] = {
            {"two", "[{\"its\":[{\"pt\":1,\"pid\":2}]},{\"cash\":500}]", {"绿皮车", "金币+500", "-"}, {"0", "1", ""}},
            {"building", "[{\"its\":[{\"pt\":\"2\",\"pid\":\"2\"}]}]", {"面包房", "-", "-"}, {"0", "", ""}},
            {"five", "[{\"exp\":1},{\"exp\":2},{\"exp\":3},{\"exp\":4},{\"exp\":5}]", {"经验+1", "经验+2", "经验+3"}, {"0", "1", "2"}},
            {"not an array", "7", {"-", "-", "-"}, {"", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The buttons keep what the previous row wrote, so they are put back first. Otherwise a
        // slot that a shorter box leaves alone would show an old reward.
        for (QPushButton &button : m_rewards) {
            button.setText(QStringLiteral("-"));
            button.setEnabled(false);
            Common::set_tag_text(&button, "");
        }
        {
            std::lock_guard lock(m_servers.worldMutex());
            mine().shovels = 1;
            // The dig is answered with this text as it stands. In an item, pt 1 takes the name
            // from the cars and pt 2 from the buildings, whether sent as number or text. Of five
            // entries the first three are shown, one for each button.
            mine().rawDig = std::string("{\"res\":0,\"box\":") + c.box + "}";
        }
        g_dug_cells = "1,1|";
        OnDigClick();
        std::vector<std::string> captions, tags;
        for (const QPushButton &button : m_rewards) {
            captions.push_back(str(button.text()));
            tags.push_back(Common::tag_text(&button));
            // The whole row is enabled, slots without a reward included, and even a box that is
            // not an array ends the floor. The player can always go on to the next one.
            EXPECT_TRUE(button.isEnabled());
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(g_dug_cells, "");
    }
}

TEST_F(Treasure, FailedTakeOutStillMovesOn)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        mine().boxOpen = true;
        mine().floor = 6;
    }
    m_rewards[1].setText(QStringLiteral("金币+500"));
    m_rewards[1].setEnabled(true);
    // The server has no entry 9, so the claim fails. The next floor is requested all the same, and
    // the floor goes from 6 to 7.
    Common::set_tag_text(&m_rewards[1], "9"); // not in the box
    m_rewards[1].click();
    EXPECT_EQ(log(), (std::vector<std::string> {"挖矿奖励:操作失败!", "挖矿奖励: 进入下一层!"}));
    EXPECT_EQ(m_servers.count("game_1", "/traindb/digUpTreasureNextMap"), 1);
    EXPECT_EQ(str(m_rewards[1].text()), "-");
    // The test never touched this button and a QPushButton starts enabled, so the next floor must
    // have disabled the row and not just the clicked button.
    EXPECT_FALSE(m_rewards[0].isEnabled());
    EXPECT_EQ(str(m_floor.text()), "当前在第7层");
}

TEST_F(Treasure, OutOfPickaxes)
{
    m_dig.setEnabled(true);
    OnDigClick();
    EXPECT_FALSE(m_dig.isEnabled());
    EXPECT_EQ(str(m_shovels.text()), "银铁镐:0");
    EXPECT_EQ(log(), std::vector<std::string> {"挖矿获得:银铁镐已经用完了!"});
    // text_find counts from 1: in "3,4|" the bar is at position 4, which is also the length.
    // Equality therefore means that the record holds exactly one cell.
    EXPECT_EQ(Common::text_find(g_dug_cells, "|"), int(g_dug_cells.size())); // the cell stays recorded
}

TEST_F(Treasure, BadDigRepliesNeverCrash)
{
    const struct Case
    {
        const char *name;
        std::string raw;
        // The rows show how loosely a reply is read: cash and exp may be text and are shown as
        // they came, even with three million digits, while values of other types count as nothing.
        // Only a near-by flag sent as a number is taken as one.
        std::vector<std::string> logged;
    } cases[] = {
        {"empty object", "{}", {}},
        // A cut reply is a failed dig, however its text begins.
        {"truncated", "{\"res\":0,\"isNearBy\":1,\"ca", {}},
        {"not JSON", "<html>502 Bad Gateway</html>", {}},
        {"near-by as text", "{\"res\":0,\"isNearBy\":\"1\",\"cash\":\"12\"}", {"挖矿获得:金币+12"}},
        {"wrong types", "{\"res\":0,\"isNearBy\":[1],\"cash\":{\"a\":1},\"exp\":true}", {"挖矿获得:什么都没获得!"}},
        {"box of wrong entries", "{\"res\":0,\"box\":[5,null,{\"its\":7}]}", {}},
        {"huge", "{\"res\":0,\"isNearBy\":0,\"exp\":\"" + std::string(3000000, '7') + "\"}",
            {"挖矿获得:经验+" + std::string(3000000, '7')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        {
            std::lock_guard lock(m_servers.worldMutex());
            mine().shovels = 1;
            mine().boxOpen = false;
            mine().rawDig = c.raw;
        }
        g_dug_cells.clear();
        OnDigClick();
        EXPECT_EQ(log(), c.logged);
        // The cell stays recorded, unless a box ended the floor.
        if (!Common::text_contains(c.raw, "\"box")) {
            EXPECT_EQ(Common::text_find(g_dug_cells, "|"), int(g_dug_cells.size()));
        }
    }
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        m_log.clear();
        // The fault takes the place of the prepared reply, although rawDig still holds the huge
        // one from the last row.
        m_servers.inject("game_1", "/traindb/digUpTreasureDig", fault);
        OnDigClick();
        EXPECT_TRUE(log().empty());
    }
}

TEST_F(Treasure, SecondClickDuringADigIsIgnored)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        mine().shovels = 5;
        mine().boxX = -5; // nowhere: no dig ends the floor
    }
    m_servers.inject("game_1", "/traindb/digUpTreasureDig", StandIn::Fault::Delay, 1, std::chrono::milliseconds(400));
    // Armed before the dig, because OnDigClick returns only after the reply. That reply is held
    // back for 400 ms, so at 100 ms the second click falls inside the first dig.
    QTimer::singleShot(100, [] { OnDigClick(); });
    OnDigClick();
    EXPECT_EQ(m_servers.count("game_1", "/traindb/digUpTreasureDig"), 1);
    // One "x,y|" entry is four characters long, so the ignored click did not record a cell either.
    EXPECT_EQ(g_dug_cells.size(), 4u);
    // Once the reply is in, the next click digs again: the block lasts only as long as the
    // request.
    OnDigClick();
    EXPECT_EQ(m_servers.count("game_1", "/traindb/digUpTreasureDig"), 2);
}

} // namespace
