// The train details: the names put into the serialised details, the records of a batch, the merge
// into the table rows, player names, the two detail lists, and the batch load against the stand-in
// (bodies, skipped batches, the route-management switch, bad replies).

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QWidget>

#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/faultwindow.h"
#include "support/automation.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

// The two names are set apart because they are used differently: the pass over the details puts in
// qzonename alone, while PlayerName also gives first_name.
Session::FriendInfo friendOf(const std::string &uid, const std::string &qzonename, const std::string &firstName)
{
    Session::FriendInfo f;
    f.uid = uid;
    f.qzonename = qzonename;
    f.first_name = firstName;
    return f;
}

// A new object on each call, so two rows with the same oid can still be told apart after a merge.
// The "null" texts stand for times that are not set, which the second list counts as being at
// home.
std::shared_ptr<TrainRow> row(std::int32_t oid, const std::string &name = "车")
{
    auto r = std::make_shared<TrainRow>();
    r->oid = oid;
    r->name = name;
    r->car_def_index = 1;
    r->arr_here = "null";
    r->arr_or = "null";
    return r;
}

// The controls the details use: a window carrying the route-management tag, the name box, both lists.
struct DetailControls
{
    // The tag text is the route-management switch: "真" lets the details load and merge, "假" turns
    // both off. The text of the name box serves as the player's own name, paired with the own uid
    // 4242.
    DetailControls(const char *tag = "真")
    {
        Common::set_tag_text(&window, tag);
        name.setText(QString::fromUtf8("镇长"));
        // The view gets the addresses of this object's members, so the object has to live as long
        // as details are used.
        set_train_detail_view({&window, &name, &list1, &list2});
    }
    // The body runs before the members are destroyed, so the view is emptied while the widgets
    // still exist.
    ~DetailControls() { set_train_detail_view({}); }
    QWidget window;
    QLineEdit name;
    QTableWidget list1;
    QTableWidget list2;
};

// Session, friends, details and table are globals that outlive a test, so SetUp gives them known
// values and TearDown empties them. The test's own controls are gone by the time TearDown runs.
class Details : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Session::g_session = Session::SessionInfo();
        Session::g_session.uid = "4242";
        // One friend has only a qzonename, one only a first_name and one neither, which covers the
        // ways a name can be put together.
        Session::g_friends = {friendOf("5353", "李铁柱", ""), friendOf("6464", "", "小花"), friendOf("77", "", "")};
    }
    void TearDown() override
    {
        Session::g_friends.clear();
        g_train_details.clear();
        g_train_details_text.clear();
        g_train_table.clear();
    }
};

// Entries are joined with "-". A bracketed entry already carries a name and is kept; a bare number
// above zero was matched by no name and becomes [未知], so "[李铁柱]", "999" gives [李铁柱]-[未知]. Text
// that is null, empty or cut short gives an empty string.
TEST_F(Details, NamesFromFbuids)
{
    struct Case
    {
        const char *named;
        const char *names;
    };
    const Case cases[] = {
        {R"([ "[李铁柱]", "999" ])", "[李铁柱]-[未知]"},
        {R"([ "[镇长]" ])", "[镇长]"},
        {"[ ]", ""},
        {"null", ""},
        {"", ""},
        {"[ \"", ""},
        {R"([ "-101", "0" ])", "-101-0"},       // not above zero: kept as they stand
        {R"([ "[a]", "[b]", "12" ])", "[a]-[b]-[未知]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(names_from_fbuids(c.named), c.names);
    }
}

TEST_F(Details, NamePassReplacesEveryOccurrence)
{
    // 53 occurs twice in 5353, hence [甲][甲]. The pairs keyed "" and "null" must change nothing: an
    // empty key would match everywhere, and replacing null would spoil the JSON value in the same
    // text.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"53", "甲"}, {"", "空"}, {"null", "无"}, {"4242", "镇长"}};
    // Friends first in list order, then the own uid; digits inside longer numbers are replaced too.
    EXPECT_EQ(put_in_names(R"("detail": { "4242": { "fbuids": [ "5353", null ] } })", names),
              R"("detail": { "[镇长]": { "fbuids": [ "[甲][甲]", null ] } })");
    DetailControls controls;
    const auto pairs = detail_name_pairs();
    // Three friends and the player's own pair, which comes last and takes its name from the name
    // box.
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"4242", "镇长"}));
    // CollectDetailNames rewrites this global in place. 6464 has only a first_name, so it goes in
    // as empty brackets.
    g_train_details_text = R"([ "5353", "4242", "6464" ])";
    CollectDetailNames();
    EXPECT_EQ(g_train_details_text, R"([ "[李铁柱]", "[镇长]", "[]" ])");
}

// A friend's name may hold another friend's uid (names are the friends' own texts): it goes in as it
// stands and is not searched again, so a chain of such names neither nests nor grows.
TEST_F(Details, NamesPutInAreNotSearchedAgain)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> names;
        const char *text;
        const char *named;
    };
    // Replacing one pair after another over the whole text would fail both cases: the 7002 inside
    // 70027002 would be replaced again, and so would the 4242 inside the friend's name.
    const Case cases[] = {
        {"a name holding the next friend's uid twice", {{"7001", "70027002"}, {"7002", "70037003"}, {"7003", "镇长"}},
            R"([ "7001", "7002" ])", R"([ "[70027002]", "[70037003]" ])"},
        {"the own uid inside a friend's name", {{"5353", "4242的朋友"}, {"4242", "镇长"}}, R"("4242": [ "5353" ])",
            R"("[镇长]": [ "[4242的朋友]" ])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(put_in_names(c.text, c.names), c.named);
    }

    // Twenty friends, each named with the next one's uid twice, and one detail: the text grows by
    // the first name only.
    std::vector<std::pair<std::string, std::string>> chain;
    // 7001 is named 70027002, 7002 is named 70037003, and so on up to 7020. If names put in were
    // searched again, each step would double the matches, and one uid would end as 2^20, about a
    // million, copies.
    for (int i = 1; i <= 20; ++i)
        chain.emplace_back(std::to_string(7000 + i), std::to_string(7001 + i) + std::to_string(7001 + i));
    const std::string detail = R"("detail": { "5001": { "fbuids": [ "7001" ] } })";
    const std::string named = put_in_names(detail, chain);
    EXPECT_EQ(named, R"("detail": { "5001": { "fbuids": [ "[70027002]" ] } })");
    // The first text is the reply as it came and the second the same text after the name pass; the
    // names of a record are taken from the second.
    const auto records = read_train_details(detail, named);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].names, "[70027002]");
}

TEST_F(Details, RecordsOfABatch)
{
    const std::string detail
        = R"("detail": { "5001": { "fbuids": [ "5353", "9" ], "pending_player_id": "88", "ids": [ 1 ] }, )"
          R"("5002": { }, "4242": { "fbuids": [ "4242" ] } })";
    // The pass works on the text as a whole, member names included, so the key "4242" is renamed
    // too. Looking up 4242 in the named text then finds nothing, and the third record gets no
    // names although its fbuids list one.
    const std::string named = put_in_names(detail, detail_name_pairs());
    const auto records = read_train_details(detail, named);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].oid, "5001");
    EXPECT_EQ(records[0].fbuids, R"([ "5353", "9" ])");
    // Values are kept as JSON text, so a string keeps its quotes and a missing member reads as
    // null.
    EXPECT_EQ(records[0].pending_player_id, "\"88\"");
    EXPECT_EQ(records[0].ids, "[ 1 ]");
    EXPECT_EQ(records[0].names, "[李铁柱]-[未知]");
    EXPECT_EQ(records[1].fbuids, "null");
    EXPECT_EQ(records[1].pending_player_id, "null");
    EXPECT_EQ(records[1].names, "");
    EXPECT_EQ(records[2].names, "") << "its member name was renamed by the pass";

    // Wrong types, broken brackets and empty text must neither crash nor yield names. How many
    // records come back is left open.
    for (const std::string bad : {"", "\"detail\": null", "\"detail\": [ 1 ]", "\"detail\": { \"1\": 5 }",
                                  "\"detail\": { \"1\": { \"fbuids\": \"x\" } }", "}{", "\"detail\": {"}) {
        SCOPED_TRACE(bad);
        for (const auto &r : read_train_details(bad, bad))
            EXPECT_EQ(r.names, "");
    }
}

TEST_F(Details, NumbersBeyondADoubleStillGiveRecords)
{
    // The batch goes through its text form between the reply and the records.
    Common::JsonValue reply;
    // 1e999 is too large for a double and -1e999 too far below zero. JSON has no form for
    // infinity, so both are written back as null, and the text stays readable for the records.
    ASSERT_TRUE(Common::json_parse(
        reply, R"({"res":0,"detail":{"5001":{"fbuids":["5353"],"pending_player_id":1e999,"ids":[-1e999,2]}}})"));
    const std::string detail = "\"detail\": " + Common::json_to_text(Common::json_get_member(reply, "detail"));
    const auto records = read_train_details(detail, put_in_names(detail, detail_name_pairs()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].oid, "5001");
    EXPECT_EQ(records[0].pending_player_id, "null");
    EXPECT_EQ(records[0].ids, "[ null, 2 ]");
    EXPECT_EQ(records[0].names, "[李铁柱]");
}

TEST_F(Details, MergeGivesEachRecordToOneRow)
{
    // The fields are oid, fbuids, pending_player_id, ids and names, in that order. Storing 5001 a
    // second time replaces its record, so two records remain, not three.
    store_train_details({{"5001", "[ \"1\" ]", "\"9\"", "[ ]", "[a]"}, {"5002", "[ ]", "null", "[ ]", ""}});
    store_train_details({{"5001", "[ \"2\" ]", "null", "[ 3 ]", "[b]"}}); // a fresh load wins
    ASSERT_EQ(g_train_details.size(), 2u);
    // Two rows share oid 5001 and only the first gets the record. Oids 0 and 6000 have no record,
    // so those rows stay empty as well.
    g_train_table = {row(0), row(5001), row(5001), row(6000)};
    MergeTrainDetails();
    EXPECT_EQ(g_train_table[1]->names, "[b]");
    EXPECT_EQ(g_train_table[1]->fbuids_text, "[ \"2\" ]");
    EXPECT_EQ(g_train_table[1]->ids, "[ 3 ]");
    EXPECT_EQ(g_train_table[1]->pending_player_id, "null");
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(g_train_table[std::size_t(i)]->names.empty());
        EXPECT_TRUE(g_train_table[std::size_t(i)]->fbuids_text.empty());
    }
    // A rebuild without a load gets the same texts again.
    g_train_table = {row(5001)};
    MergeTrainDetails();
    EXPECT_EQ(g_train_table[0]->names, "[b]");
}

TEST_F(Details, PlayerName)
{
    DetailControls controls;
    struct Case
    {
        const char *id;
        const char *name;
    };
    // The id is compared as a number, so 5353.0 finds 5353. A friend with neither name gives a
    // single space, whereas an unknown or unreadable id gives an empty string.
    const Case cases[] = {{"4242", "镇长"}, {"5353", "李铁柱"}, {"5353.0", "李铁柱"}, {"6464", "小花"},
                          {"77", " "}, {"1", ""}, {"", ""}, {"abc", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(PlayerName(c.id), c.name);
    }
}

TEST_F(Details, DetailItemTexts)
{
    DetailControls controls;
    auto route = row(0, "蒸汽机车");
    route->kph = 120;
    route->capacity = 12;
    // For oid 0 the numbers in fbuids are used, not the detail texts. -101 and -103 have fixed
    // names, 31 is no friend and becomes [未知], and the count is out of 4 instead of 20.
    route->fbuids = {5353, -101, -103, 31};
    auto other = row(5002, "和谐号");
    other->names = "[李铁柱]-[未知]";
    other->fbuids_text = R"([ "[李铁柱]", "9" ])";
    other->pending_player_id = "\"88\"";
    auto mine = row(5003);
    // The owner in column 5 is the first of the names, shown as 自己 when it is the player. The
    // count comes from fbuids_text, which is unset here, so it stays 0/20 despite two names.
    mine->names = "[镇长]-[李铁柱]";
    auto bare = row(5004);
    auto empty = row(5005);
    // An empty array is text but holds no entries, so it counts as 0/20 while the text itself is
    // still shown.
    empty->fbuids_text = "[ ]";
    empty->names = "";

    struct Case
    {
        std::shared_ptr<TrainRow> r;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {route, {"0", "1", "蒸汽机车", "120", "12", "自己", "4/4", "[李铁柱]-[山姆]-[珊妮]-[未知]",
                 R"( "5353", "-101", "-103", "31",)", "", ""}},
        {other, {"5002", "1", "和谐号", "0", "0", "李铁柱", "2/20", "[李铁柱]-[未知]", R"([ "[李铁柱]", "9" ])",
                 "\"88\"", ""}},
        {mine, {"5003", "1", "车", "0", "0", "自己", "0/20", "[镇长]-[李铁柱]", "", "", ""}},
        {bare, {"5004", "1", "车", "0", "0", "", "0/20", "", "", "", ""}},
        {empty, {"5005", "1", "车", "0", "0", "", "0/20", "", "[ ]", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts[0]);
        EXPECT_EQ(detail_item_texts(*c.r, 1), c.texts);
    }
}

// Three rows are left out: the route with oid 0, the train whose arr_or holds a time, and the
// train whose first name is the player's. An arr_or of "null" or "0" both count as at home.
TEST_F(Details, SecondListHoldsTrainsAtHomeOnOtherRoutes)
{
    DetailControls controls;
    auto route = row(0);
    auto atHome = row(5001, "在家");
    atHome->names = "[李铁柱]";
    atHome->ldo = 1700000000;
    auto away = row(5002, "在外");
    away->names = "[李铁柱]";
    away->arr_or = "1700000500";
    auto ownRoute = row(5003, "自己的");
    ownRoute->names = "[镇长]";
    auto zero = row(5004, "零");
    zero->names = "[小花]";
    zero->arr_or = "0";
    zero->ldo = 1690000000;
    g_train_table = {route, atHome, away, ownRoute, zero};
    // The first list is filled in table order and numbered from 1, as the second list refers back
    // to it by that number.
    for (std::size_t i = 0; i < g_train_table.size(); ++i)
        append_list_item(&controls.list1, detail_item_texts(*g_train_table[i], int(i + 1)));
    controls.list2.setRowCount(3); // old items go

    FillTrainDetailList();
    ASSERT_EQ(controls.list2.rowCount(), 2);
    const auto text = [&](int r, int c) { return controls.list2.item(r, c)->text().toStdString(); };
    EXPECT_EQ(text(0, 0), "5001");
    EXPECT_EQ(text(0, 1), "1");
    EXPECT_EQ(text(0, 2), "在家");
    EXPECT_EQ(text(0, 5), "李铁柱");
    EXPECT_EQ(text(0, 10), Common::UnixToDateText(1700000000));
    // Column 1 numbers the second list itself, while the role keeps the position in the first
    // list: atHome stands second there and zero fifth.
    EXPECT_EQ(controls.list2.item(0, 0)->data(kDetailRowRole).toInt(), 2);
    EXPECT_EQ(text(1, 1), "2");
    EXPECT_EQ(controls.list2.item(1, 0)->data(kDetailRowRole).toInt(), 5);

    // A table rebuilt smaller than the first list: the rows it no longer has are left out.
    g_train_table.resize(2);
    FillTrainDetailList();
    EXPECT_EQ(controls.list2.rowCount(), 1);
}

class DetailLoad : public Details
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_1", StandIn::demoPlayer());
        // 6464 is left out of the friends on purpose, so train 5003 shows one known and one
        // unknown name.
        Session::g_friends = {friendOf("5353", "李铁柱", "")};
        Session::g_player = Session::initial_player_data();
        Session::g_player.tok = "T0K3N";
        Session::g_player.routes.clear();
        Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
        std::lock_guard lock(m_servers.worldMutex());
        auto &players = m_servers.world().players;
        players.trainFbuids["5001"] = {"4242", "5353"};
        players.trainFbuids["5003"] = {"5353", "6464"};
        players.trainPending["5002"] = "\"9999\"";
    }
    void TearDown() override
    {
        Details::TearDown();
        Session::g_player = Session::initial_player_data();
        Session::g_train_oid_batches.assign(1, std::string());
        Session::g_car_defs = Session::CarDefTable{};
    }
    int requestCount() { return m_servers.count("game_1", "/traindb/TrainDetailsList"); }
    void serveRaw(std::vector<std::string> replies)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.rawTrainDetails = std::move(replies);
    }

    // Declared before the servers, so it is destroyed after them.
    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(DetailLoad, LoadsBatchesAndMergesIntoTheTable)
{
    DetailControls controls;
    LoadTrains();
    // Set after LoadTrains, so that the rebuild asks for exactly these batches. The
    // comma-separated text goes into the request's oids array as it is, giving plain numbers.
    Session::g_train_oid_batches = {"5001,5002", "", "5003"};
    RebuildTrainTable(1);

    const auto requests = m_servers.requests("game_1", "/traindb/TrainDetailsList");
    ASSERT_EQ(requests.size(), 2u) << "the empty batch is skipped";
    EXPECT_EQ(requests[0].body, R"({"openkey":"KEY0","oids":[5001,5002],"openid":"OID0","tok":"T0K3N","fbtok":"4242|0"})");
    EXPECT_EQ(requests[1].body, R"({"openkey":"KEY0","oids":[5003],"openid":"OID0","tok":"T0K3N","fbtok":"4242|0"})");
    ASSERT_EQ(g_train_table.size(), 3u);
    EXPECT_EQ(g_train_table[0]->names, "[镇长]-[李铁柱]");
    EXPECT_EQ(g_train_table[0]->fbuids_text, R"([ "4242", "5353" ])");
    EXPECT_EQ(g_train_table[1]->names, "");
    EXPECT_EQ(g_train_table[1]->pending_player_id, "\"9999\"");
    EXPECT_EQ(g_train_table[2]->names, "[李铁柱]-[未知]");
    EXPECT_EQ(detail_item_texts(*g_train_table[0], 1)[5], "自己");

    // A rebuild with flag 0 re-applies the stored details without asking.
    RebuildTrainTable(0);
    EXPECT_EQ(requestCount(), 2);
    EXPECT_EQ(g_train_table[2]->names, "[李铁柱]-[未知]");
}

TEST_F(DetailLoad, NothingToAskOrSwitchedOff)
{
    {
        DetailControls controls;
        // A record stored beforehand makes the merge visible even though nothing is asked for.
        store_train_details({{"5001", "[ ]", "null", "[ ]", "[旧]"}});
        LoadTrains();
        Session::g_train_oid_batches = {"", ""};
        RebuildTrainTable(1);
        EXPECT_EQ(requestCount(), 0);
        ASSERT_EQ(g_train_table.size(), 3u);
        EXPECT_EQ(g_train_table[0]->names, "[旧]") << "the merge still runs";
    }
    // The first controls must be gone by now, since their destructor empties the view and would
    // otherwise take this registration with it.
    DetailControls off("假");
    Session::g_train_oid_batches = {"5001"};
    RebuildTrainTable(1);
    RebuildTrainTable(0);
    EXPECT_EQ(requestCount(), 0);
    // The record for 5001 is still stored from the first half, so empty names show that the switch
    // stops the merge as well as the load.
    for (const auto &r : g_train_table)
        EXPECT_TRUE(r->names.empty());
}

TEST_F(DetailLoad, BadRepliesAddNothingAndLaterBatchesGoOn)
{
    DetailControls controls;
    LoadTrains();
    const std::string good = R"({"res":0,"detail":{"5003":{"fbuids":["5353"]}}})";
    // Accepted by the session check, but nothing usable for 5001.
    const std::vector<std::string> accepted = {
        R"({"res":0})",
        R"({"res":0,"detail":[1,2]})",
        R"({"res":0,"detail":{"5001":7}})",
        R"({"res":0,"detail":{"5001":{"fbuids":"5353","ids":{"a":[]}}}})",
        R"({"res":0,"detail":{"5001":{"fbuids":[5353,null,{"x":1}]}}})",
        "{\"res\":0,\"detail\":{\"5001\":{\"fbuids\":[\"" + std::string(200000, '5') + "\"]}}}",
    };
    for (const std::string &reply : accepted) {
        SCOPED_TRACE(reply.substr(0, 60));
        // Without this, the record for 5003 from the previous round would hide a batch that was
        // not read.
        g_train_details.clear();
        serveRaw({reply, good});
        Session::g_train_oid_batches = {"5001", "5003"};
        RebuildTrainTable(1);
        ASSERT_EQ(g_train_table.size(), 3u);
        EXPECT_EQ(g_train_table[2]->names, "[李铁柱]") << "the next batch is read";
        // Kept loose on purpose: these replies may or may not leave a record for 5001, but the
        // friend's name must not come out of them.
        EXPECT_FALSE(g_train_table[0]->names.starts_with("[李铁柱]"));
    }
}

TEST_F(DetailLoad, RejectedRepliesAskTheBatchAgain)
{
    DetailControls controls;
    LoadTrains();
    const std::string good = R"({"res":0,"detail":{"5001":{"fbuids":["5353"]}}})";
    // Empty, not JSON, cut short, or without {"res":0, : the batch is asked again (after a repair of the
    // session where the reply says it is lost).
    for (const std::string reply : {"", "not json", R"({"res":1,"detail":{}})", R"({"res":"0","detail":{}})",
             R"({"res":0,"detail":{"5001":{"fbuids":["5353")"}) {
        SCOPED_TRACE(reply);
        g_train_details.clear();
        // Makes the count below cover this round alone: one request for the bad reply and one for
        // the good.
        m_servers.clearRequests();
        serveRaw({reply, good});
        Session::g_train_oid_batches = {"5001"};
        RebuildTrainTable(1);
        EXPECT_EQ(requestCount(), 2);
        ASSERT_EQ(g_train_table.size(), 3u);
        EXPECT_EQ(g_train_table[0]->names, "[李铁柱]");
    }
}

// A server that refuses the details whatever the session: the first refusal repairs the session, the
// one after it ends the load with a log line, the table keeping the details it had; the next load asks
// again.
TEST_F(DetailLoad, RefusalAfterARepairEndsTheLoad)
{
    DetailControls controls;
    QListWidget log;
    Common::set_log_list(&log);
    LoadTrains();
    store_train_details({{"5001", "[ ]", "null", "[ ]", "[旧]"}});
    serveRaw(std::vector<std::string>(1000, R"({"res":-2,"msg":"参数错误"})"));
    Session::g_train_oid_batches = {"5001", "5003"};
    const auto repairs
        = [this] { return m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"); };
    {
        // Bounds the asking at 20 requests, so that a load which never gives up shows as a failure
        // here.
        const Testing::AskLimit limit(m_servers, "game_1", "/traindb/TrainDetailsList", 20);
        RebuildTrainTable(1);
        EXPECT_FALSE(limit.reached()) << "still asking after " << requestCount() << " refusals";
    }
    // Both requests are for 5001, one before the repair and one after it; 5003 is never reached.
    EXPECT_EQ(requestCount(), 2) << "the later batch is not asked";
    EXPECT_EQ(repairs(), 1);
    EXPECT_EQ(Testing::log_messages(log),
        (std::vector<std::string> {std::string(kLoadingDetailsLog), std::string(kDetailsRefusedLog)}));
    ASSERT_EQ(g_train_table.size(), 3u);
    EXPECT_EQ(g_train_table[0]->names, "[旧]") << "what was loaded before is merged";

    serveRaw({});
    RebuildTrainTable(1);
    // Two requests from the refused load and one for each of the two batches now. The repair count
    // stays at 1, as this load meets no refusal.
    EXPECT_EQ(requestCount(), 4) << "the next load asks again";
    EXPECT_EQ(g_train_table[0]->names, "[镇长]-[李铁柱]");
    EXPECT_EQ(repairs(), 1);
    // The list is a local of this test, so the log has to let go of it before it is destroyed.
    Common::set_log_list(nullptr);
}

// A game server that answers empty for a long while is asked a few times a second at most; once it
// mends, the batch loads.
TEST_F(DetailLoad, LongFaultIsPaced)
{
    DetailControls controls;
    LoadTrains();
    serveRaw({R"({"res":0,"detail":{"5001":{"fbuids":["5353"]}}})"});
    Session::g_train_oid_batches = {"5001"};
    Testing::FaultWindow window(
        m_servers, "game_1", "/traindb/TrainDetailsList", StandIn::Fault::Empty, std::chrono::seconds(4));
    RebuildTrainTable(1);
    ASSERT_TRUE(window.ended());
    // The two bounds work together: at least 4 requests show that the load did not give up, and
    // fewer than 5 a second show that it waits between tries.
    EXPECT_GE(window.requests(), 4) << "it kept asking";
    EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
    ASSERT_EQ(g_train_table.size(), 3u);
    EXPECT_EQ(g_train_table[0]->names, "[李铁柱]");
}

} // namespace
