#pragma once
// The stand-in's game world of players: what MyDataList and getTrainsData report, and the static
// definition files the game servers publish. Part of World; guarded by Servers::worldMutex().

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace StandIn {

struct GameItem
{
    std::string id;
    bool idAbsent = false; // the item has no "id"
    std::string idJson;    // when set, "id" is written as this JSON text rather than as the id's string
    std::string pid;      // industry node definition id (houses) or another item's definition
    std::string hc = "0"; // written as a JSON number
    std::string ht = "0";
    std::string src = "shop";
    std::string pt = "house";
    bool ptAbsent = false; // the item has no "pt"
    std::string iu = "0";
    std::string luid = "0";
    std::string pos = "10,20";
    std::int64_t tsCreate = 1690000000;
    std::int64_t tsUpdate = 1690000500;
};

struct GameRoute
{
    std::string id;
    std::string nas = "3";
    std::string nts = "5";
    std::string rti = "1";
    std::string ctid = "101";
    std::vector<std::int64_t> fbuids;
    std::int64_t arrHere = 0;
    std::int64_t arrOr = 0;
    bool arrOrNull = false; // "arr_or" is null: the route's train runs for the player
};

struct GameTrain
{
    std::string id;
    std::string oid;
    std::string sidx = "0";
    std::string fuel = "0";
    std::string nas = "3";
    std::string ldo = "0";
    std::string ctid = "101";
    std::string rti = "1";
    std::string itemId = "0";
    std::string nts = "5";
    std::int64_t arrHere = 0;
    std::int64_t arrOr = 0;
    bool arrOrNull = false;      // "arr_or" is null: the train runs for the player
    bool returnsToOwner = false; // a dispatch sends it home to its owner: it leaves the player's list
};

struct GameRequest
{
    std::string id;
    std::string efbuid;
    std::string oid;
};

// The collection sets as hasCollect reports them. Values are raw JSON; an empty text leaves the
// member out. A count not in items is 0.
struct GameCollection
{
    std::string has[4] = {"0", "0", "0", "0"}; // of the sets "1" to "4"
    std::map<std::string, std::string> items;   // by items key: "1" to "9", "11" to "19", ...
    std::string maxPower = "40";
    std::string powerTime = "1700000000.75";
    std::string resumePowerTime = "5"; // minutes
};

// Daily-login gifts and the VIP gift box. Values are raw JSON; giveItems is the array text, each
// element with an "id". A claim lowers canGetNum and records the id; the VIP box is handed out once.
struct GameRewards
{
    std::string conLoginDay = "3";
    int canGetNum = 0;
    std::string giveItems = "[]";
    std::vector<std::string> claimed;
    std::string vipGifts = "{\"exp\":100,\"cash\":200,\"lc\":0,\"wc\":1}";
    bool vipClaimed = false;
    std::string rawDailyData; // served as it stands when not empty
    std::string rawVipReply;
};

// The treasure mine: a 5 x 5 floor (0-based cells) with the box at (boxX, boxY); a dig next to it
// (sharing a side) is near-by. box is the array text of the box's rewards.
struct GameMine
{
    int floor = 1;
    int shovels = 0;
    bool freeShovelTaken = false;
    int boxX = 2;
    int boxY = 3;
    std::string box = "[{\"its\":[{\"pt\":\"1\",\"pid\":\"2\"}]},{\"cash\":500},{\"exp\":\"80\"}]";
    bool boxOpen = false;   // found, the reward not yet taken
    bool rewardTaken = false;
    std::vector<std::pair<int, int>> dug; // this floor, in order
    std::vector<std::string> taken;       // the box entries taken, as JSON text
    std::string rawDig; // served as it stands when not empty
};

// The travel event: the route's stages as the "city" array text (each {"name","oil"}), the player's
// oil and the cities whose award was taken. Raw replies are served as they stand when not empty.
struct GameTravel
{
    std::string cities = "[{\"name\":\"起点\",\"oil\":0},{\"name\":\"巴黎\",\"oil\":6},{\"name\":\"罗马\",\"oil\":9},"
                         "{\"name\":\"开罗\",\"oil\":10},{\"name\":\"孟买\",\"oil\":15},{\"name\":\"东京\",\"oil\":20},"
                         "{\"name\":\"纽约\",\"oil\":40}]";
    std::int64_t totalOil = 0;
    std::vector<int> claimed;
    std::string rawDefs;
    std::string rawUserData;
    std::string rawAward;
};

// The lantern riddles: the day's list (options of three), the 0-based index of the next riddle (the
// number answered), the points, and the prizes exchanged (values, in order). raw* are served as they
// stand (after the session and tok checks) when not empty; rawAnswers one per request, in order.
struct GameRiddle
{
    std::string topic;
    std::string options[3];
    int answer = 1; // 1 to 3
};

struct GameRiddles
{
    std::vector<GameRiddle> list;
    int index = 0;
    int points = 0;
    std::vector<int> exchanged;
    std::string rawQuestions;
    std::vector<std::string> rawAnswers;
    std::string rawExchange;
};

struct GamePlayer
{
    std::string cash = "52300";
    std::string exp = "150";
    std::string tok = "T0K3N";
    std::string sl = "2";
    std::vector<std::string> platform; // "cargo|flag" entries
    std::vector<GameItem> items;
    std::vector<GameRoute> routes;
    std::vector<GameTrain> trains;
    bool trainsInMyData = true; // false: MyDataList leaves "trs" out and getTrainsData gives them
    std::vector<GameRequest> requests;
    std::int64_t sec = 17;
    std::int64_t las = 0;
    std::int64_t stranger = 4;
    int topicId = 3;
    bool vip = true;
    bool yearVip = true;
    std::int64_t clockSkew = 0; // the server's clock runs this many seconds ahead of the real one
    std::int64_t sync = 0;      // "sync" of MyDataList when not 0, else the server's clock
    bool banned = false;        // every platform entry reads "0|0"
    // Served as they stand (after the session check) instead of the generated replies, when not empty.
    std::string rawMyDataList;
    std::string rawTrainsData;
    GameCollection collection;
    GameRewards rewards;
    GameMine mine;
    GameRiddles riddles;
    GameTravel travel;
    std::string rawHasCollect; // served as it stands (after the session and tok checks) when not empty
    // House upgrades: the ids the next upgraded items get, in order; generated numbers after them.
    std::vector<std::string> upgradeIds;
    // Passenger loading: the next refusePlatformUpdates PlatformUpdate requests are refused; getCargoMap
    // spends power and records the collected cargo ids in order.
    int refusePlatformUpdates = 0;
    std::int64_t power = 40;
    std::vector<std::string> atlas;
    // Train dispatch: a sent train is due back after tripSeconds; each boarding passenger earns
    // expPerPassenger and cashPerPassenger. A dispatch whose ct and pl do not make up the platform the
    // server holds is counted in platformMismatches, and refused when checkPlatform is set.
    std::int64_t tripSeconds = 3600;
    int expPerPassenger = 3;
    int cashPerPassenger = 20;
    bool checkPlatform = false;
    int platformMismatches = 0;
    std::string name = "小镇居民"; // what ProfilesList says of the player
    // FriendsHaveInstalledList: one raw JSON object per friend (a row of "dataset"."rows"), served from
    // "offset" for "count" rows; rawFriendsList is served as it stands (after the session check).
    std::vector<std::string> friends;
    std::string rawFriendsList;
    // Friends' route requests: replies served as they stand (after the session and tok checks) when
    // not empty, and the request ids TrainsRequestProcess accepted, in order.
    std::string rawPendingStops;
    std::string rawRequestProcess;
    std::vector<std::string> acceptedRequests;
    // Train actions: the trains whose routes were left ("sid/oid"), the friends asked to join a train's
    // route as (oid, fbuid) pairs, withdrawn ones removed; rawTrainActions is served as it stands
    // (after the session and tok checks) by TrainLeave, TrainExtend, TrainDetailRemove, TrainUpgrade and
    // TrainCreate when not empty.
    std::vector<std::string> leftRoutes;
    std::vector<std::pair<std::string, std::string>> routeInvites;
    std::string rawTrainActions;
};

// The definition files: small real-looking ones unless a count asks for generated ones of that size.
struct DefinitionFiles
{
    int cars = 0;
    int levels = 0;
    int houses = 0;
    std::map<std::string, std::string> raw; // by file name ("car_defs.json"): served as it stands
};

struct PlayerWorld
{
    std::map<std::string, GamePlayer> byQq;
    DefinitionFiles definitions;
    // Bodies of the player data operations as received, in order: (path, body). The request record
    // is made before a body is read, so it holds none.
    std::vector<std::pair<std::string, std::string>> bodies;
    // The salt that signed requests ("signal") are checked against; empty: the program's built-in one.
    std::string signalSalt;
    // Other players: names by uid (ProfilesList), and the friends on a train's route by the train's
    // oid (TrainDetailsList).
    std::map<std::string, std::string> profiles;
    std::map<std::string, std::vector<std::string>> trainFbuids;
    // ProfilesList: the next overloadedProfiles requests get the database's "too many connections"
    // error instead of an answer, as a server out of connections sends it.
    int overloadedProfiles = 0;
    // TrainDetailsList: "pending_player_id" by oid as raw JSON (null when absent), and replies served
    // as they stand, one per request in order, before the generated ones.
    std::map<std::string, std::string> trainPending;
    std::vector<std::string> rawTrainDetails;
};

} // namespace StandIn
