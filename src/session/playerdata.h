#pragma once
// The player's game state (MyDataList, plus getTrainsData when that reply carries no trains): the
// platform, the items and houses, routes, trains, route requests, and the tokens later requests must
// send back. RefreshPlayerData loads it and, while it has the reply at hand, updates cash, level and
// the VIP icon, the server clock offset and the train id batches of the detail requests.
//
// Threads: g_player and g_train_oid_batches are read and replaced on the GUI thread only. A refresh
// builds a new record aside (on whatever thread it runs) and moves it into g_player on the GUI thread
// in one step, together with the batches and the widget writes, so a GUI handler sees either the old
// record or the new one.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "common/json.h"
#include "session/session.h"

namespace Session {

struct ItemPos
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// One element of "its": a house or another item.
struct PlayerItem
{
    std::string id;
    std::string player_id;
    std::string pid; // the item's definition id (an IndustryNodeDef id for a house)
    std::int32_t hc = 0;
    std::string ht;
    std::string src;
    std::string pt;
    std::string iu;
    std::string luid;
    ItemPos pos;
    std::string ts_create;
    std::string ts_update;
};

// One element of "ltrs".
struct PlayerRoute
{
    std::string id;
    std::string nas;
    std::string nts;
    std::string rti;
    std::string ctid; // the car definition id
    std::vector<std::int32_t> fbuids;
    std::string arr_here;
    std::string arr_or;
};

// One element of "trs"; every field with quotes removed.
struct PlayerTrain
{
    std::string arr_here;
    std::string arr_or;
    std::string id;
    std::string oid;
    std::string sidx;
    std::string instant_fuel;
    std::string nas;
    std::string ldo;
    std::string ctid;
    std::string rti;
    std::string item_id;
    std::string nts;
};

// One element of "reqs": a friend's route request.
struct RouteRequest
{
    std::string id;
    std::string efbuid;
    std::string oid;
};

struct PlayerData
{
    std::vector<std::int32_t> platform_ids;  // cargo id of each platform entry
    std::vector<std::string> platform_flags; // its collected flag, "0" when the entry has none
    std::vector<PlayerItem> items;
    std::vector<PlayerRoute> routes;
    std::vector<PlayerTrain> trains;
    std::int32_t sync = 0; // the server's clock, Unix seconds
    std::string tok;       // sent back as "tok"
    std::string sl;        // platform level: the platform holds sl x 8 entries
    std::int32_t las = 0;
    std::vector<RouteRequest> requests;
    std::int32_t sec = 0; // sequence number of signed requests
    // Filled by other features; a refresh keeps them.
    std::vector<std::string> atlas_candidates;
    std::int64_t powerTime = 0;
    std::int32_t resumePowerTime = 0; // seconds
    std::int32_t maxPower = 0;
    // From the reply again.
    std::int32_t topic_id = 0;  // "midautumn"."topicID"
    std::string midautumn;      // the whole "midautumn" member, serialised
    std::int32_t stranger = 0;
};

// The record before the first load: one zero element in each list, two zero fbuids in the route.
PlayerData initial_player_data();

// Whether the item's id is a whole number in the int range, written as that number is written back
// ("12", not "012", "12.0" or "12x"). The house list holds the id as a number and reports harvests by
// it, while an upgrade sends the text: both must name the same item. Items without one (no id, null,
// not a number) stay in the record as read but make no house.
bool has_item_id(const PlayerItem &item);

extern PlayerData g_player;                         // GUI thread
extern std::vector<std::string> g_train_oid_batches; // GUI thread; oids joined by ",", one text per batch

// The main-window widgets a refresh writes. The main window registers them once; any may be null.
struct PlayerDataView
{
    QPointer<QLineEdit> 编辑框_金钱;
    QPointer<QLineEdit> 编辑框_等级;
    QPointer<QLineEdit> 编辑框_经验;
    QPointer<QWidget> qz_vip_icon_xl;
};
void set_player_data_view(const PlayerDataView &view); // GUI thread
const PlayerDataView &player_data_view();              // GUI thread

// The raw bytes that mark a yearly VIP in the MyDataList reply.
inline constexpr std::string_view kYearVipMarker = "\"is_vip\":true,\"is_year_vip\":true,";
inline constexpr std::string_view kBannedMessage = "此号已经被封! 无法登陆游戏。";
inline constexpr std::string_view kBannedCaption = "信息：";
inline constexpr std::string_view kReadingTrainsLog = "正在读取玩家火车...(数量多可以能需要久点)";
inline constexpr std::string_view kTrainsReadLog = "读取玩家火车完毕!";

// Request bodies.
std::string my_data_list_body(const SessionInfo &session);
std::string trains_data_body(const SessionInfo &session, std::string_view tok);

// What one MyDataList reply (and, when it has no trains, one getTrainsData reply) makes of the record.
struct PlayerDataBuild
{
    PlayerData record;                          // the fields a refresh keeps are left at their zero
    std::vector<std::string> train_oid_batches; // at least one text
    bool parsed = false;                        // the MyDataList reply was JSON
    std::string cash;                           // "cr"."cash" and "cr"."exp" when parsed
    std::string exp;
    bool year_vip = false;
    bool banned = false;            // a platform entry's id reads 0: nothing after the platform is read
    bool trains_requested = false;  // getTrainsData was asked
    std::int32_t server_time_offset = 0; // sync minus the local Unix time when the reply was read
};

struct PlayerDataBuildOptions
{
    bool pace = true;    // sleep 1 ms after every hundredth item and train
    bool publish = true; // write the two log lines and set g_server_time_offset as the reply is read
};

// Reads a MyDataList reply as received. fetchTrains(tok) is asked for the getTrainsData reply when the
// MyDataList reply has no "trs" (absent or null). Any thread; widget-free. A reply that is not JSON, or
// members that are missing or of another type, give empty lists, "null" texts and zero numbers; members
// that should be JSON strings give the text of a number or boolean and "" otherwise; "sync" reads an
// integer as it is, a double truncated, anything else as 0.
PlayerDataBuild build_player_data(std::string_view reply,
    const std::function<std::string(const std::string &tok)> &fetchTrains, const PlayerDataBuildOptions &options = {});
// The same from the reply and its parse (json_parse of that very text), when the parse is at hand.
PlayerDataBuild build_player_data(std::string_view reply, const Common::JsonValue &parsed,
    const std::function<std::string(const std::string &tok)> &fetchTrains, const PlayerDataBuildOptions &options = {});

// Moves a build into g_player (keeping the fields only other features fill) and g_train_oid_batches,
// and writes cash, level and the VIP icon. GUI thread.
void apply_player_data(PlayerDataBuild &&build);

// How many times g_player has been replaced by a refresh. A routine that changes the record around a
// request compares it before and after the wait to learn whether the record it changed is still the
// one in use. GUI thread.
std::uint64_t player_data_generation();

// Loads the player's data and replaces the record. Asks MyDataList until the session check accepts the
// reply: a reply cut short is asked for again, a lost session is repaired on the way, and the attempts
// come further and further apart (RetryBackoff), so a server that stays away costs little. Gives up
// without changing anything when its session ends (or, on a worker, when the thread is asked to stop).
// A banned account shows the message and ends the program, unless the session has ended meanwhile.
// GUI thread (events handled during the waits) or a worker thread.
void RefreshPlayerData();

// Thread routine for StartThread: runs RefreshPlayerData; returns 0.
int RefreshPlayerDataEntry(int argument = 0);

} // namespace Session
