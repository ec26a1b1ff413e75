// Collection sets against the stand-in: the request, the four progress lists, the session's records,
// the atlas power values, the wanted groups for every combination of options that matters, a refresh
// without lists, and replies that are not what they should be.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "automation/collections.h"
#include "common/servers.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;
using Session::g_player;
using Session::g_session;

namespace {

const char *const kPath = "/traindb/hasCollect";

std::vector<std::string> lines(const QListWidget &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.item(i)->text().toStdString());
    return out;
}

// Counts of positions 1 to 9 of a set, as raw JSON ("" leaves the member out).
using Counts = std::array<std::string, 9>;

// The value is raw JSON, so all("0") gives nine numbers, while a quoted value would give nine
// strings, which the refresh counts as 0.
Counts all(const std::string &value)
{
    Counts c;
    c.fill(value);
    return c;
}

// Owns the widgets that the collection code writes to through raw pointers. They live exactly as
// long as one test, which is why SetUp registers them and TearDown has to take them back.
class Collections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_2", StandIn::demoPlayer());
        g_player = Session::initial_player_data();
        g_player.tok = "T0K3N";
        g_collection_text.clear();

        // Entry k of both arrays belongs to set k + 1. All four boxes start ticked, so a test that
        // never calls tick() sees the wanted groups of every open set.
        CollectionView view;
        for (int k = 0; k < 4; ++k) {
            view.lists[std::size_t(k)] = &m_lists[std::size_t(k)];
            view.checks[std::size_t(k)] = &m_checks[std::size_t(k)];
            m_checks[std::size_t(k)].setChecked(true);
        }
        view.refreshButton = &m_button;
        set_collection_view(view);
    }

    // The registered view points into this fixture. Without the reset, a later refresh would write
    // to widgets that have been destroyed.
    void TearDown() override { set_collection_view({}); }

    void edit(const std::function<void(StandIn::GamePlayer &)> &change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        change(m_servers.world().players.byQq["30001"]);
    }

    void setSet(int set, const std::string &has, const Counts &counts)
    {
        edit([&](StandIn::GamePlayer &p) {
            p.collection.has[set - 1] = has;
            // Positions count from 1 and the array from 0. For set 2, position 1, counts[0] goes
            // under the key "11".
            for (int pos = 1; pos <= 9; ++pos)
                p.collection.items[collection_items_key(set, pos)] = counts[std::size_t(pos - 1)];
        });
    }

    void tick(bool a, bool b, bool c, bool d)
    {
        m_checks[0].setChecked(a);
        m_checks[1].setChecked(b);
        m_checks[2].setChecked(c);
        m_checks[3].setChecked(d);
    }

    // Everything a refresh may change, to compare before and after.
    struct State
    {
        std::array<std::vector<std::string>, 4> lists;
        std::vector<Session::CollectionRecord> records;
        std::string wanted;
        std::int32_t maxPower;
        std::int64_t powerTime;
        std::int32_t resumePowerTime;
        // Written out by hand because the records are compared by group, count and target. The
        // sizes are compared first, so the loop never indexes past the end of the other vector.
        bool operator==(const State &o) const
        {
            if (records.size() != o.records.size())
                return false;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i].group != o.records[i].group || records[i].count != o.records[i].count
                    || records[i].target != o.records[i].target)
                    return false;
            }
            return lists == o.lists && wanted == o.wanted && maxPower == o.maxPower && powerTime == o.powerTime
                && resumePowerTime == o.resumePowerTime;
        }
    };
    // Copies the values instead of referring to them, so a snapshot taken before a refresh stays
    // as it was and can be edited into the expected result.
    State state() const
    {
        State s;
        for (int k = 0; k < 4; ++k)
            s.lists[std::size_t(k)] = lines(m_lists[std::size_t(k)]);
        s.records = g_session.collections;
        s.wanted = g_collection_text;
        s.maxPower = g_player.maxPower;
        s.powerTime = g_player.powerTime;
        s.resumePowerTime = g_player.resumePowerTime;
        return s;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    std::array<QListWidget, 4> m_lists;
    std::array<QCheckBox, 4> m_checks;
    QPushButton m_button;
};

TEST_F(Collections, ListsRecordsAndPowerValuesFromTheReply)
{
    // The counts mix values below, at and above the targets, and the empty last one leaves
    // position 9 out of the reply. That position shows as null/5 in the list but is stored as
    // count 0 in its record.
    setSet(1, "0", {"30", "30", "29", "30", "0", "1", "10", "5", ""});
    setSet(2, "3", {"31", "0", "0", "0", "0", "0", "0", "0", "0"});
    setSet(3, "1", all("50"));
    setSet(4, "0", {"54", "55", "56", "0", "24", "25", "0", "14", "15"});
    ASSERT_EQ(g_session.collections.size(), 18u) << "placeholders before the first refresh";

    CheckCollection(1);

    const auto sent = m_servers.requests("game_2", kPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The whole body is compared as text, so the order of the members counts as well as their
    // values.
    EXPECT_EQ(sent[0].body, R"({"fbtok":"4242|0","openkey":"KEY0","openid":"OID0","tok":"T0K3N"})");
    EXPECT_NE(sent[0].header("Referer"), "");

    // Twelve rows hold nine characters: an empty row opens each tier, at rows 0, 5 and 9, with
    // four, three and two characters after them. Position 5 is therefore row 6, and position 9 is
    // row 11.
    EXPECT_EQ(lines(m_lists[0]), (std::vector<std::string>{
        "", "经济型乘客：30/30", "标准型乘客：30/30", "豪华型乘客：29/30", "上流社会：30/30",
        "", "劳动模范：0/10", "疯狂购物者：1/10", "小丑：10/10",
        "", "驯兽师：5/5", "节日儿童：null/5"}));
    EXPECT_EQ(lines(m_lists[3]), (std::vector<std::string>{
        "", "小龙人：54/55", "阿凡提：55/55", "黑猫警长：56/55", "三毛：0/55",
        "", "海尔兄弟：24/25", "邋遢大王：25/25", "葫芦娃：0/25",
        "", "神笔马良：14/15", "孙悟空：15/15"}));
    // Sets 2 and 3 are only sampled below, so the row count is what shows that their lists were
    // filled completely.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m_lists[std::size_t(k)].count(), 12);
    EXPECT_EQ(lines(m_lists[2])[1], "老年人：50/50");
    EXPECT_EQ(lines(m_lists[2])[10], "春丽：50/10");
    EXPECT_EQ(lines(m_lists[1])[11], "马：0/5");

    ASSERT_EQ(g_session.collections.size(), 36u);
    // The records lie set after set, nine to each, so the index is (set - 1) * 9 + position - 1.
    // Index 25 is set 3, position 8: 2 * 9 + 7. Counts above the target are kept as sent, as 50 of
    // 10 there.
    const struct
    {
        int index;
        const char *group;
        int count, target;
    } records[] = {
        {0, ",3,,4,", 30, 30}, {2, ",27,,28,", 29, 30}, {4, ",80,", 0, 10}, {8, ",83,", 0, 5},
        {9, ",85,", 31, 30}, {17, ",90,", 0, 5}, {18, ",24,", 50, 50}, {25, ",95,", 50, 10},
        {27, ",103,", 54, 55}, {31, ",102,", 24, 25}, {35, ",110,", 15, 15},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(g_session.collections[std::size_t(r.index)].group, r.group);
        EXPECT_EQ(g_session.collections[std::size_t(r.index)].count, r.count);
        EXPECT_EQ(g_session.collections[std::size_t(r.index)].target, r.target);
    }

    EXPECT_EQ(g_player.maxPower, 40);
    EXPECT_EQ(g_player.powerTime, 1700000000);
    // The reply gives minutes and the player keeps seconds, so 300 here stands for 5 in the reply.
    EXPECT_EQ(g_player.resumePowerTime, 300);
    EXPECT_EQ(g_player.tok, "T0K3N");
    EXPECT_EQ(g_player.sync, 0) << "nothing else of the player changes";
}

TEST_F(Collections, WantedGroupsFollowTheOptionsTicked)
{
    // Only position 3 is short in the first tier (29 of 30). Position 5 is still wanted because
    // what it rests on is complete, while 6 and 7 have to wait for position 3.
    const Counts set1 = {"30", "30", "29", "30", "0", "0", "0", "0", "0"};
    const Counts done1 = {"30", "30", "30", "30", "10", "10", "10", "5", "5"};
    // The groups appear in the order of the positions, each id between its own commas. A search
    // for ",3," therefore does not match inside ",30,".
    const std::string set1Open = ",27,,28,,80,,81,,37,,35,,83,";
    // With has 0 and no counts, a set offers only its first tier. The longer set2All is what the
    // same set gives once its has is 1 and the pyramid no longer applies.
    const std::string set2Base = ",85,,87,,38,,44,";
    const std::string set2All = ",85,,87,,38,,44,,89,,91,,88,,86,,90,";
    const std::string set3All = ",24,,36,,84,,43,,97,,96,,94,,95,,93,";
    struct Case
    {
        const char *name;
        std::array<std::string, 4> has;
        std::array<Counts, 4> counts;
        std::array<bool, 4> ticked;
        std::string wanted;
    };
    const Counts zero = all("0");
    // Two rules meet in these cases. A set whose has is the number 0 follows the pyramid, where a
    // character is wanted only once those below it are complete; otherwise every character below
    // its target is wanted. A set after the first is open only when the has of the set before it
    // is a number of at least 1, whether or not that earlier set is ticked. In the set 4 case
    // position 9 has 14 of 15, yet is left out because position 6 stands at 24 of 25.
    const Case cases[] = {
        {"pyramid: only what rests on completed characters", {"0", "0", "0", "0"}, {set1, zero, zero, zero},
         {true, true, true, true}, ",27,,28,,80,"},
        {"set completed once: every character below target", {"1", "0", "0", "0"}, {set1, zero, zero, zero},
         {true, true, true, true}, set1Open + set2Base},
        {"set 2 ticked but set 1 never completed", {"0", "5", "0", "0"}, {done1, zero, zero, zero},
         {true, true, false, false}, ""},
        {"set 1 unticked, set 2 open", {"2", "0", "0", "0"}, {set1, zero, zero, zero},
         {false, true, false, false}, set2Base},
        {"previous box does not matter", {"1", "1", "0", "0"}, {set1, zero, zero, zero},
         {false, false, true, false}, ",24,,36,,84,,43,"},
        {"every set completed once", {"1", "1", "1", "1"}, {zero, zero, zero, zero},
         {true, true, true, true},
         ",3,,4,,30,,31,,27,,28,,5,,6,,80,,81,,37,,35,,83," + set2All + set3All
             + ",103,,104,,105,,108,,102,,107,,106,,109,,110,"},
        {"nothing ticked", {"1", "1", "1", "1"}, {zero, zero, zero, zero}, {false, false, false, false}, ""},
        {"count at target is not wanted, one below is", {"0", "0", "0", "0"},
         {Counts{"30", "30", "30", "30", "10", "10", "10", "4", "5"}, zero, zero, zero},
         {true, false, false, false}, ",35,"},
        {"tier C needs all five below it", {"0", "0", "0", "0"},
         {Counts{"30", "30", "30", "29", "10", "10", "0", "0", "0"}, zero, zero, zero},
         {true, false, false, false}, ",5,,6,,35,"},
        {"set 4 targets", {"1", "1", "1", "0"},
         {done1, Counts{"30", "30", "30", "30", "10", "10", "10", "5", "5"},
          Counts{"50", "50", "50", "50", "20", "20", "20", "10", "10"},
          Counts{"54", "55", "55", "55", "25", "24", "25", "15", "14"}},
         {true, true, true, true}, ",103,,107,"},
        {"has as a string: no pyramid, next set closed", {"\"1\"", "0", "0", "0"}, {set1, zero, zero, zero},
         {true, true, true, true}, set1Open},
        {"has missing: no pyramid, next set closed", {"", "0", "0", "0"}, {set1, zero, zero, zero},
         {true, true, true, true}, set1Open},
        {"has as a double opens the next set", {"1.0", "0", "0", "0"}, {done1, zero, zero, zero},
         {true, true, false, false}, set2Base},
        {"missing and string counts count as 0", {"0", "0", "0", "0"},
         {Counts{"", "\"30\"", "30", "30", "30", "30", "30", "30", "30"}, zero, zero, zero},
         {true, false, false, false}, ",3,,4,,30,,31,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 1; k <= 4; ++k)
            setSet(k, c.has[std::size_t(k - 1)], c.counts[std::size_t(k - 1)]);
        tick(c.ticked[0], c.ticked[1], c.ticked[2], c.ticked[3]);
        // A value no refresh would produce, so cases expecting an empty text prove that the text
        // was replaced and not merely left alone.
        g_collection_text = "stale";
        CheckCollection(1);
        EXPECT_EQ(g_collection_text, c.wanted);
        EXPECT_EQ(g_session.collections.size(), 36u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(m_lists[std::size_t(k)].count(), 12) << "lists are filled whatever is ticked";
    }
}

TEST_F(Collections, RefreshWithoutListsChangesOnlyThePowerValues)
{
    setSet(1, "0", {"30", "30", "29", "30", "0", "0", "0", "0", "0"});
    CheckCollection(1);
    State before = state();
    ASSERT_EQ(before.wanted, ",27,,28,,80,");

    // This change would reopen all of set 1 and open set 2 if the refresh touched the lists. The
    // power values change along with it, which shows that the reply did arrive.
    setSet(1, "1", all("0"));
    edit([](StandIn::GamePlayer &p) {
        p.collection.maxPower = "\"55\"";
        p.collection.powerTime = "1800000000";
        p.collection.resumePowerTime = "\"7\"";
    });
    CheckCollection(0);

    EXPECT_EQ(g_player.maxPower, 55);
    EXPECT_EQ(g_player.powerTime, 1800000000);
    // The text "7" is read as a number and turned from minutes into seconds: 7 * 60 = 420.
    EXPECT_EQ(g_player.resumePowerTime, 420);
    before.maxPower = 55;
    before.powerTime = 1800000000;
    before.resumePowerTime = 420;
    // The old snapshot with just the three power values replaced must match, so lists, records and
    // wanted text are all still those of the first refresh.
    EXPECT_TRUE(state() == before);
}

TEST_F(Collections, FailedRefreshesChangeNothing)
{
    // A successful refresh comes first, so the snapshot holds real lists and records that a failed
    // one could damage.
    setSet(1, "0", {"30", "30", "29", "30", "0", "0", "0", "0", "0"});
    CheckCollection(1);
    const State before = state();
    ASSERT_EQ(before.records.size(), 36u);

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
    };
    const auto raw = [this](std::string reply) {
        return [this, reply] { edit([&](StandIn::GamePlayer &p) { p.rawHasCollect = reply; }); };
    };
    // Many of the replies carry a maxPower of 99, so accepting one by mistake would show in the
    // snapshot. Only the integer 0 counts as a good res: neither "0" nor 0.0 is accepted.
    const Case cases[] = {
        {"empty reply", [this] { m_servers.inject("game_2", kPath, StandIn::Fault::Empty); }},
        {"garbage", [this] { m_servers.inject("game_2", kPath, StandIn::Fault::Garbage); }},
        {"truncated", raw(R"({"res":0,"maxPower":99,"col":{"1":{"has":1,)")},
        {"res not 0", raw(R"({"res":1,"maxPower":99,"powerTime":5,"resumePowerTime":9})")},
        {"res as a string", raw(R"({"res":"0","maxPower":99})")},
        {"res as a double", raw(R"({"res":0.0,"maxPower":99})")},
        {"no res", raw(R"({"maxPower":99})")},
        {"an array", raw(R"([{"res":0}])")},
        {"null", raw("null")},
        {"wrong tok", [this] { edit([](StandIn::GamePlayer &p) { p.tok = "OTHER"; }); }},
        {"lost session (no repair here)",
         [this] {
             std::lock_guard lock(m_servers.worldMutex());
             m_servers.world().accounts["30001"].sessionLost = true;
         }},
        {"server away", [this] { g_session.server_base = "http://127.0.0.1:1"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Both kinds of refresh must leave the state alone, the full one and the one limited to
        // the power values.
        CheckCollection(1);
        CheckCollection(0);
        EXPECT_TRUE(state() == before);
        // Restore the world for the next case.
        m_servers.clearFaults();
        edit([](StandIn::GamePlayer &p) {
            p.rawHasCollect.clear();
            p.tok = "T0K3N";
        });
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().accounts["30001"].sessionLost = false;
        }
        // The address has to be restored as well, otherwise every case after "server away" would
        // fail for the wrong reason.
        g_session.server_base = m_servers.base("game_2");
    }
    // A failed collection refresh leaves the session as it is: the keys are unchanged and no new
    // ones were asked for, even after the lost session.
    EXPECT_EQ(g_session.openid, "OID0");
    EXPECT_EQ(m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 0);
}

TEST_F(Collections, OddRepliesWithResZeroNeverCrash)
{
    struct Case
    {
        const char *name;
        std::string reply;
        std::int32_t maxPower;
        std::int64_t powerTime;
        std::int32_t resumePowerTime;
        std::string firstLine; // the list of set 1, line 2
        std::string wanted;
    };
    const std::string set1All = ",3,,4,,30,,31,,27,,28,,5,,6,,80,,81,,37,,35,,83,";
    // When has is missing or not a number, the whole of set 1 is wanted and set 2 stays closed.
    // With has 0 and unreadable items the pyramid applies, leaving the first tier. Fractions are
    // cut toward zero before the minutes are converted, so "2.5" gives 2 * 60 = 120, and values
    // too large for their type stop at its limits. Each invalid UTF-8 byte is shown as one
    // replacement character.
    const Case cases[] = {
        {"only res", R"({"res":0})", 0, 0, 0, "经济型乘客：null/30", set1All},
        {"col an array", R"({"res":0,"col":[1,2,3]})", 0, 0, 0, "经济型乘客：null/30", set1All},
        {"set a text", R"({"res":0,"col":{"1":"x","2":{"has":0}}})", 0, 0, 0, "经济型乘客：null/30", set1All},
        {"items an array", R"({"res":0,"col":{"1":{"has":0,"items":[30,30]}}})", 0, 0, 0, "经济型乘客：null/30",
         ",3,,4,,30,,31,,27,,28,,5,,6,"},
        {"objects as counts", R"({"res":0,"col":{"1":{"has":{},"items":{"1":{"a":[1]},"2":true}}}})", 0, 0, 0,
         "经济型乘客：{ \"a\": [ 1 ] }/30", set1All},
        {"power values as texts", R"({"res":0,"maxPower":"12","powerTime":"1700000000.9","resumePowerTime":"2.5"})",
         12, 1700000000, 120, "经济型乘客：null/30", set1All},
        {"negative and fractional", R"({"res":0,"maxPower":-3.7,"powerTime":-5.9,"resumePowerTime":-1})", -3, -5,
         -60, "经济型乘客：null/30", set1All},
        {"huge numbers", R"({"res":0,"maxPower":1e300,"powerTime":1e300,"resumePowerTime":99999999999})", INT_MAX,
         INT64_MAX, INT_MAX, "经济型乘客：null/30", set1All},
        {"huge negative numbers", R"({"res":0,"powerTime":-1e300,"resumePowerTime":-99999999999})", 0, INT64_MIN,
         INT_MIN, "经济型乘客：null/30", set1All},
        {"power values of other types", R"({"res":0,"maxPower":[5],"powerTime":{"a":1},"resumePowerTime":null})", 0,
         0, 0, "经济型乘客：null/30", set1All},
        {"invalid UTF-8 in a count", "{\"res\":0,\"col\":{\"1\":{\"has\":1,\"items\":{\"1\":\"\xff\xfe\"}}}}", 0, 0, 0,
         "经济型乘客：\"\xEF\xBF\xBD\xEF\xBF\xBD\"/30", set1All + ",85,,87,,38,,44,,89,,91,,88,,86,,90,"},
    };
    tick(true, true, true, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edit([&](StandIn::GamePlayer &p) { p.rawHasCollect = c.reply; });
        CheckCollection(1);
        EXPECT_EQ(g_player.maxPower, c.maxPower);
        EXPECT_EQ(g_player.powerTime, c.powerTime);
        EXPECT_EQ(g_player.resumePowerTime, c.resumePowerTime);
        // An ASSERT, because the next line takes row 1 without a check for null.
        ASSERT_EQ(m_lists[0].count(), 12);
        EXPECT_EQ(m_lists[0].item(1)->text().toStdString(), c.firstLine);
        EXPECT_EQ(g_collection_text, c.wanted);
        EXPECT_EQ(g_session.collections.size(), 36u);
    }

    // A reply of a few megabytes of counts.
    std::string big = R"({"res":0,"col":{"1":{"has":1,"items":{"1":")" + std::string(4 << 20, '9') + R"("}}}})";
    edit([&](StandIn::GamePlayer &p) { p.rawHasCollect = big; });
    CheckCollection(1);
    EXPECT_EQ(g_session.collections[0].count, 0) << "a count sent as a string is not a number";
    // Besides the 4194304 digits, the row holds six characters of name and colon, two quotation
    // marks and "/30", which makes 11.
    EXPECT_EQ(m_lists[0].item(1)->text().size(), qsizetype(4 << 20) + 11);
}

TEST_F(Collections, ButtonIsDisabledWhileItsRefreshRuns)
{
    // The reply takes 300 ms and the timer looks after 100 ms, in the middle of the wait. It can
    // fire only because the refresh keeps the event loop running until the reply is in.
    m_servers.inject("game_2", kPath, StandIn::Fault::Delay, 1, std::chrono::milliseconds(300));
    bool disabledDuringWait = false;
    QTimer::singleShot(100, [&] { disabledDuringWait = !m_button.isEnabled(); });
    OnRefreshCollectionClick();
    EXPECT_TRUE(disabledDuringWait);
    EXPECT_TRUE(m_button.isEnabled());
    EXPECT_EQ(m_lists[0].count(), 12);
}

TEST(CollectionTable, KeysTiersAndGroups)
{
    // The key is (set - 1) * 10 + position, so set 4, position 9 gives 39. The keys 10, 20 and 30
    // fall between the sets and belong to no position.
    EXPECT_EQ(collection_items_key(1, 1), "1");
    EXPECT_EQ(collection_items_key(2, 1), "11");
    EXPECT_EQ(collection_items_key(4, 9), "39");
    // Every cargo id belongs to exactly one character.
    std::map<std::string, int> seen;
    for (const CollectionSet &set : kCollectionSets) {
        for (const CollectionCharacter &c : set.characters) {
            std::string group(c.group);
            // These checks come before the substr below, which cuts off the outer commas: ",3,,4,"
            // becomes "3,,4" and splits into 3 and 4.
            ASSERT_GE(group.size(), 3u);
            ASSERT_EQ(group.front(), ',');
            ASSERT_EQ(group.back(), ',');
            for (const std::string &id : Common::text_split(group.substr(1, group.size() - 2), ",,"))
                EXPECT_EQ(++seen[id], 1) << id;
        }
    }
    // Set 1 has 13 ids, because its first four characters take two each, and the other three sets
    // have 9 each: 13 + 27 = 40.
    EXPECT_EQ(seen.size(), 40u);
}

} // namespace
