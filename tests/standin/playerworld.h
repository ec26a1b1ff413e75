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
    std::string pid;      // industry node definition id (houses) or another item's definition
    std::string hc = "0"; // written as a JSON number
    std::string ht = "0";
    std::string src = "shop";
    std::string pt = "house";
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
    bool banned = false;        // every platform entry reads "0|0"
    // Served as they stand (after the session check) instead of the generated replies, when not empty.
    std::string rawMyDataList;
    std::string rawTrainsData;
    GameCollection collection;
    std::string rawHasCollect; // served as it stands (after the session and tok checks) when not empty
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
};

} // namespace StandIn
