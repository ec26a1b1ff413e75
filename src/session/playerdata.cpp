/*
 * Turns the server's MyDataList reply into a fresh PlayerData record and swaps it in for the one
 * in use. RefreshPlayerData drives the path: fetchMyDataList posts until the session check accepts
 * a reply, build_player_data reads the JSON into a PlayerDataBuild without touching g_player, and
 * apply_player_data moves that build in and updates the widgets. When the reply carries no trains,
 * the build asks for a second reply through a callback, using the token just read. Network and
 * parsing may run on a worker, but the globals belong to the GUI thread, so the finished build is
 * handed across to it.
 */
#include "session/playerdata.h"

#include <memory>
#include <optional>

#include "common/backoff.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/guicall.h"

namespace Session {

namespace {

using Common::json_member_string;
using Common::json_member_unquoted;
using Common::JsonValue;

// Holds QPointers, so a widget that has been destroyed reads as null and apply_player_data passes
// over it.
PlayerDataView g_view; // GUI thread only
// Starts at 0 and goes up by one with each apply_player_data, so 0 means that no refresh has
// landed yet.
std::uint64_t g_generation = 0; // GUI thread only

JsonValue member(const JsonValue &object, std::string_view key)
{
    return Common::json_get_member(object, key);
}

// Takes only real JSON numbers: 1700000000.9 gives 1700000000, while the string "1700000000" gives
// 0. An integer outside the 32-bit range is held at the nearest limit instead of wrapping.
std::int32_t readSync(const JsonValue &reply)
{
    const Common::JsonScalar scalar = Common::json_get_value(member(reply, "sync"));
    if (const auto *integer = std::get_if<std::int64_t>(&scalar))
        return Common::clamp_to_int32(*integer);
    if (const auto *real = std::get_if<double>(&scalar))
        return Common::truncate_to_int32(*real);
    return 0;
}

void readItem(const JsonValue &element, PlayerItem &item)
{
    item.id = json_member_string(element, "id");
    item.player_id = json_member_string(element, "player_id");
    item.pid = json_member_string(element, "pid");
    // Goes through a double, so a value written with a fraction is cut toward zero: 2.9 becomes 2.
    item.hc = Common::truncate_to_int32(Common::to_double(json_member_unquoted(element, "hc")));
    item.ht = json_member_unquoted(element, "ht");
    item.src = json_member_string(element, "src");
    // Sent back bare by a house upgrade: null or a number must go back as it came.
    item.pt = json_member_unquoted(element, "pt");
    item.iu = json_member_unquoted(element, "iu");
    item.luid = json_member_unquoted(element, "luid");
    const std::vector<std::string> pieces = Common::text_split(json_member_unquoted(element, "pos"), ",");
    // Only an exact pair counts: "3,5" gives x 3 and y 5, while "3" or "3,5,7" leaves the position
    // at 0,0.
    if (pieces.size() == 2) {
        item.pos.x = Common::truncate_to_int32(Common::to_double(pieces[0]));
        item.pos.y = Common::truncate_to_int32(Common::to_double(pieces[1]));
    }
    item.ts_create = json_member_unquoted(element, "ts_create");
    item.ts_update = json_member_unquoted(element, "ts_update");
}

void readRoute(const JsonValue &element, PlayerRoute &route)
{
    route.id = json_member_string(element, "id");
    route.nas = json_member_string(element, "nas");
    route.nts = json_member_string(element, "nts");
    route.rti = json_member_string(element, "rti");
    route.ctid = json_member_string(element, "ctid");
    const JsonValue fbuids = member(element, "fbuids");
    const int n = Common::json_array_length(fbuids);
    route.fbuids.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        route.fbuids[static_cast<std::size_t>(i)] = Common::to_int(Common::json_to_text(Common::json_array_get_item(fbuids, i)));
    route.arr_here = json_member_unquoted(element, "arr_here");
    route.arr_or = json_member_unquoted(element, "arr_or");
}

// Fills build.record.trains and, in the same pass, joins the oids into the comma-separated
// batches. The source is either the MyDataList value or the getTrainsData reply, since both hold
// "trs" at their top level.
void readTrains(const JsonValue &source, PlayerDataBuild &build, bool pace)
{
    const JsonValue trs = member(source, "trs");
    const int n = Common::json_array_length(trs);
    std::vector<PlayerTrain> &trains = build.record.trains;
    trains.resize(static_cast<std::size_t>(n));
    std::vector<std::string> &batches = build.train_oid_batches;
    // One empty text from the start keeps batches.back() valid and leaves one batch even when
    // there are no trains.
    batches.assign(1, std::string());
    // The running train count at which the current batch closes, not a batch size. With draws of
    // 1200 and then 1500 the limit goes from 1200 to 2700, so 3000 trains split into 1 to 1200,
    // 1201 to 2700 and 2701 to 3000.
    int limit = Common::random_int(1000, 2000);
    for (int i = 1; i <= n; ++i) {
        const JsonValue element = Common::json_array_get_item(trs, i - 1);
        PlayerTrain &train = trains[static_cast<std::size_t>(i - 1)];
        train.arr_here = json_member_unquoted(element, "arr_here");
        train.arr_or = json_member_unquoted(element, "arr_or");
        train.id = json_member_unquoted(element, "id");
        train.oid = json_member_unquoted(element, "oid");
        // Valid only until emplace_back below, which may move the texts to new storage. The oid
        // therefore has to be appended before a new batch is opened.
        std::string &batch = batches.back();
        if (!batch.empty())
            batch += ',';
        batch += train.oid;
        // The test against n keeps an empty batch from being opened behind the last train when the
        // count ends exactly on the limit.
        if (i == limit && i != n) {
            limit += Common::random_int(1000, 2000);
            batches.emplace_back();
        }
        train.sidx = json_member_unquoted(element, "sidx");
        train.instant_fuel = json_member_unquoted(element, "instant_fuel");
        train.nas = json_member_unquoted(element, "nas");
        train.ldo = json_member_unquoted(element, "ldo");
        train.ctid = json_member_unquoted(element, "ctid");
        train.rti = json_member_unquoted(element, "rti");
        train.item_id = json_member_unquoted(element, "item_id");
        train.nts = json_member_unquoted(element, "nts");
        Common::pace_after(i, pace);
    }
}

// EnsureSession for any thread: the session record is written on the GUI thread only, so a repair
// started from a worker runs there while the worker waits.
bool sessionAccepts(const std::string &reply, JsonValue &parsed)
{
    // Here a repair can write the session record directly, and the parse comes back from the same
    // call.
    if (on_gui_thread())
        return EnsureSession(reply, &parsed);
    // A worker sorts the reply out by itself first, so that only a lost session costs the trip to
    // the GUI thread.
    switch (check_reply(reply, &parsed)) {
    case ReplyCheck::Accepted:
        return true;
    case ReplyCheck::Unusable:
        return false;
    case ReplyCheck::Lost:
        break;
    }
    // The lambda shares this flag and holds its own copy of the reply, so it refers to nothing on
    // the worker's stack.
    auto accepted = std::make_shared<bool>(false);
    // A call that reports failure counts as a refused reply, which sends fetchMyDataList on to its
    // next attempt.
    if (!call_on_gui_thread([accepted, reply] { *accepted = EnsureSession(reply); }))
        return false;
    return *accepted;
}

// The text is kept beside its parse because build_player_data looks for the yearly VIP marker in
// the raw bytes.
struct MyDataListReply
{
    std::string text;
    JsonValue parsed; // the session check's parse, which the read takes over
};

// The loop checks first and posts second, so its first pass puts an empty text through the session
// check before anything has been sent. An empty result means that the backoff allowed no further
// attempt, and the caller then leaves the old record in place.
std::optional<MyDataListReply> fetchMyDataList()
{
    MyDataListReply reply;
    Common::RetryBackoff backoff;
    while (!sessionAccepts(reply.text, reply.parsed)) {
        if (!backoff.before_attempt())
            return std::nullopt;
        // The session check may have renewed the keys: read them anew for each attempt.
        reply.text = PostGame("MyDataList", my_data_list_body(session_snapshot()));
    }
    return reply;
}

} // namespace

// The single elements let element 0 of the lists be read before the first load. A refresh gives no
// such promise: it sizes the lists by the reply, so they may be empty afterwards.
PlayerData initial_player_data()
{
    PlayerData data;
    data.platform_ids.assign(1, 0);
    data.platform_flags.assign(1, std::string());
    data.items.resize(1);
    data.routes.resize(1);
    data.routes[0].fbuids.assign(2, 0);
    data.trains.resize(1);
    data.requests.resize(1);
    data.atlas_candidates.assign(1, std::string());
    return data;
}

// Compares the id with its own round trip: "012" reads as 12 and comes back as "12", which
// differs. A number too large for an int fails as well, because no int is written that way.
bool has_item_id(const PlayerItem &item)
{
    return !item.id.empty() && Common::to_text(Common::to_int(item.id)) == item.id;
}

PlayerData g_player = initial_player_data();
// One empty text, the same state readTrains leaves for a player without trains.
std::vector<std::string> g_train_oid_batches(1);

void set_player_data_view(const PlayerDataView &view)
{
    g_view = view;
}

const PlayerDataView &player_data_view()
{
    return g_view;
}

std::string my_data_list_body(const SessionInfo &session)
{
    return JsonBody().session_members(session).str();
}

std::string trains_data_body(const SessionInfo &session, std::string_view tok)
{
    return JsonBody().openkey(session).text("tok", tok).openid(session).fbtok(session).number("page", 1).str();
}

PlayerDataBuild build_player_data(std::string_view reply,
                                  const std::function<std::string(const std::string &tok)> &fetchTrains,
                                  const PlayerDataBuildOptions &options)
{
    // The parse result needs no check here: a failure stays in the value as the type ParseError,
    // which the overload below tests.
    JsonValue value;
    Common::json_parse(value, reply);
    return build_player_data(reply, value, fetchTrains, options);
}

// Reads the members in a fixed order, and two steps depend on it: "sync" comes before "las", which
// may fall back on it, and "tok" comes before the trains, whose request needs it. Text that is not
// JSON does not stop the read; it only leaves parsed false.
PlayerDataBuild build_player_data(std::string_view reply, const Common::JsonValue &value,
    const std::function<std::string(const std::string &tok)> &fetchTrains, const PlayerDataBuildOptions &options)
{
    PlayerDataBuild build;
    PlayerData &record = build.record;

    build.parsed = Common::json_get_type(value) != Common::JsonType::ParseError;
    const JsonValue cr = member(value, "cr");
    // Without this guard an unreadable reply would put placeholder texts into cash and exp.
    // apply_player_data tests the same flag and leaves the shown cash and level alone.
    if (build.parsed) {
        build.cash = json_member_unquoted(cr, "cash");
        build.exp = json_member_unquoted(cr, "exp");
    }
    // A plain byte search, so it matches only when both members stand side by side, in this order
    // and without spaces.
    build.year_vip = Common::text_contains(reply, kYearVipMarker);
    const JsonValue midautumn = member(value, "midautumn");
    record.midautumn = Common::json_to_text(midautumn);

    record.sync = readSync(value);
    // A sync of 1700000100 read at local time 1700000040 gives 60. The subtraction is done in 64
    // bits, so it cannot overflow before the clamp. It stands ahead of the paced loops and the
    // trains request because the time they take would lower the offset.
    build.server_time_offset = Common::clamp_to_int32(std::int64_t(record.sync) - Common::UnixNow());
    // An ended session's data must not set the clock the next session goes by.
    if (options.publish)
        Common::act_for_live_session([&build] { Common::g_server_time_offset.store(build.server_time_offset); });

    const JsonValue mr = member(cr, "mr");
    record.tok = json_member_unquoted(cr, "tok");
    record.sl = json_member_unquoted(mr, "sl");
    record.sec = Common::to_int(json_member_unquoted(value, "sec"));
    record.las = Common::to_int(json_member_unquoted(value, "las"));
    record.stranger = Common::to_int(Common::json_to_text(member(value, "stranger")));
    record.topic_id = Common::to_int(json_member_unquoted(midautumn, "topicID"));
    // A missing or zero "las" takes the server's time of this reply instead.
    if (record.las == 0)
        record.las = record.sync;

    const JsonValue pl = member(mr, "pl");
    const int platformCount = Common::json_array_length(pl);
    // Both lists get their full length at once so that index i means the same platform entry in
    // each. An entry "12|1" gives id 12 and flag "1"; a bare "12" gives flag "0".
    record.platform_ids.assign(static_cast<std::size_t>(platformCount), 0);
    record.platform_flags.assign(static_cast<std::size_t>(platformCount), std::string());
    for (int i = 0; i < platformCount; ++i) {
        const std::vector<std::string> pieces =
            Common::text_split(Common::json_text_unquoted(Common::json_array_get_item(pl, i)), "|");
        // An entry without any piece reads as id 0 like "|1": the account is banned.
        const std::int32_t id = pieces.empty() ? 0 : Common::to_int(pieces[0]);
        if (id == 0) {
            build.banned = true;
            // Leaves the record half filled and asks for no trains, so a caller has to look at
            // banned before it applies the build.
            return build;
        }
        record.platform_ids[static_cast<std::size_t>(i)] = id;
        record.platform_flags[static_cast<std::size_t>(i)] = pieces.size() >= 2 ? pieces[1] : std::string("0");
    }

    const JsonValue its = member(value, "its");
    const int itemCount = Common::json_array_length(its);
    record.items.resize(static_cast<std::size_t>(itemCount));
    // Counts from one because pace_after works on the number of items done, not on the index.
    for (int i = 1; i <= itemCount; ++i) {
        readItem(Common::json_array_get_item(its, i - 1), record.items[static_cast<std::size_t>(i - 1)]);
        Common::pace_after(i, options.pace);
    }

    const JsonValue ltrs = member(value, "ltrs");
    const int routeCount = Common::json_array_length(ltrs);
    record.routes.resize(static_cast<std::size_t>(routeCount));
    for (int i = 0; i < routeCount; ++i)
        readRoute(Common::json_array_get_item(ltrs, i), record.routes[static_cast<std::size_t>(i)]);

    const JsonValue reqs = member(value, "reqs");
    const int requestCount = Common::json_array_length(reqs);
    record.requests.resize(static_cast<std::size_t>(requestCount));
    for (int i = 0; i < requestCount; ++i) {
        const JsonValue element = Common::json_array_get_item(reqs, i);
        RouteRequest &request = record.requests[static_cast<std::size_t>(i)];
        request.id = json_member_unquoted(element, "id");
        request.efbuid = json_member_unquoted(element, "efbuid");
        request.oid = json_member_unquoted(element, "oid");
    }

    // Absent or null "trs" (not an empty array): the trains come from getTrainsData.
    JsonValue trainsValue;
    // A pointer spares copying the parsed reply. trainsValue is declared outside the branch
    // because it has to outlive readTrains.
    const JsonValue *trainSource = &value;
    if (Common::json_get_type(member(value, "trs")) == Common::JsonType::Null) {
        build.trains_requested = true;
        // Without a callback an empty text is parsed, which yields no trains.
        Common::json_parse(trainsValue, fetchTrains ? fetchTrains(record.tok) : std::string());
        trainSource = &trainsValue;
    }
    if (options.publish)
        Common::AppendLog(kReadingTrainsLog);
    readTrains(*trainSource, build, options.pace);
    if (options.publish)
        Common::AppendLog(kTrainsReadLog);
    return build;
}

// Consumes the build: its record and batches are moved out, so the caller must not read them
// afterwards. Widgets, record, batches and counter change in one call on the GUI thread, with no
// wait in between.
void apply_player_data(PlayerDataBuild &&build)
{
    const PlayerDataView &view = g_view;
    if (build.parsed) {
        if (view.编辑框_金钱)
            view.编辑框_金钱->setText(QString::fromStdString(build.cash));
        ShowLevel(build.exp);
    }
    if (view.qz_vip_icon_xl)
        view.qz_vip_icon_xl->setVisible(build.year_vip);

    PlayerData &record = build.record;
    // These four fields must be carried over before g_player is overwritten below. The build
    // leaves them empty or zero, so one left out here would be reset by each refresh.
    record.atlas_candidates = std::move(g_player.atlas_candidates);
    record.powerTime = g_player.powerTime;
    record.resumePowerTime = g_player.resumePowerTime;
    record.maxPower = g_player.maxPower;
    g_player = std::move(record);
    g_train_oid_batches = std::move(build.train_oid_batches);
    ++g_generation;
}

std::uint64_t player_data_generation()
{
    return g_generation;
}

void RefreshPlayerData()
{
    const std::optional<MyDataListReply> reply = fetchMyDataList();
    if (!reply)
        return;

    // Shared so that the lambda handed to the GUI thread owns the build without copying its lists.
    // The snapshot for the trains request is taken when that request is made, so it uses keys
    // renewed while MyDataList was being fetched.
    auto build
        = std::make_shared<PlayerDataBuild>(build_player_data(reply->text, reply->parsed, [](const std::string &tok) {
              // Not passed to the session check: a refused answer just leaves no trains.
              return PostGame("getTrainsData", trains_data_body(session_snapshot(), tok));
          }));

    if (build->banned) {
        // Only the account's own session ends the program: a reply that comes in after a change would
        // end it under the next account.
        call_on_gui_thread([] {
            Common::message_box(kBannedMessage, Common::MessageBoxKind::Ok, kBannedCaption);
        });
        // Tested after the message box, since the session can end while the box is open.
        Common::act_for_live_session([] { Common::end_program(0); });
        // A banned build is never applied, so g_player keeps its previous contents if the program
        // goes on.
        return;
    }
    call_on_gui_thread([build] { apply_player_data(std::move(*build)); });
}

int RefreshPlayerDataEntry(int)
{
    RefreshPlayerData();
    return 0;
}

} // namespace Session
