// The friends list: what a reply's rows become, the cell texts of the friends list view, the search in
// the check list, and the load and fill against the stand-in (a large list with the window kept alive,
// replies the server should not send, and a reload while a fill runs).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "automation/friends.h"
#include "common/delay.h"
#include "common/ui/log.h"
#include "common/ui/listview.h"
#include "common/ui/tag.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/faultwindow.h"
#include "support/automation.h"
#include "support/gamesession.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"

using namespace Automation;
using Session::FriendInfo;

namespace {

// Builds a record without going through the reply parser. Values are kept as text, and the text
// "null" stands for a missing value, just as the parser leaves it, so cell tests can set odd
// inputs such as exp "abc" or is_vip "1" directly.
FriendInfo friendWith(const std::string &uid, const std::string &name, const std::string &exp = "0",
    const std::string &vip = "false", const std::string &vipLevel = "null", const std::string &firstName = "名")
{
    FriendInfo f;
    f.uid = uid;
    f.qzonename = name;
    f.exp = exp;
    f.cash = "0";
    f.first_name = firstName;
    f.pic_square = "null";
    f.is_vip = vip;
    f.is_year_vip = "false";
    f.vip_level = vipLevel;
    return f;
}

// Keeps the order of the list, so comparing the result with an expected vector checks the order of
// the rows as well as their number.
std::vector<std::string> names(const std::vector<FriendInfo> &friends)
{
    std::vector<std::string> out;
    for (const FriendInfo &f : friends)
        out.push_back(f.qzonename);
    return out;
}

// The friends controls of the main window, as real widgets.
class FriendsWidgets
{
public:
    // The body runs after the members declared below have been constructed, so the pointers handed
    // over already refer to live widgets.
    FriendsWidgets() { set_friends_view({&list, &search, &find, &count, &refresh}); }
    // Takes the pointers back before the widgets are destroyed; without this, the friends code
    // would keep addresses of dead widgets for the next test.
    ~FriendsWidgets() { set_friends_view({}); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.item(i)->text().toStdString());
        return out;
    }

    QListWidget list;
    QLineEdit search;
    QPushButton find;
    QLabel count;
    QPushButton refresh;
};

} // namespace

// What a confirmed reply's rows become, and the replies that leave the list as it was.
TEST(FriendsReply, RowsAndFailures)
{
    struct Case
    {
        const char *name;
        std::string reply;
        int count;
        // The return value alone can't tell an empty list from a failed reply, since both give 0.
        // The list shows the difference: a confirmed reply without rows empties it, a failed one
        // leaves "old" in place.
        std::vector<std::string> names; // of the list afterwards; {"old"} when it was left alone
    };
    const std::string row3 = R"({"uid":1,"qzonename":"a"},{"uid":2,"qzonename":"b"},{"uid":3,"qzonename":"c"})";
    // What decides is "res": 0 or "0" confirms the reply, while 1, null or a missing member fails
    // it even when three good rows follow. Once confirmed, a missing dataset or rows of the wrong
    // type count as no friends. Array elements that are no objects still become friends, with
    // "null" as their name. Rows given as an object follow the order of the text, so z, a, m is
    // not sorted to a, m, z.
    const Case cases[] = {
        {"rows as an array", R"({"res":0,"dataset":{"rows":[)" + row3 + "]}}", 3, {"a", "b", "c"}},
        {"rows as an object, member order",
            R"({"res":0,"dataset":{"rows":{"z":{"qzonename":"z1"},"a":{"qzonename":"a1"},"m":{"qzonename":"m1"}}}})", 3,
            {"z1", "a1", "m1"}},
        {"empty array", R"({"res":0,"dataset":{"rows":[]}})", 0, {}},
        {"empty object", R"({"res":0,"dataset":{"rows":{}}})", 0, {}},
        {"no dataset", R"({"res":0})", 0, {}},
        {"no rows", R"({"res":0,"dataset":{"total":3}})", 0, {}},
        {"rows a number", R"({"res":0,"dataset":{"rows":7}})", 0, {}},
        {"rows that are no objects", R"({"res":0,"dataset":{"rows":[1,"x",null]}})", 3, {"null", "null", "null"}},
        {"res as text", R"({"res":"0","dataset":{"rows":[{"qzonename":"t"}]}})", 1, {"t"}},
        {"res not 0", R"({"res":1,"dataset":{"rows":[)" + row3 + "]}}", 0, {"old"}},
        {"res missing", R"({"dataset":{"rows":[)" + row3 + "]}}", 0, {"old"}},
        {"res null", R"({"res":null,"dataset":{"rows":[]}})", 0, {"old"}},
        {"not JSON", "<html>502</html>", 0, {"old"}},
        {"truncated", R"({"res":0,"dataset":{"rows":[{"uid":1,"qzonename":"a"},{"uid":)", 0, {"old"}},
        {"empty", "", 0, {"old"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one known friend, so a confirmed reply must replace the list and not append
        // to it, and an untouched list can be recognised.
        std::vector<FriendInfo> friends = {friendWith("9", "old")};
        EXPECT_EQ(read_friends_reply(c.reply, friends), c.count);
        EXPECT_EQ(names(friends), c.names);
    }
}

TEST(FriendsReply, FieldsOfOneRow)
{
    struct Case
    {
        const char *name;
        std::string row;
        std::string uid, qzonename, isVip, vipLevel;
        // The uid as a 32-bit number, as it is later stored with the item in the check list.
        int itemValue;
    };
    // A uid comes out as text whether it was quoted or not, and true, 3 and null become the texts
    // "true", "3" and "null". A name that is missing, null or the text "null" is replaced by
    // first_name, and stays "null" if that is absent too. The item value is limited to 32 bits:
    // 99999999999 gives 2147483647, and "abc" gives 0, while the uid text keeps what was sent.
    const Case cases[] = {
        {"numeric uid", R"({"uid":12345,"qzonename":"甲","is_vip":true,"vip_level":3})", "12345", "甲", "true", "3",
            12345},
        {"quoted uid", R"({"uid":"12345","qzonename":"甲","is_vip":false,"vip_level":null})", "12345", "甲", "false",
            "null", 12345},
        {"name null", R"({"uid":"1","qzonename":null,"first_name":"乙"})", "1", "乙", "null", "null", 1},
        {"name missing", R"({"uid":"1","first_name":"乙"})", "1", "乙", "null", "null", 1},
        {"name the text null", R"({"uid":"1","qzonename":"null","first_name":"乙"})", "1", "乙", "null", "null", 1},
        {"neither name", R"({"uid":"1"})", "1", "null", "null", "null", 1},
        {"escapes decoded", R"({"uid":"1","qzonename":"a\"b\\c\/d"})", "1", R"(a"b\c/d)", "null", "null", 1},
        {"uid beyond 32 bits", R"({"uid":"99999999999"})", "99999999999", "null", "null", "null", 2147483647},
        {"uid not a number", R"({"uid":"abc"})", "abc", "null", "null", "null", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FriendInfo> friends;
        // The assertion ends the test unless there is exactly one row, which makes the access to
        // friends[0] below valid.
        ASSERT_EQ(read_friends_reply(R"({"res":0,"dataset":{"rows":[)" + c.row + "]}}", friends), 1);
        const FriendInfo &f = friends[0];
        EXPECT_EQ(f.uid, c.uid);
        EXPECT_EQ(f.qzonename, c.qzonename);
        EXPECT_EQ(f.is_vip, c.isVip);
        EXPECT_EQ(f.vip_level, c.vipLevel);
        EXPECT_EQ(friend_item_value(f), c.itemValue);
    }
}

// The cells as the friends list view shows them, through a real list.
class FriendCells : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The level column is worked out from exp with this table, so it has to be loaded before
        // any cell text is asked for.
        Session::g_levels = Session::read_levels(StandIn::levelsFile(), false);
        m_view.Create(&m_parent, 0, 0, 400, 300);
        m_view.SetFillHandler(Session::FriendListCellTextEntry);
    }
    void TearDown() override
    {
        // The cell handler reads these globals, not a copy in the view, so they are emptied to
        // keep one test's friends and levels out of the next.
        Session::g_friends.clear();
        Session::g_levels.clear();
    }
    // Declared before the view helper and so destroyed after it; the parent widget outlives the
    // helper that was created on it.
    QWidget m_parent;
    Common::ListViewHelper m_view;
};

TEST_F(FriendCells, TextOfEveryColumn)
{
    // Index -1 appends, so the columns end up as 0 to 5: row number, name, level, exp, VIP mark
    // and VIP level.
    for (int c = 0; c < 6; ++c)
        m_view.InsertColumn(-1, "c" + std::to_string(c));
    // Each row aims at a different rule: plain values, a "null" name that falls back to
    // first_name, an exp beyond the table together with "TRUE" in capitals, and an exp that is no
    // number together with "1" as the VIP flag.
    Session::g_friends = {
        friendWith("11", "甲", "150", "true", "3"),
        friendWith("12", "null", "0", "false", "null", "乙名"),
        friendWith("13", "丙", "99999999", "TRUE", "0"),
        friendWith("14", "丁", "abc", "1", "null"),
    };
    // The view holds no texts of its own here: it is told the number of rows and fetches each cell
    // through the handler from g_friends, so the count has to match that list.
    m_view.SetItemCount(4);
    struct Case
    {
        int row;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {0, {"1", "甲", "2", "150", "√", "3"}},
        {1, {"2", "乙名", "1", "0", "×", "-"}}, // name and VIP level "null"
        {2, {"3", "丙", "61", "99999999", "×", "0"}}, // only "true" is a VIP
        {3, {"4", "丁", "1", "abc", "×", "-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(m_view.GetItemText(c.row, column), c.cells[static_cast<std::size_t>(column)]) << column;
    }
}

TEST_F(FriendCells, RequestsOutsideTheList)
{
    // One friend, so row 0 is the sole valid row, and a name of 3000 bytes, far longer than a
    // cell's buffer.
    Session::g_friends = {friendWith("11", std::string(3000, 'x'))};
    struct Case
    {
        int row, column;
        std::size_t length;
    };
    // A stale paint may ask for a row that a reload has taken away; the text never overruns the buffer.
    const Case cases[] = {{1, 0, 0}, {-1, 1, 0}, {0, 6, 0}, {0, -1, 0}, {0, 1, 1023}};
    // Row 1, row -1, column 6 and column -1 lie just outside one friend and six columns and must
    // give an empty text. The valid name cell is cut to 1023 bytes, which leaves room for the
    // terminating zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        Common::CellRequest request {c.row, c.column, -1, 7};
        // The buffer is eight bytes longer than a cell may use and is filled with a marker; the
        // next line zeroes the usable part. The first marker byte must survive, which shows that a
        // write one past the end did not happen.
        std::vector<char> buffer(Common::kCellTextSize + 8, '\x5a');
        std::fill_n(buffer.begin(), Common::kCellTextSize, '\0');
        Session::FriendListCellTextEntry(&request, buffer.data(), 0);
        EXPECT_EQ(std::string(buffer.data()).size(), c.length);
        EXPECT_EQ(buffer[Common::kCellTextSize], '\x5a');
        // The request must come back as it was sent, also for a cell that was filled: the handler
        // delivers its answer through the buffer alone.
        EXPECT_EQ(request.row, c.row);
        EXPECT_EQ(request.image, -1);
        EXPECT_EQ(request.itemData, 7);
    }
    // A cut never leaves half a character behind.
    std::string name = "x";
    // One byte plus 367 characters of three bytes makes 1102 bytes. The leading "x" shifts the
    // characters so that the limit of 1023 falls inside one: 1 + 340 * 3 = 1021 is the last whole
    // character that fits, and a 341st would need 1024.
    while (name.size() < 1100)
        name += "好";
    Session::g_friends = {friendWith("11", name)};
    Common::CellRequest request {0, 1, -1, 0};
    char buffer[Common::kCellTextSize] = {};
    Session::FriendListCellText(&request, buffer);
    EXPECT_EQ(std::string(buffer).size(), 1021u);
}

// Drives the search through its click handler. The position for the next search is kept as text in
// the find button's tag, so the tests can set it beforehand and read it back.
class FindFriend : public ::testing::Test
{
protected:
    void fill(const std::vector<std::string> &texts)
    {
        m_widgets.list.clear();
        for (const std::string &text : texts)
            m_widgets.list.addItem(QString::fromStdString(text));
    }
    // Returns the selected row, -1 for none, together with the tag that tells the next click where
    // to start.
    std::pair<int, std::string> click()
    {
        OnFindFriendClick();
        return {m_widgets.list.currentRow(), Common::tag_text(&m_widgets.find)};
    }
    FriendsWidgets m_widgets;
};

TEST_F(FindFriend, NextMatchAndWrapAround)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> items;
        std::string search;
        std::string tag; // before the first click
        std::vector<std::pair<int, std::string>> clicks; // selection and tag after each click
    };
    // The tag holds the row after the last match, or "0" once the match was the last row or
    // nothing was found. With "ab", "abc", "b" and the search "b", the clicks select 0, 1, 2 and
    // leave "1", "2", "0", so the fourth starts over. A search that runs off the end does not wrap
    // within the same click: tag "9" finds nothing and resets to "0", and the next click finds row
    // 0. Empty, negative or non-numeric tags start at the top.
    const Case cases[] = {
        {"each match in turn", {"ab", "abc", "b"}, "b", "", {{0, "1"}, {1, "2"}, {2, "0"}, {0, "1"}}},
        {"skips non-matches", {"甲乙", "丙", "乙丁"}, "乙", "", {{0, "1"}, {2, "0"}, {0, "1"}}},
        {"case-sensitive", {"Ab", "ab"}, "ab", "", {{1, "0"}, {1, "0"}}},
        {"no match leaves the selection", {"a", "b"}, "z", "", {{-1, "0"}, {-1, "0"}}},
        {"empty text takes the next item", {"a", "b"}, "", "", {{0, "1"}, {1, "0"}}},
        {"tag past the end", {"a", "a"}, "a", "9", {{-1, "0"}, {0, "1"}}},
        {"tag negative", {"a", "b"}, "b", "-3", {{1, "0"}}},
        {"tag not a number", {"a", "b"}, "a", "x", {{0, "1"}}},
        {"empty list", {}, "a", "", {{-1, "0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.items);
        // Clears the selection so that a click without a match shows up as -1 and not as a row
        // left by other steps.
        m_widgets.list.setCurrentRow(-1);
        m_widgets.search.setText(QString::fromStdString(c.search));
        Common::set_tag_text(&m_widgets.find, c.tag);
        // The clicks of a case share the tag and the selection, so their order matters: each one
        // continues from the state the one before left.
        for (const auto &expected : c.clicks)
            EXPECT_EQ(click(), expected);
    }
}

// Loads and fills against the stand-in.
class FriendsLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Friend i gets uid 100000 + i and the name "好友" followed by i, so row r must show number
        // r + 1. The tests below compute their expected names and uids from this.
        StandIn::GamePlayer player = StandIn::demoPlayer();
        for (int i = 1; i <= 1000; ++i)
            player.friends.push_back(StandIn::friendRow(100000 + i, "好友" + std::to_string(i)));
        // The player is complete before the session is entered with it; later changes go through
        // edit(), which alters the server's copy.
        Testing::enter_game_session(m_servers, m_home, "game_1", player);
        Session::g_friends.clear();
        // A new helper replaces the global one, so no window, handler or columns of an earlier
        // test remain before Create binds it to this page.
        Session::g_friend_list_view = Common::ListViewHelper();
        Session::g_friend_list_view.Create(&m_page, 0, 0, 400, 300);
        Session::g_friend_list_view.SetFillHandler(Session::FriendListCellTextEntry);
        for (const char *title : {"序号", "名称", "等级", "经验", "Vip", "Vip等级"})
            Session::g_friend_list_view.InsertColumn(-1, title);
    }
    void TearDown() override
    {
        // The global helper must let go of the list before m_page is destroyed along with the
        // fixture, because the global lives on after this test.
        Session::g_friend_list_view = Common::ListViewHelper();
        Session::g_friends.clear();
    }
    void edit(const std::function<void(StandIn::GamePlayer &)> &change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        change(m_servers.world().players.byQq[Testing::kGameQq]);
    }
    std::vector<std::string> bodies()
    {
        // Collects the bodies of the friends requests that a handler has processed. Requests
        // answered by an injected fault are missing here, though count() includes them.
        std::lock_guard lock(m_servers.worldMutex());
        std::vector<std::string> out;
        for (const auto &[path, body] : m_servers.world().players.bodies)
            if (path == "/traindb/FriendsHaveInstalledList")
                out.push_back(body);
        return out;
    }
    std::string countText() const { return m_widgets.count.text().toStdString(); }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QWidget m_page;
    FriendsWidgets m_widgets;
};

TEST_F(FriendsLoad, ThousandFriendsWithoutFreezing)
{
    // A slow server: the window must keep ticking through the wait as well as through the fill. The
    // answer comes later than a window may freeze, so a wait that blocks the window shows. How fast the
    // load and the fill are is bench_friends' to tell; the gaps go into the test report.
    m_servers.inject("game_1", "/traindb/FriendsHaveInstalledList", StandIn::Fault::Delay, 1,
        std::chrono::milliseconds(Testing::kFreezeMs + 1000));
    // A leftover item, so that the empty check list expected after the load proves it was cleared.
    m_widgets.list.addItem(QStringLiteral("left from before"));
    {
        // The heartbeat gets a scope of its own, so the gap measured for the load does not mix
        // with the one for the fill.
        Testing::Heartbeat heartbeat;
        RefreshFriends();
        EXPECT_LT(heartbeat.longestGapMs(), Testing::kFreezeMs);
        RecordProperty("load_longest_gap_ms", int(heartbeat.longestGapMs()));
    }
    ASSERT_EQ(Session::g_friends.size(), 1000u);
    EXPECT_EQ(countText(), "好友数量:1000");
    EXPECT_EQ(Session::g_friend_list_view.GetItemCount(), 1000);
    EXPECT_EQ(m_widgets.list.count(), 0) << "a load empties the check list";
    // One request for all 1000 friends, starting at offset 0: the list is neither fetched in pages
    // nor asked for twice, in spite of the slow answer.
    EXPECT_EQ(bodies(),
        std::vector<std::string> {R"({"fbtok":"4242|0","openkey":"KEY0","openid":"OID0","offset":0,"count":1000})"});

    {
        Testing::Heartbeat heartbeat;
        FillFriendsListAsync();
        EXPECT_LT(heartbeat.longestGapMs(), Testing::kFreezeMs);
        RecordProperty("fill_longest_gap_ms", int(heartbeat.longestGapMs()));
    }
    // Checked with an assertion because the loop below dereferences item(999), which would be null
    // in a shorter list.
    ASSERT_EQ(m_widgets.list.count(), 1000);
    // First, middle and last row. Row 499, for example, must be "好友500" with uid 100500 in its
    // user data, unchecked but checkable.
    for (int i : {0, 499, 999}) {
        SCOPED_TRACE(i);
        const QListWidgetItem *item = m_widgets.list.item(i);
        EXPECT_EQ(item->text().toStdString(), "好友" + std::to_string(i + 1));
        EXPECT_EQ(item->data(Qt::UserRole).toInt(), 100001 + i);
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
    EXPECT_EQ(Session::g_friend_list_view.GetItemText(999, 0), "1000");
    EXPECT_EQ(Session::g_friend_list_view.GetItemText(999, 1), "好友1000");

    // The search matches parts of names, so among 1000 friends "好友100" fits just "好友100" in row 99
    // and "好友1000" in row 999.
    m_widgets.search.setText(QStringLiteral("好友100"));
    OnFindFriendClick();
    EXPECT_EQ(m_widgets.list.currentRow(), 99);
    OnFindFriendClick();
    EXPECT_EQ(m_widgets.list.currentRow(), 999);
}

// Replies that are refused, garbled or odd: each is asked again or read without harm.
TEST_F(FriendsLoad, BadReplies)
{
    // Refused replies are asked again after the session check has repaired the session.
    for (StandIn::Fault fault : {StandIn::Fault::Garbage, StandIn::Fault::Empty}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // Taken as a difference because the recorded bodies pile up over the loop, while
        // clearRequests() resets the counts behind count().
        const std::size_t before = bodies().size();
        m_servers.clearRequests();
        m_servers.inject("game_1", "/traindb/FriendsHaveInstalledList", fault, 2);
        RefreshFriends();
        EXPECT_EQ(Session::g_friends.size(), 1000u);
        EXPECT_EQ(countText(), "好友数量:1000");
        EXPECT_EQ(bodies().size(), before + 1) << "the two refused requests reach no handler";
        EXPECT_EQ(m_servers.count("game_1", "/traindb/FriendsHaveInstalledList"), 3);
    }

    // A reply cut short is asked again too, without a repair, and the shown list stays until the whole
    // one comes.
    std::vector<std::string> all;
    // Shortens the server's list to 10 while 1000 are shown, so the outcome tells the newly loaded
    // list from the one that was kept. The full list is saved to be put back afterwards.
    edit([&](StandIn::GamePlayer &p) {
        all = p.friends;
        p.friends.resize(10);
    });
    m_servers.clearRequests();
    m_servers.inject("game_1", "/traindb/FriendsHaveInstalledList", StandIn::Fault::Truncated, 2);
    RefreshFriends();
    EXPECT_EQ(Session::g_friends.size(), 10u);
    EXPECT_EQ(countText(), "好友数量:10");
    EXPECT_EQ(Session::g_friend_list_view.GetItemCount(), 10);
    EXPECT_EQ(m_servers.count("game_1", "/traindb/FriendsHaveInstalledList"), 3);
    EXPECT_EQ(m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 0);
    edit([&](StandIn::GamePlayer &p) { p.friends = all; });
    RefreshFriends();

    struct Case
    {
        const char *name;
        std::string raw;
        std::string count;
        std::size_t friendsAfter;
    };
    // 20000 rows with names of 100 characters, so the names alone come to 2,000,000 bytes.
    std::string huge = R"({"res":0,"dataset":{"rows":[)";
    for (int i = 0; i < 20000; ++i)
        huge += (i ? "," : "") + StandIn::friendRow(i, std::string(100, 'n'));
    huge += "]}}";
    // Wrong types still count as rows: the members a, b and c give three friends. The zero byte
    // case passes its length of 48 explicitly, 40 bytes of JSON, the zero and 7 more, because a
    // plain literal would end at the zero; the JSON before it is read as one friend.
    const Case cases[] = {
        {"wrong types", R"({"res":0,"dataset":{"rows":{"a":5,"b":[1,2],"c":{"uid":{"x":1},"qzonename":[1]}}}})",
            "好友数量:3", 3},
        {"rows missing", R"({"res":0,"dataset":[]})", "好友数量:0", 0},
        {"zero byte inside", std::string("{\"res\":0,\"dataset\":{\"rows\":[{\"uid\":1}]}}\0garbage", 48), "好友数量:1",
            1},
        {"huge", huge, "好友数量:20000", 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edit([&](StandIn::GamePlayer &p) { p.rawFriendsList = c.raw; });
        RefreshFriends();
        EXPECT_EQ(countText(), c.count);
        EXPECT_EQ(Session::g_friends.size(), c.friendsAfter);
        const int shown = Session::g_friend_list_view.GetItemCount();
        // The texts are not compared. Fetching them runs the cell code over whatever the odd rows
        // left in the records, and the limit of three rows keeps the huge list quick.
        for (int row = 0; row < std::min(shown, 3); ++row)
            for (int column = 0; column < 6; ++column)
                Session::g_friend_list_view.GetItemText(row, column);
        // Restore a full list for the next row of the table.
        edit([](StandIn::GamePlayer &p) { p.rawFriendsList.clear(); });
        RefreshFriends();
    }
}

// A game server that answers empty for a long while is asked a few times a second at most; once it
// mends, the list loads.
TEST_F(FriendsLoad, LongFaultIsPaced)
{
    Testing::FaultWindow window(
        m_servers, "game_1", "/traindb/FriendsHaveInstalledList", StandIn::Fault::Empty, std::chrono::seconds(4));
    RefreshFriends();
    // The load must have outlasted the four seconds of the fault; otherwise the request numbers
    // below would say nothing about pacing.
    ASSERT_TRUE(window.ended());
    // A lower and an upper bound together: at least 4 requests rules out a load that gave up or
    // slept through the fault, and fewer than 5 a second rules out a tight loop.
    EXPECT_GE(window.requests(), 4) << "it kept asking";
    EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
    EXPECT_EQ(Session::g_friends.size(), 1000u);
    EXPECT_EQ(countText(), "好友数量:1000");
}

// A server that refuses the list whatever the session: the first refusal repairs the session, the one
// after it ends the load with a log line and the shown friends as they were; the next refresh asks again.
TEST_F(FriendsLoad, RefusalAfterARepairEndsTheLoad)
{
    QListWidget log;
    Common::set_log_list(&log);
    // A good load first, so there are 1000 shown friends that the refusals could wrongly wipe out.
    RefreshFriends();
    ASSERT_EQ(Session::g_friends.size(), 1000u);
    edit([](StandIn::GamePlayer &p) { p.rawFriendsList = R"({"res":-2,"msg":"参数错误"})"; });
    m_servers.clearRequests();
    const auto asked = [this] { return m_servers.count("game_1", "/traindb/FriendsHaveInstalledList"); };
    const auto repairs
        = [this] { return m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"); };
    // Twenty is well above the two requests expected, so reaching it means that the load did not
    // stop by itself.
    const Testing::AskLimit limit(m_servers, "game_1", "/traindb/FriendsHaveInstalledList", 20);
    RefreshFriends();
    EXPECT_FALSE(limit.reached()) << "still asking after " << asked() << " refusals";
    // The first refusal leads to the one repair and the second request, whose refusal ends the
    // load.
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(repairs(), 1);
    // Exactly one message, which also shows that the good load before it logged nothing.
    EXPECT_EQ(Testing::log_messages(log), std::vector<std::string> {std::string(kFriendsRefusedLog)});
    EXPECT_EQ(Session::g_friends.size(), 1000u);
    EXPECT_EQ(countText(), "好友数量:1000");
    EXPECT_EQ(Session::g_friend_list_view.GetItemCount(), 1000);

    RefreshFriends();
    EXPECT_EQ(asked(), 4) << "the next refresh asks again";
    edit([](StandIn::GamePlayer &p) { p.rawFriendsList.clear(); });
    RefreshFriends();
    // The refused refreshes cost two requests and one repair each, and the good one a single
    // request: 2 + 2 + 1 = 5 requests, two repairs and two log lines.
    EXPECT_EQ(asked(), 5);
    EXPECT_EQ(repairs(), 2);
    EXPECT_EQ(log.count(), 2);
    // The log list is a local widget, so the logger must drop its pointer before the test returns.
    Common::set_log_list(nullptr);
}

// A reload while the start-up fill runs ends the fill: the check list stays empty, as after any reload.
TEST_F(FriendsLoad, ReloadDuringFill)
{
    RefreshFriends();
    ASSERT_EQ(Session::g_friends.size(), 1000u);
    // The server now has 10 friends while 1000 are loaded, so the sizes below show that the
    // reload's result won.
    edit([](StandIn::GamePlayer &p) { p.friends.resize(10); });
    bool reloaded = false;
    // A zero timer fires once events are processed, and the next thing to process them is the
    // fill. The reload therefore runs nested inside it, and the flag is set after the click
    // handler has returned.
    QTimer::singleShot(0, [&] {
        OnRefreshFriendsClick();
        reloaded = true;
    });
    FillFriendsListAsync();
    ASSERT_TRUE(reloaded);
    // Another 0.1 s, so that a fill step still outstanding would have time to put rows of the old
    // list into the check list.
    Common::DelayMicroseconds(100000);
    EXPECT_EQ(Session::g_friends.size(), 10u);
    EXPECT_EQ(countText(), "好友数量:10");
    EXPECT_EQ(m_widgets.list.count(), 0);
    EXPECT_TRUE(m_widgets.refresh.isEnabled());

    // The next start-up fill shows the new list.
    FillFriendsListAsync();
    // Ending the first fill must not block later ones: this one runs to its end and adds the 10
    // reloaded friends.
    EXPECT_EQ(m_widgets.list.count(), 10);
}
