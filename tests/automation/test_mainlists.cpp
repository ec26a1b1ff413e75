// Some of these tests open the program's windows, and with them Qt WebEngine.
// The main lists on the real main window: counters, the building and train lists, the first detail
// list, the waiting count, the stranger caption, the house controls filled once, the upgrade rule and
// the chain of refreshes after upgrades (against the stand-in), and a refresh asked for during an
// upgrade's wait.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "automation/houses.h"
#include "automation/mainlists.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "common/clock.h"
#include "common/ini.h"
#include "common/runtime.h"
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

using namespace Automation;

namespace {

using Testing::expect_child;

std::string text(QLineEdit *box)
{
    return box->text().toStdString();
}

std::string cell(QTableWidget *list, int row, int column)
{
    const QTableWidgetItem *item = list->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

// Makes a train row with the fields the list and the rules read. The id is oid + 1, so a check on
// a cell that shows the oid, such as "5004", fails if the id (5005) is written there instead.
std::shared_ptr<TrainRow> row(std::int32_t oid, const std::string &name, const std::string &arrHere,
                              const std::string &arrOr, std::int32_t sidx = 0)
{
    auto r = std::make_shared<TrainRow>();
    r->oid = oid;
    r->id = oid + 1;
    r->name = name;
    r->arr_here = arrHere;
    r->arr_or = arrOr;
    r->sidx = sidx;
    r->car_def_index = 1;
    return r;
}

// The first case meets every condition, and the others vary the switches, the name, the oid or the
// sidx around it. The last argument of the rule is the target type, the same for all cases.
TEST(MainListRules, UpgradeRule)
{
    struct Case
    {
        std::int32_t oid;
        const char *name;
        std::int32_t sidx;
        bool autoUpgrade, includeFriends, spareNew;
        bool upgrade;
    };
    // The pair 新干线 and 老新车 pins down where "新" counts: with sparing on, the first is left alone
    // and the second is upgraded, so a search for the character anywhere in the name would fail
    // the last case.
    const Case cases[] = {
        {5001, "蒸汽机车", 0, true, false, false, true},
        {5001, "蒸汽机车", 0, false, true, false, false},  // 自动升级 off
        {5001, "和谐号", 0, true, true, false, false},     // already the target
        {0, "蒸汽机车", 0, true, true, false, false},      // a route
        {5001, "蒸汽机车", 2, true, false, false, false},  // a friend's route, friends not included
        {5001, "蒸汽机车", 2, true, true, false, true},
        {5001, "新干线", 0, true, true, true, false},      // spared
        {5001, "新干线", 0, true, true, false, true},
        {5001, "老新车", 0, true, true, true, true},       // "新" not first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.oid) + " " + std::to_string(c.sidx));
        const auto r = row(c.oid, c.name, "null", "null", c.sidx);
        EXPECT_EQ(should_upgrade_train(*r, c.autoUpgrade, c.includeFriends, c.spareNew, "和谐号"), c.upgrade);
    }
}

TEST(MainListRules, TrainItemAndWaiting)
{
    // A fixed time makes the boundary exact: a train that arrives at 1700000000 is waiting, one
    // that arrives a second later is not.
    const std::int64_t now = 1700000000;
    struct Case
    {
        const char *arrHere;
        const char *arrOr;
        const char *returnText; // "" : UnixToText of arrHere
        bool waiting;
    };
    // Any arr_or other than "null" gives "-" and takes the train off the waiting count, even when
    // arr_here has passed; "0" counts as such a value too.
    const Case cases[] = {
        {"1699999990", "null", "", true},
        {"1700000000", "null", "", true},
        {"1700000001", "null", "", false},
        {"null", "null", "", true}, // reads as 0
        {"1699999990", "0", "-", false},
        {"1699999990", "1700000500", "-", false},
        {"abc", "null", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.arrHere) + " / " + c.arrOr);
        auto r = row(5001, "车", c.arrHere, c.arrOr);
        r->kph = 120;
        r->capacity = 12;
        // The expected time goes through the same conversions as the row's text, so "abc" and
        // "null" need no hand-written date.
        const std::string expected = *c.returnText ? c.returnText : Common::UnixToText(Common::to_int(c.arrHere));
        EXPECT_EQ(train_item_texts(*r), (std::vector<std::string>{"车", "120", "12", expected}));
        EXPECT_EQ(train_waiting(*r, now), c.waiting);
    }
}

// Gives each test a real main window with two houses and a temporary ini file. The lists, the
// player and the hooks are globals, so TearDown puts them back for the next test.
class MainListsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the window is made, so that settings are read from the temporary home from
        // the start.
        Session::g_ini_path = m_home.iniPath();
        Common::MessageBoxScript::begin();
        g_houses.clear();
        for (int id : {7, 12}) {
            auto house = std::make_shared<HouseInfo>();
            house->id = id;
            house->name = "房" + std::to_string(id);
            // The level equals the id, which is why house 12 later shows "12" in the level column
            // and "房12Lv12" in the priority list.
            house->level = id;
            house->capacity = 3;
            house->ht = 1700000000;
            g_houses.push_back(house);
        }
        m_window = std::make_unique<Session::MainWindow>();
        install_house_handlers(*m_window);
        install_main_list_handlers(*m_window);
        // The window's tag switches route management. With "真" a refresh fills the first detail
        // list, with "假" it leaves that list as it was.
        Common::set_tag_text(m_window.get(), "真");
        expect_child<QLineEdit>(*m_window, "编辑框_名字")->setText(QString::fromUtf8("镇长"));
    }
    void TearDown() override
    {
        m_window.reset();
        // The upgraders set by the tests capture local variables by reference. Those are gone once
        // the test body returns, so the hook has to be emptied before anything can call it again.
        set_train_upgrader({});
        set_main_lists_view({});
        set_train_detail_view({});
        set_house_view({});
        Common::MessageBoxScript::end();
        g_houses.clear();
        g_house_priority.clear();
        g_train_table.clear();
        g_train_details.clear();
        Session::g_player = Session::initial_player_data();
        Session::g_ini_path.clear();
    }
    QTableWidget *list(const char *name) { return expect_child<QTableWidget>(*m_window, name); }
    QLineEdit *box(const char *name) { return expect_child<QLineEdit>(*m_window, name); }

    Testing::TempHome m_home;
    std::unique_ptr<Session::MainWindow> m_window;
};

// The five trains cover the ways a row can be counted and shown. The second half refreshes again
// after changes, to see what is refilled and what is kept.
TEST_F(MainListsWindow, FillsCountersAndLists)
{
    Session::g_session = Session::SessionInfo();
    Session::g_session.qq = "30001";
    Session::g_session.uid = "4242";
    // Only house 12 is in the saved order, so it goes to the priority list and house 7 is left for
    // the combo box: one entry in each.
    Common::ini_write(m_home.iniPath(), "30001", "房屋优先级", "12☆");
    // Times are taken relative to the server's clock. Time can only move on from here, so the
    // train due exactly now stays waiting, and 1000 seconds keep the later one from arriving
    // during a slow run.
    const std::int64_t now = Common::UnixNow() + Common::g_server_time_offset.load();
    auto route = row(0, "路线车", "null", "null");
    route->fbuids = {4242};
    auto home = row(5001, "在家", std::to_string(now - 10), "null");
    home->kph = 90;
    auto soon = row(5002, "将到", std::to_string(now + 1000), "null");
    auto away = row(5003, "在外", std::to_string(now - 10), "0");
    auto due = row(5004, "刚到", std::to_string(now), "null");
    // Three of these wait: the route, whose "null" reads as 0, the train home for 10 seconds and
    // the one due now. The fourth has an arr_or of "0" and is not counted.
    g_train_table = {route, home, soon, away, due};
    Session::g_player.sl = "3";
    Session::g_player.platform_ids = {1, 2, 3, 4};
    Session::g_player.stranger = 3;

    RefreshMainLists();
    EXPECT_EQ(text(box("编辑框_建筑")), "2栋");
    EXPECT_EQ(text(box("编辑框_车站")), "3级");
    EXPECT_EQ(text(box("编辑框_乘客")), "4人");
    EXPECT_EQ(text(box("编辑框_火车")), "5列");
    EXPECT_EQ(text(box("编辑框_待发")), "3列");
    // The tag holds the bare number, without the unit that the box shows.
    EXPECT_EQ(Common::tag_text(box("编辑框_待发")), "3");
    EXPECT_EQ(g_house_count, 3);

    QTableWidget *houses = list("超级列表框_建筑");
    ASSERT_EQ(houses->rowCount(), 2);
    EXPECT_EQ(cell(houses, 1, 0), "房12");
    EXPECT_EQ(cell(houses, 1, 1), "12");
    EXPECT_EQ(cell(houses, 1, 3), Common::UnixToText(1700000000));

    QTableWidget *trains = list("超级列表框_火车");
    ASSERT_EQ(trains->rowCount(), 5);
    EXPECT_EQ(cell(trains, 1, 0), "在家");
    EXPECT_EQ(cell(trains, 1, 1), "90");
    EXPECT_EQ(cell(trains, 1, 3), Common::UnixToText(int(now - 10)));
    EXPECT_EQ(cell(trains, 3, 3), "-");
    EXPECT_EQ(trains->horizontalHeaderItem(4)->text().toStdString(), "倒计时");

    QTableWidget *details = list("超级列表框_详细列车1");
    ASSERT_EQ(details->rowCount(), 5);
    // The route's only fbuid is the session's own uid, 4242, hence "自己" and the name typed into
    // the window.
    EXPECT_EQ(cell(details, 0, 5), "自己");
    EXPECT_EQ(cell(details, 0, 7), "[镇长]");
    EXPECT_EQ(cell(details, 4, 0), "5004");
    EXPECT_EQ(cell(details, 4, 1), "5");

    // The house controls: the saved order the first time, the user's arrangement afterwards.
    auto *combo = expect_child<QComboBox>(*m_window, "组合框_房屋");
    auto *priority = expect_child<QListWidget>(*m_window, "列表框_房屋");
    ASSERT_EQ(priority->count(), 1);
    EXPECT_EQ(priority->item(0)->text().toStdString(), "房12Lv12");
    EXPECT_EQ(combo->count(), 1);
    // The list is emptied and the saved order changed together. If the second refresh read the ini
    // file again, house 7 would appear in the priority list; a count of 0 shows that the user's
    // arrangement stands.
    priority->clear();
    Common::ini_write(m_home.iniPath(), "30001", "房屋优先级", "7☆");
    RefreshMainLists();
    EXPECT_EQ(priority->count(), 0);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(houses->rowCount(), 2) << "refilled, not appended";
    EXPECT_EQ(trains->rowCount(), 5);

    // Route management off: the detail list is left alone.
    Common::set_tag_text(m_window.get(), "假");
    // One row is left, so the train list shrinks to 1 while the detail list still shows the old 5.
    g_train_table.resize(1);
    RefreshMainLists();
    EXPECT_EQ(trains->rowCount(), 1);
    EXPECT_EQ(details->rowCount(), 5);
}

// The caption shows stranger minus 1. The button is disabled at exactly 0 left, so stranger 0,
// which shows -1, leaves it enabled.
TEST_F(MainListsWindow, StrangerCaptionAndButton)
{
    struct Case
    {
        std::int32_t stranger;
        const char *caption;
        bool enabled;
    };
    const Case cases[] = {{3, "你还可以添加 : 2", true}, {1, "你还可以添加 : 0", false}, {0, "你还可以添加 : -1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stranger);
        Session::g_player.stranger = c.stranger;
        RefreshMainLists();
        EXPECT_EQ(expect_child<QLabel>(*m_window, "标签38")->text().toStdString(), c.caption);
        EXPECT_EQ(expect_child<QPushButton>(*m_window, "按钮29")->isEnabled(), c.enabled);
    }
    // Empty lists: counters of 0.
    g_houses.clear();
    RefreshMainLists();
    EXPECT_EQ(text(box("编辑框_建筑")), "0栋");
    EXPECT_EQ(text(box("编辑框_待发")), "0列");
}

// A refresh asked for from inside the upgrader must not be lost. Each pass offers both trains, so
// two passes make 4 calls, and the lists must still end with 2 rows, not 4.
TEST_F(MainListsWindow, RefreshDuringAnUpgradeStartsOver)
{
    g_train_table = {row(5001, "蒸汽机车", "null", "null"), row(5002, "蒸汽机车", "null", "null")};
    expect_child<QCheckBox>(*m_window, "选择框8")->setChecked(true);
    int calls = 0;
    set_train_upgrader([&](const std::string &, const std::string &, const std::string &, const std::string &,
                           std::int32_t, std::int32_t) {
        // A timer handler refreshing while the upgrade waits.
        if (++calls == 1)
            RefreshMainLists();
        // Reporting no upgrade keeps the refresh that follows a successful one out of the count.
        return false;
    });
    RefreshMainLists();
    EXPECT_EQ(calls, 4) << "the refresh under way ran once more";
    EXPECT_EQ(list("超级列表框_火车")->rowCount(), 2);
    EXPECT_EQ(list("超级列表框_详细列车1")->rowCount(), 2);
}

class MainListsUpgrade : public MainListsWindow
{
protected:
    void SetUp() override
    {
        // The base comes first, because the code below looks up controls in the window it creates.
        MainListsWindow::SetUp();
        Testing::enter_game_session(m_servers, m_home, "game_1", StandIn::demoPlayer());
        Session::g_player = Session::initial_player_data();
        Session::g_player.tok = "T0K3N";
        Session::g_player.routes.clear();
        Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
        auto *cars = expect_child<QComboBox>(*m_window, "组合框_列车");
        // Emptied first, so that index 1 is 和谐号, the target type, whatever the box held before.
        cars->clear();
        for (const char *name : {"蒸汽机车", "和谐号"})
            cars->addItem(QString::fromUtf8(name));
        cars->setCurrentIndex(1);
        expect_child<QCheckBox>(*m_window, "选择框8")->setChecked(true);
        Common::set_tag_text(m_window.get(), "假");
        // The table is built from the loaded trains, so the load has to come first. Both are done
        // here so that the first refresh of the test already finds rows.
        LoadTrains();
        RebuildTrainTable(0);
    }
    void TearDown() override
    {
        Session::g_car_defs = Session::CarDefTable{};
        MainListsWindow::TearDown();
    }
    StandIn::Servers m_servers;
};

TEST_F(MainListsUpgrade, UpgradesChainUntilNothingIsLeft)
{
    struct Case
    {
        bool includeFriends;
        std::vector<std::string> upgraded;
    };
    // The demo trains all run on friends' routes (sidx 1 to 3); 5003 is already the target type.
    const Case cases[] = {{false, {}}, {true, {"5001", "5002"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.includeFriends);
        expect_child<QCheckBox>(*m_window, "选择框16")->setChecked(c.includeFriends);
        std::vector<std::string> upgraded;
        set_train_upgrader([&](const std::string &oid, const std::string &ct, const std::string &, const std::string &,
                               std::int32_t, std::int32_t) {
            EXPECT_EQ(ct, "2");
            upgraded.push_back(oid);
            std::lock_guard lock(m_servers.worldMutex());
            for (auto &train : m_servers.world().players.byQq[Testing::kGameQq].trains) {
                if (train.oid == oid)
                    train.ctid = "103";
            }
            return true;
        });
        // Drops the request that LoadTrains made in SetUp. What remains is one reload for the two
        // upgrades together, and none when nothing was upgraded.
        m_servers.clearRequests();
        RefreshMainLists();
        EXPECT_EQ(upgraded, c.upgraded);
        EXPECT_EQ(m_servers.count("game_1", "/traindb/getTrainsData"), c.upgraded.empty() ? 0 : 1);
        ASSERT_EQ(list("超级列表框_火车")->rowCount(), 3);
        if (!c.upgraded.empty()) {
            EXPECT_EQ(cell(list("超级列表框_火车"), 0, 0), "和谐号");
        }
    }
}

} // namespace
