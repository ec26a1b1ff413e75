// Accepting friends' route requests against the stand-in game server: the body of the one request,
// which friends are named and how, and replies that are missing, broken or of the wrong shape.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QListWidget>

#include "automation/routerequests.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "session/gamerequest.h"
#include "session/friendcells.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kQq = "30011";
const char *const kProcess = "/traindb/TrainsRequestProcess";
const char *const kProfiles = "/traindb/ProfilesList";

class RouteRequests : public Testing::SignedIn
{
protected:
    void SetUp() override
    {
        // The keys have to be in place before enterGame, because the session is built from them
        // and the expected bodies repeat them letter for letter.
        m_keys.qq = kQq;
        m_keys.openid = "R0UTEOPENID";
        m_keys.openkey = "R0UTEOPENKEY";
        m_keys.uid = "7301";
        m_keys.accessToken = "7301|1700000000|r";
        StandIn::GamePlayer player;
        player.tok = "T0K3N";
        enterGame(player);
        {
            // The names the server can give out. A uid that is not listed, such as 9999, gets an
            // empty name.
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.profiles["5353"] = "李大山";
            m_servers.world().players.profiles["6464"] = "王小花";
        }
        // With no friends known, each name has to be asked of the server unless a test adds the
        // friend itself.
        Session::g_friends.clear();
        Common::set_log_list(&m_log);
    }

    void TearDown() override { Session::g_friends.clear(); }

    // The same pending requests here and on the server; efbuid as the server writes it (raw JSON).
    void setRequests(const std::vector<StandIn::GameRequest> &requests)
    {
        // Replaces the list rather than adding to it, and keeps the order, which the aids of the
        // request follow.
        Session::g_player.requests.clear();
        for (const StandIn::GameRequest &r : requests)
            Session::g_player.requests.push_back({r.id, r.efbuid, r.oid});
        editPlayer([&](StandIn::GamePlayer &player) { player.requests = requests; });
    }

    void setRawReply(const std::string &reply)
    {
        editPlayer([&](StandIn::GamePlayer &player) { player.rawRequestProcess = reply; });
    }

    std::vector<std::string> processBodies()
    {
        std::vector<std::string> bodies;
        for (const auto &request : m_servers.requests("game_1", kProcess))
            bodies.push_back(request.body);
        return bodies;
    }
};

TEST_F(RouteRequests, AcceptsAllPendingInOneRequestAndNamesEachFriend)
{
    struct Case
    {
        const char *what;
        std::vector<StandIn::GameRequest> pending;
        std::vector<std::string> knownFriends; // in the friends list: named without a request
        const char *body;                      // "" when no request is made
        std::vector<std::string> log;
        int nameQueries;
    };
    // The end shared by all bodies, closing brace included, which is why the bodies in the table
    // stop after a comma.
    const std::string session = "\"openkey\":\"R0UTEOPENKEY\",\"openid\":\"R0UTEOPENID\",\"fbtok\":\"7301|1700000000|r\"}";
    // Ids go into the body as bare numbers, so an entry whose id is "null", empty or text is
    // dropped: of the four entries in the sixth case only 41 is sent. A null friend is different:
    // request 21 is still accepted, but it gives no log line and no lookup.
    const Case cases[] = {
        {"two requests, both named by the server", {{"11", "5353", "5001"}, {"12", "6464", "5002"}}, {},
         "{\"tok\":\"T0K3N\",\"aids\":[11,12],", {"确认好友[李大山]线路成功!", "确认好友[王小花]线路成功!"}, 2},
        {"a friend the program knows costs no query", {{"11", "5353", "5001"}, {"12", "6464", "5002"}}, {"6464"},
         "{\"tok\":\"T0K3N\",\"aids\":[11,12],", {"确认好友[李大山]线路成功!", "确认好友[朋友6464]线路成功!"}, 1},
        {"a route whose first friend is null is not logged", {{"21", "null", "5001"}, {"22", "6464", "5002"}}, {},
         "{\"tok\":\"T0K3N\",\"aids\":[21,22],", {"确认好友[王小花]线路成功!"}, 1},
        {"a name the server does not know leaves the brackets empty", {{"31", "9999", "5001"}}, {},
         "{\"tok\":\"T0K3N\",\"aids\":[31],", {"确认好友[]线路成功!"}, 1},
        {"an id that is not a number names no request", {{"a\",\"x", "5353", "5001"}}, {}, "", {}, 0},
        {"entries without a numeric id are left out",
         {{"null", "5353", "5001"}, {"", "5353", "5002"}, {"41", "6464", "5003"}, {"x/1", "5353", "5004"}}, {},
         "{\"tok\":\"T0K3N\",\"aids\":[41],", {"确认好友[王小花]线路成功!"}, 1},
        {"nothing pending: no request", {}, {}, "", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_servers.clearRequests();
        m_log.clear();
        setRequests(c.pending);
        Session::g_friends.clear();
        for (const std::string &uid : c.knownFriends) {
            Session::FriendInfo fr;
            fr.uid = uid;
            // Differs from the server's name for the same uid, 王小花, so the log line shows which
            // source was used.
            fr.qzonename = "朋友" + uid;
            Session::g_friends.push_back(fr);
        }
        const std::vector<Session::RouteRequest> before = Session::g_player.requests;

        AcceptRouteRequests();

        const std::vector<std::string> bodies = processBodies();
        // An empty body in the table means that no request may go out at all, not one with an
        // empty list.
        if (*c.body == '\0') {
            EXPECT_TRUE(bodies.empty());
        } else {
            ASSERT_EQ(bodies.size(), 1u);
            EXPECT_EQ(bodies[0], c.body + session);
        }
        EXPECT_EQ(log(), c.log);
        // Counts the friends that were missing from g_friends; a known friend costs no request.
        EXPECT_EQ(m_servers.count("game_1", kProfiles), c.nameQueries);
        EXPECT_EQ(Session::g_player.requests.size(), before.size()) << "the list is left as it is";
    }
}

TEST_F(RouteRequests, TheRecordBeforeTheFirstLoadAcceptsNothing)
{
    // Its single entry is dropped for want of an id, which leaves nothing to send.
    Session::g_player = Session::initial_player_data(); // one request without an id
    AcceptRouteRequests();
    EXPECT_EQ(m_servers.count("game_1", kProcess), 0);
}

TEST_F(RouteRequests, BadRepliesLogNothingAndKeepTheRequests)
{
    // Well-formed but large: 200000 routes whose first friend is null. None of them may give a log
    // line or a lookup, so the case tests size alone.
    std::string huge = "{\"res\":0,\"trs\":[";
    for (int i = 0; i < 200000; ++i)
        huge += std::string(i ? "," : "") + "{\"fbuids\":[null]}";
    huge += "]}";
    struct Case
    {
        const char *what;
        std::string raw;
        // Matters only with inject set; otherwise the reply is the raw text, or the server's own
        // for the lost session.
        StandIn::Fault fault;
        bool inject;
        int nameQueries;
    };
    const Case cases[] = {
        {"empty", "", StandIn::Fault::Empty, true, 0},
        {"not JSON", "", StandIn::Fault::Garbage, true, 0},
        {"truncated", "{\"res\":0,\"trs\":[{\"fbuids\":[\"5353\"", StandIn::Fault::Delay, false, 0},
        {"no trs", "{\"res\":0}", StandIn::Fault::Delay, false, 0},
        {"trs not an array", "{\"res\":0,\"trs\":{\"fbuids\":[\"5353\"]}}", StandIn::Fault::Delay, false, 0},
        {"elements of other types", "{\"res\":0,\"trs\":[5,\"x\",null,[1],{\"fbuids\":7},{\"fbuids\":[]},{}]}",
         StandIn::Fault::Delay, false, 0},
        {"a lost session", "", StandIn::Fault::Delay, false, 0},
        {"a top-level array", "[{\"fbuids\":[null]}]", StandIn::Fault::Delay, false, 0},
        {"huge", huge, StandIn::Fault::Delay, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_servers.clearRequests();
        // Faults, log and requests are reset for each case, so the counts below belong to one
        // call.
        m_servers.clearFaults();
        m_log.clear();
        setRequests({{"11", "5353", "5001"}});
        setRawReply(c.raw);
        if (c.inject)
            m_servers.inject("game_1", kProcess, c.fault);
        // The case is picked out by its text, so renaming the row means changing it here too.
        if (std::string(c.what) == "a lost session") {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().accounts[kQq].sessionLost = true;
        }

        AcceptRouteRequests();

        // Exactly one, also for the lost session: the request is not sent a second time.
        EXPECT_EQ(m_servers.count("game_1", kProcess), 1);
        EXPECT_TRUE(log().empty());
        EXPECT_EQ(m_servers.count("game_1", kProfiles), c.nameQueries);
        // Stops here if the list is empty, since the next line reads its first element.
        ASSERT_EQ(Session::g_player.requests.size(), 1u);
        EXPECT_EQ(Session::g_player.requests[0].id, "11");
        // Gives the session back for the next case. This lock lasts to the end of the loop body,
        // so no request should be made after it.
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts[kQq].sessionLost = false;
    }
}

TEST_F(RouteRequests, OddFriendIdsStillGiveOneLineEach)
{
    // A uid that is a number, an object or a text with a quote: asked of the server as one JSON string.
    setRequests({{"11", "5353", "5001"}});
    // The number 5353 is asked for as "5353" and finds its name. The object and the text with a
    // quote match no profile, so their lines have empty brackets, but they are still logged.
    setRawReply("{\"res\":0,\"trs\":[{\"fbuids\":[5353]},{\"fbuids\":[{\"a\":1}]},{\"fbuids\":[\"x\\\"y\"]}]}");
    AcceptRouteRequests();
    EXPECT_EQ(
        log(), (std::vector<std::string> {"确认好友[李大山]线路成功!", "确认好友[]线路成功!", "确认好友[]线路成功!"}));
    const auto queries = m_servers.requests("game_1", kProfiles);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0].body, "{\"ids\":[\"5353\"],\"fbtok\":\"7301|1700000000|r\"}");
}

TEST(QueryPlayerName, ReadsTheNameWithEscapesDecoded)
{
    Testing::TempHome home;
    StandIn::Servers servers;
    servers.writeServersIni(home.serversPath());
    Common::reload_server_settings();
    {
        std::lock_guard lock(servers.worldMutex());
        StandIn::Account &account = servers.world().accounts["30012"];
        account.uid = "7302";
        // The account keeps the token percent-encoded, where %7C stands for "|"; the session below
        // holds the same token in plain form.
        account.token = "7302%7Cq";
        servers.world().players.profiles["5353"] = "李\"大山"; // the server writes the quote escaped
        servers.world().players.profiles["42"] = "Anna 安娜";
    }
    // Starts from a blank session, so the lookup has only the token and the server's address to
    // work with.
    Session::g_session = Session::SessionInfo();
    Session::g_session.access_token = "7302|q";
    Session::g_session.server_base = servers.base("game_1");
    EXPECT_EQ(QueryPlayerName("42"), "Anna 安娜");
    EXPECT_EQ(QueryPlayerName("5353"), "李\"大山");
    EXPECT_EQ(QueryPlayerName("777"), "");
    // Uid 42 was found a moment ago, so the empty name can only come from the refused token.
    Session::g_session.access_token = "wrong";
    EXPECT_EQ(QueryPlayerName("42"), "") << "a lost session gives no name";
}

} // namespace
