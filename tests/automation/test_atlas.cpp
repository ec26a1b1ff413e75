// Some of these tests open the program's windows, and with them Qt WebEngine.
// The cargo atlas against the stand-in game server, on widgets of the test's own: reading the kinds
// file, which houses produce a kind, the page's buttons and click, and files that are wrong.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "automation/atlas.h"
#include "common/servers.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

// Builds a house with one slot per id, in the given order; an empty list gives a house without
// slots. The list is taken by value so that its strings can be moved out without touching the
// caller's.
Session::IndustryNodeDef house(const std::string &name, std::vector<std::string> cargo)
{
    Session::IndustryNodeDef def;
    def.name = name;
    for (std::string &id : cargo) {
        Session::CargoSlot slot;
        slot.cargo_def_id = std::move(id);
        def.cargo_ids.push_back(std::move(slot));
    }
    return def;
}

TEST(CargoAtlas, WhichHousesProduceAKind)
{
    // Slot texts are compared as numbers: "21.00000005" is 5e-8 away from 21 and matches, "21.001"
    // is 1e-3 away and does not. The fixed ids (86, 83 and 38 here) match whatever the slots hold,
    // but only as whole ids, so neither 8 nor 8689 counts.
    const struct Case
    {
        const char *name;
        std::vector<std::string> cargo_slots;
        int cargo;
        bool produces;
    } cases[] = {
            {"own slot", {"11", "21"}, 21, true},
            {"zero decimal fraction", {"21.0"}, 21, true},
            {"within the tolerance", {"21.00000005"}, 21, true},
            {"beyond the tolerance", {"21.001"}, 21, false},
            {"no such slot", {"11", "12"}, 21, false},
            {"slot not a number", {"abc"}, 21, false},
            {"fixed id, no slots at all", {}, 86, true},
            {"first fixed id", {}, 86, true},
            {"last fixed id", {}, 83, true},
            {"fixed id 38", {"1"}, 38, true},
            {"part of a fixed id is not one", {}, 8, false},
            {"ids side by side are not one", {}, 8689, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(industry_produces(house("h", c.cargo_slots), c.cargo), c.produces);
    }
}

TEST(CargoAtlas, EveryLevelIsListedInOrder)
{
    const std::vector<Session::IndustryNodeDef> defs = {house("小木屋", {"11", "12"}), house("面包房", {"21"}),
                                                        house("小木屋", {"12.0"}), house("空房", {})};
    // Kind 12 is in the first and third entries ("12" and "12.0"), so the same name comes back
    // twice: a level is an entry of its own and duplicates are kept.
    EXPECT_EQ(buildings_for_cargo(defs, 12), (std::vector<std::string>{"小木屋", "小木屋"}));
    // 89 is a fixed id, so all four entries are returned, even the one with no slots.
    EXPECT_EQ(buildings_for_cargo(defs, 89), (std::vector<std::string>{"小木屋", "面包房", "小木屋", "空房"}));
    EXPECT_TRUE(buildings_for_cargo(defs, 99).empty());
}

TEST(CargoAtlas, ReadingTheKindsFile)
{
    // A comparable copy of the three fields under test; xp stays text because the reader turns
    // both 5 and "5" into the same string.
    struct Kind
    {
        int id;
        std::string name, xp;
        bool operator==(const Kind &) const = default;
    };
    // A faulty member costs only its own value: a missing text becomes "null", and an id that is
    // missing, not numeric or too large for an int becomes 0. A faulty whole, such as cut-off JSON
    // or an array in place of the object, yields no kinds at all. The first case puts key "z"
    // before "a" to catch a parser that sorts its keys.
    const struct Case
    {
        const char *name;
        std::string file;
        std::vector<Kind> kinds;
    } cases[] = {
            {"file order, not key order",
             R"({"cargo_defs":{"z":{"id":3,"display_name":"甲","xp":5},"a":{"id":"1","display_name":"乙","xp":"7"}}})",
             {{3, "甲", "5"}, {1, "乙", "7"}}},
            {"id truncated", R"({"cargo_defs":{"a":{"id":12.9,"display_name":"x","xp":1}}})", {{12, "x", "1"}}},
            {"absent members", R"({"cargo_defs":{"a":{}}})", {{0, "null", "null"}}},
            {"member not an object", R"({"cargo_defs":{"a":5}})", {{0, "null", "null"}}},
            {"id out of range", R"({"cargo_defs":{"a":{"id":1e300,"display_name":"x","xp":1}}})", {{0, "x", "1"}}},
            {"id not a number", R"({"cargo_defs":{"a":{"id":"abc","display_name":"x","xp":1}}})", {{0, "x", "1"}}},
            {"no cargo_defs", R"({"res":0})", {}},
            {"cargo_defs an array", R"({"cargo_defs":[{"id":1}]})", {}},
            {"not JSON", "<html>busy</html>", {}},
            {"truncated", R"({"cargo_defs":{"a":{"id":1,)", {}},
            {"empty", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Kind> got;
        for (const CargoDef &def : read_cargo_defs(c.file))
            got.push_back({def.id, def.display_name, def.xp});
        EXPECT_EQ(got, c.kinds);
    }
}

// Runs the page's handlers on bare widgets, which they reach through the global view rather than
// through a window. Members are destroyed in reverse order, so the widgets go before the servers
// and the temporary home.
class Atlas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        Session::set_game_header_text(Session::default_game_header_text());
        Session::g_session = Session::SessionInfo();
        Session::g_session.server_base = m_servers.base("game_1");
        // The houses are loaded here once; the tests download only the kinds, and filling the
        // building list depends on both.
        Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
        // The page button switches to kAtlasPage, and a tab widget ignores an index it has no page
        // for, so enough empty pages are needed.
        for (int i = 0; i < 13; ++i)
            m_tabs.addTab(new QWidget, QString::number(i));
        m_loading.hide();
        AtlasView view{&m_tabs, &m_kinds, &m_buildings, &m_loading, &m_refresh, &m_open};
        set_atlas_view(view);
        prepare_atlas_lists(view);
    }

    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the global view is emptied
        // while the widgets still exist. The house definitions are global too and would otherwise
        // carry over into the next test.
        set_atlas_view({});
        Session::g_industry_defs = {};
    }

    void setFile(const std::string &text)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.definitions.raw["cargo_defs.json"] = text;
    }

    static std::vector<std::vector<std::string>> rows(const QTableWidget &list)
    {
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < list.rowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < list.columnCount(); ++c)
                row.push_back(list.item(r, c) ? list.item(r, c)->text().toStdString() : "<none>");
            out.push_back(row);
        }
        return out;
    }

    void select(int row)
    {
        // The old selection is cleared first, so a negative row really leaves nothing selected.
        // The handler is then called directly, because this fixture does not install the window's
        // signal handlers.
        m_kinds.clearSelection();
        if (row >= 0)
            m_kinds.selectRow(row);
        OnAtlasCargoSelected();
    }

    int downloads() const { return m_servers.count("game_1", "/vos/cargo_defs.json"); }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QTabWidget m_tabs;
    QTableWidget m_kinds, m_buildings;
    QLabel m_loading;
    QPushButton m_refresh, m_open;
};

TEST_F(Atlas, KindsThenTheHousesOfEach)
{
    OnRefreshAtlasClick();
    EXPECT_TRUE(m_refresh.isEnabled());
    const std::vector<StandIn::RecordedRequest> sent = m_servers.requests("game_1", "/vos/cargo_defs.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].param("version"), "12.109");
    // The first column is the row's running number, not the kind's id; the id is kept in the
    // item's data under kCargoIdRole, and the building list is looked up by it.
    EXPECT_EQ(rows(m_kinds), (std::vector<std::vector<std::string>>{
                                     {"1", "伐木工", "5"}, {"2", "面包师", "8"}, {"3", "游客", "3"}, {"4", "宇航员", "50"}}));
    const int ids[] = {12, 21, 86, 99};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m_kinds.item(r, 0)->data(kCargoIdRole).toInt(), ids[r]);

    // The rows stand for ids 12, 21, 86 and 99. Id 21 finds one level of 面包房, while the fixed id
    // 86 finds both of its levels and both of 小木屋, four rows in all. Id 99 must also empty the
    // list left by the case before it.
    const struct Case
    {
        const char *name;
        int row;
        std::vector<std::vector<std::string>> buildings;
    } cases[] = {
            {"one house, two levels", 0, {{"1", "小木屋"}, {"2", "小木屋"}}},
            {"id sent as a text", 1, {{"1", "面包房"}}},
            {"every house's own kind", 2, {{"1", "小木屋"}, {"2", "小木屋"}, {"3", "面包房"}, {"4", "面包房"}}},
            {"no house", 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.row);
        EXPECT_EQ(rows(m_buildings), c.buildings);
        EXPECT_TRUE(m_loading.isHidden());
        // The busy tag has to be empty again after a fill, or the next selection would be turned
        // away.
        EXPECT_EQ(Common::tag_text(&m_kinds), "");
    }
}

TEST_F(Atlas, ClicksThatAreIgnored)
{
    OnRefreshAtlasClick();
    select(0);
    const auto before = rows(m_buildings);
    // Without rows to begin with, the comparisons below would prove nothing.
    ASSERT_FALSE(before.empty());

    // A fill under way: the busy tag turns the click away.
    Common::set_tag_text(&m_kinds, " ");
    // Row 2 would bring four houses in place of two, so an unchanged list shows that the click was
    // ignored.
    select(2);
    EXPECT_EQ(rows(m_buildings), before);
    // The ignored click must leave the tag alone, since it belongs to the fill that is under way.
    EXPECT_EQ(Common::tag_text(&m_kinds), " ");
    // Cleared by hand; otherwise the next check would pass because of the tag and not because of
    // the missing selection.
    Common::set_tag_text(&m_kinds, "");

    // Nothing selected.
    select(-1);
    EXPECT_EQ(rows(m_buildings), before);
}

TEST_F(Atlas, PageButtonLoadsOnlyAnEmptyList)
{
    m_tabs.setCurrentIndex(0);
    OnAtlasTabClick();
    EXPECT_EQ(m_tabs.currentIndex(), kAtlasPage);
    EXPECT_EQ(m_kinds.rowCount(), 4);
    EXPECT_EQ(downloads(), 1);

    // Leaving the page first shows that the second click still switches pages although it
    // downloads nothing.
    m_tabs.setCurrentIndex(0);
    OnAtlasTabClick();
    EXPECT_EQ(m_tabs.currentIndex(), kAtlasPage);
    EXPECT_EQ(downloads(), 1);

    // The refresh button always downloads again.
    OnRefreshAtlasClick();
    EXPECT_EQ(downloads(), 2);
    // Still four rows, not eight: a refill replaces the list instead of adding to it.
    EXPECT_EQ(m_kinds.rowCount(), 4);
}

// A download that fails, or brings something other than a kinds file, keeps the kinds in the list;
// only a whole kinds file replaces them. Before any file has come the list stays empty.
TEST_F(Atlas, WrongFilesKeepTheKindsShown)
{
    // This fault is used up by the first refresh, so the second one gets the real file and fills
    // the list.
    m_servers.inject("game_1", "/vos/cargo_defs.json", StandIn::Fault::Garbage);
    OnRefreshAtlasClick();
    EXPECT_EQ(m_kinds.rowCount(), 0);
    OnRefreshAtlasClick();
    const auto shown = rows(m_kinds);
    ASSERT_EQ(shown.size(), 4u);

    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage, StandIn::Fault::ServerError,
             StandIn::Fault::Truncated, StandIn::Fault::Dropped, StandIn::Fault::Huge}) {
        SCOPED_TRACE(int(fault));
        m_servers.inject("game_1", "/vos/cargo_defs.json", fault, -1);
        OnRefreshAtlasClick();
        // The fault is removed before the next one is injected, so each round meets its own fault
        // only. The button must also be enabled again after a failure, or the user could not
        // retry.
        m_servers.clearFaults();
        EXPECT_EQ(rows(m_kinds), shown);
        EXPECT_TRUE(m_refresh.isEnabled());
    }

    // Builds {"cargo_defs":{"k0":{"id":0},"k1":{"id":1},...}} with 5000 members. The comma is left
    // out before the first one, which keeps the JSON valid.
    std::string huge = R"({"cargo_defs":{)";
    for (int i = 0; i < 5000; ++i)
        huge += (i ? "," : "") + std::string("\"k") + std::to_string(i) + R"(":{"id":)" + std::to_string(i) + "}";
    huge += "}}";
    // The cases share one list and depend on their order. The first two keep the 4 kinds already
    // shown, "wrong types" replaces them with 2 placeholder kinds, and "truncated" then keeps
    // those 2. An empty cargo_defs object is a whole file, so it clears the list, unlike a missing
    // one.
    const struct Case
    {
        const char *name;
        std::string file;
        int rows;
    } cases[] = {
        {"no cargo_defs: kept", R"({"res":-1})", 4},
        {"cargo_defs an array: kept", R"({"cargo_defs":[{"id":1}]})", 4},
        {"wrong types", R"({"cargo_defs":{"a":[1],"b":"x"}})", 2},
        {"truncated: kept", R"({"cargo_defs":{"a":{"id":1)", 2},
        {"many kinds", huge, 5000},
        {"no kinds at all", R"({"cargo_defs":{}})", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFile(c.file);
        OnRefreshAtlasClick();
        EXPECT_EQ(m_kinds.rowCount(), c.rows);
    }
    // A kind with no id asks for id 0, which no house slot names.
    setFile(R"({"cargo_defs":{"a":{"display_name":"无"}}})");
    OnRefreshAtlasClick();
    // The "1" is the row number; the missing xp is shown as "null".
    EXPECT_EQ(rows(m_kinds), (std::vector<std::vector<std::string>>{{"1", "无", "null"}}));
    select(0);
    EXPECT_TRUE(rows(m_buildings).empty());
}

// Checks the same path on the real form: the handlers are bound to its controls and driven by
// mouse clicks, so a renamed control or a lost connection shows up here.
TEST_F(Atlas, RealWindowControls)
{
    Session::g_ini_path = m_home.iniPath();
    {
        Session::MainWindow window;
        install_atlas_handlers(window);
        const AtlasView &view = atlas_view();
        ASSERT_TRUE(view.选择夹1 && view.超级列表框_图谱查询_乘客列表 && view.超级列表框_建筑物 && view.标签_Lodaing
                    && view.按钮_刷新图谱查询 && view.按钮16);
        // From here the clicks go through the connections made by install_atlas_handlers instead
        // of direct calls. The download is finished when mouseClick returns, so the rows can be
        // checked at once.
        window.show();
        QTest::mouseClick(view.按钮16, Qt::LeftButton);
        EXPECT_EQ(view.选择夹1->currentIndex(), kAtlasPage);
        QTableWidget *kinds = view.超级列表框_图谱查询_乘客列表;
        ASSERT_EQ(kinds->rowCount(), 4);
        EXPECT_EQ(kinds->horizontalHeaderItem(1)->text().toStdString(), "乘客名称");
        // The item's position is only dependable once the window is on screen and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Item views take mouse events on their viewport, and visualItemRect gives viewport
        // coordinates. Row 1 is the kind with id 21, hence the single 面包房 row.
        QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {}, kinds->visualItemRect(kinds->item(1, 1)).center());
        EXPECT_EQ(rows(*view.超级列表框_建筑物), (std::vector<std::vector<std::string>>{{"1", "面包房"}}));
        EXPECT_TRUE(view.标签_Lodaing->isHidden());
    }
    // The inner scope has destroyed the window, and the view's pointer must have become null by
    // itself rather than dangle.
    EXPECT_EQ(atlas_view().超级列表框_建筑物.data(), nullptr);
    // The path is global and names a file in this test's temporary home, so it is not left for
    // later tests.
    Session::g_ini_path.clear();
}

} // namespace
