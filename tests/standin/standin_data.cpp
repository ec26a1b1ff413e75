// Game data: the static definition files under "/vos/" and the player data operations MyDataList and
// getTrainsData, answered from World::players for the account whose session the body names.

#include "standin/standin_data.h"

#include <ctime>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

std::string num(std::int64_t value)
{
    return std::to_string(value);
}

// One member written as "key":value, with a leading comma unless it is the first.
class Object
{
public:
    // The value must already be JSON and is copied unchanged; only the key is escaped. Members
    // keep the order of the calls, and a repeated key is written twice.
    Object &raw(const std::string &key, const std::string &value)
    {
        if (!m_text.empty())
            m_text += ',';
        m_text += jsonString(key) + ':' + value;
        return *this;
    }
    Object &str(const std::string &key, const std::string &value) { return raw(key, jsonString(value)); }
    Object &num(const std::string &key, std::int64_t value) { return raw(key, std::to_string(value)); }
    // The braces are added to a copy, so an object without members gives "{}" and more members can
    // follow after a call.
    std::string text() const { return '{' + m_text + '}'; }

private:
    std::string m_text;
};

// Holds plain pointers, so the texts must outlive the seed. The raw JSON fields bring their own
// quotes, which lets one field be a text in one car, a number in another and null in a third.
struct CarSeed
{
    const char *id;
    const char *name;
    const char *softCost; // raw JSON
    const char *display;
    const char *thumbnail; // raw JSON
    const char *hardCost;  // raw JSON
};

// Only the seed's fields differ between cars; the rest is fixed. Numbers are mostly written as
// texts here, but engine_cruise_sound_loop is a real number and departure_sound is null, so a
// reader of the file meets mixed types.
std::string carDef(const CarSeed &seed)
{
    return Object()
        .str("id", seed.id)
        .str("xp_bonus", "5")
        .str("stop_lock", "0")
        .str("speed", "12")
        .str("max_cars", "8")
        .str("hauls_car_def", "0")
        .str("offset", "-34")
        .str("name", seed.name)
        .raw("soft_cost", seed.softCost)
        .str("image_source", std::string("cars/") + seed.id + ".swf")
        .str("kph", "120")
        .str("category", "engine")
        .str("is_backwards", "0")
        .raw("anims_config", "{\"run\":[1,2,3],\"idle\":\"a\"}")
        .str("player_level_lock", "3")
        .str("max_stops", "6")
        .str("wall_post_reward", "100")
        .raw("hard_cost", seed.hardCost)
        .str("tender_car_def", "0")
        .str("description", std::string(seed.name) + "，速度快，载客多。")
        .str("capacity_bonus", "2")
        .str("vertical_offset", "-3")
        .str("arrival_sound", "sounds/arrive.mp3")
        .raw("departure_sound", "null")
        .str("rolling_sound_loop", "sounds/roll.mp3")
        .num("engine_cruise_sound_loop", 0)
        .str("display", seed.display)
        .raw("thumbnail_source", seed.thumbnail)
        .text();
}

// Both numbers go out as quoted texts, so level 2 is written as "2".
std::string levelDef(int level, std::int64_t exp, const std::string &name)
{
    return Object().str("level", num(level)).str("name", name).str("exp", num(exp)).text();
}

// hardCost and cargo are raw JSON, the other parameters plain values. Much is derived from the
// level: level 2 gives player_level_lock "4", capacity "12", soft_cost "2000", node_def_id "902"
// and harvest_point_to_next_level 100, the last as a number without quotes.
std::string industryDef(const std::string &id, const std::string &name, int level, const std::string &hardCost,
                        const std::string &cargo)
{
    return Object()
        .str("id", id)
        .str("name", name)
        .str("level", num(level))
        .str("player_level_lock", num(level * 2))
        .str("capacity", num(10 + level))
        .raw("hard_cost", hardCost)
        .str("soft_cost", num(1000 * level))
        .str("image_source", "houses/" + id + ".swf")
        .str("x_offset", "-12")
        .str("y_offset", "7")
        .raw("harvest_point_to_next_level", num(50 * level))
        .str("node_def_id", num(900 + level))
        .str("production_rate", "0.5")
        .str("thumbnail_source", "houses/t" + id + ".png")
        .raw("anims_config", "null")
        .str("display", "1")
        .raw("cargo_ids", cargo)
        .text();
}

// Gives count slots with consecutive cargo ids. For first 11 and count 2 the slots are 110 and
// 111, the cargo ids 11 and 12 and the weights 10 and 20. A count of 0 gives "[]".
std::string cargoSlots(int first, int count)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += Object()
                   .str("id", num(first * 10 + i))
                   .str("cargo_def_id", num(first + i))
                   .str("weight", num(10 * (i + 1)))
                   .text();
    }
    return out + "]";
}

// hc, ht, iu and luid are copied as raw JSON, so the item must hold them as valid JSON values,
// with quotes where a text is meant.
std::string itemJson(const GameItem &item)
{
    Object object;
    // The id has three forms: idJson is written as it stands and wins over the others, idAbsent
    // drops the member, and otherwise id goes out as a quoted text.
    if (!item.idJson.empty())
        object.raw("id", item.idJson);
    else if (!item.idAbsent)
        object.str("id", item.id);
    object.str("player_id", "4242")
        .str("pid", item.pid)
        .raw("hc", item.hc)
        .raw("ht", item.ht)
        .str("src", item.src);
    if (!item.ptAbsent)
        object.str("pt", item.pt);
    return object.raw("iu", item.iu)
        .raw("luid", item.luid)
        .str("pos", item.pos)
        .num("ts_create", item.tsCreate)
        .num("ts_update", item.tsUpdate)
        .text();
}

// The times are numbers, but arr_or becomes null when arrOrNull is set, whatever arrOr holds. A
// route without friends gets an empty fbuids array, not a missing member.
std::string routeJson(const GameRoute &route)
{
    std::string fbuids = "[";
    for (std::size_t i = 0; i < route.fbuids.size(); ++i)
        fbuids += (i ? "," : "") + num(route.fbuids[i]);
    fbuids += "]";
    return Object()
        .str("id", route.id)
        .str("nas", route.nas)
        .str("nts", route.nts)
        .str("rti", route.rti)
        .str("ctid", route.ctid)
        .raw("fbuids", fbuids)
        .num("arr_here", route.arrHere)
        .raw("arr_or", route.arrOrNull ? std::string("null") : num(route.arrOr))
        .text();
}

// oid, sidx, instant_fuel, ldo and item_id are raw JSON taken from the train, so each must be
// non-empty and valid; the remaining texts are quoted here.
std::string trainJson(const GameTrain &train)
{
    return Object()
        .num("arr_here", train.arrHere)
        .raw("arr_or", train.arrOrNull ? std::string("null") : num(train.arrOr))
        .str("id", train.id)
        .raw("oid", train.oid)
        .raw("sidx", train.sidx)
        .raw("instant_fuel", train.fuel)
        .str("nas", train.nas)
        .raw("ldo", train.ldo)
        .str("ctid", train.ctid)
        .str("rti", train.rti)
        .raw("item_id", train.itemId)
        .str("nts", train.nts)
        .text();
}

// Calls write once for each element in vector order and joins the results with commas; write may
// be a function or a lambda. An empty vector gives "[]".
template <typename T, typename F>
std::string list(const std::vector<T> &elements, F write)
{
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += write(elements[i]);
    }
    return out + "]";
}

// Shared by myDataListReply and trainsDataReply, so a train reads the same in both replies.
std::string trainList(const GamePlayer &player)
{
    return list(player.trains, trainJson);
}

// The player of the account whose session the body names, or null.
void installDefinitions(Servers &servers, const std::string &role)
{
    // Makes one GET handler per file. file and make are copied because the handler outlives this
    // call, while servers is held by reference and must outlive its routes. make is a plain
    // function pointer, so the lambdas passed below may not capture anything.
    auto serve = [&servers](const std::string &file, std::string (*make)(const DefinitionFiles &)) {
        return [&servers, file, make](const httplib::Request &, httplib::Response &response) {
            std::string text;
            {
                // The definitions are read, and the text is built, under the lock; only the
                // finished copy is used after it is released.
                std::lock_guard lock(servers.worldMutex());
                const DefinitionFiles &defs = servers.world().players.definitions;
                // Looked up on each request, so a change to the world shows in the next answer.
                // The presence of the entry decides, not its content: an empty raw text is served
                // as an empty file.
                auto raw = defs.raw.find(file);
                text = raw != defs.raw.end() ? raw->second : make(defs);
            }
            response.set_content(text, "application/json");
        };
    };
    // The count is read from the world at request time and picks the built-in or the generated
    // file.
    servers.get(role, "/vos/car_defs.json",
                serve("car_defs.json", [](const DefinitionFiles &d) { return carDefsFile(d.cars); }));
    servers.get(role, "/vos/levels.json",
                serve("levels.json", [](const DefinitionFiles &d) { return levelsFile(d.levels); }));
    servers.get(role, "/vos/industry_node_defs.json",
                serve("industry_node_defs.json", [](const DefinitionFiles &d) { return industryDefsFile(d.houses); }));
    // This file and the cargo file below have a fixed text, so their lambdas ignore the
    // definitions; an entry in defs.raw still replaces them.
    servers.get(role, "/vos/midautumn_defs.json",
                serve("midautumn_defs.json", [](const DefinitionFiles &) { return mixtureDefsFile(); }));
    servers.get(role, "/vos/cargo_defs.json",
                serve("cargo_defs.json", [](const DefinitionFiles &) { return cargoDefsFile(); }));
}

void installPlayerData(Servers &servers, const std::string &role)
{
    servers.post(role, "/traindb/MyDataList", [&servers](const httplib::Request &request, httplib::Response &response) {
        std::string text;
        {
            std::lock_guard lock(servers.worldMutex());
            // Recorded before the session is looked up, so requests answered with the lost session
            // reply are recorded too.
            servers.world().players.bodies.emplace_back(request.path, request.body);
            const GamePlayer *player = sessionPlayer(servers.world(), request.body);
            // The null check comes first because both later branches read the player. A non-empty
            // rawMyDataList then replaces the whole generated reply.
            if (!player)
                text = lostSessionReply();
            else if (!player->rawMyDataList.empty())
                text = player->rawMyDataList;
            else
                text = myDataListReply(*player, std::int64_t(std::time(nullptr)) + player->clockSkew);
        }
        response.set_content(text, "text/plain; charset=utf-8");
    });

    servers.post(role, "/traindb/getTrainsData", [&servers](const httplib::Request &request, httplib::Response &response) {
        std::string text;
        {
            std::lock_guard lock(servers.worldMutex());
            // As for MyDataList, the body is recorded even if the request is then refused.
            servers.world().players.bodies.emplace_back(request.path, request.body);
            const GamePlayer *player = sessionPlayer(servers.world(), request.body);
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            if (!player)
                text = lostSessionReply();
            else if (body.value(QStringLiteral("tok")).toString().toStdString() != player->tok
                     || body.value(QStringLiteral("page")).toInt() != 1)
                text = "{\"res\":-2,\"msg\":\"参数错误\"}";
            else if (!player->rawTrainsData.empty())
                text = player->rawTrainsData;
            else
                text = trainsDataReply(*player);
        }
        response.set_content(text, "text/plain; charset=utf-8");
    });
}

} // namespace

// A negative count gives the built-in file as well. Both branches collect their members in one
// text, and the version member is the same for either.
std::string carDefsFile(int count)
{
    std::string members;
    auto add = [&members](const std::string &name, const std::string &def) {
        if (!members.empty())
            members += ',';
        members += jsonString(name) + ':' + def;
    };
    if (count <= 0) {
        // The seeds vary the JSON forms on purpose of coverage: soft_cost and hard_cost appear as
        // text and as number, display once as "0" and thumbnail_source once as null. Each seed's
        // id is also its member name.
        const CarSeed seeds[] = {
            {"101", "蒸汽机车", "\"5000\"", "1", "\"cars/t101.png\"", "12"},
            {"102", "东风4型", "8000", "1", "\"cars/t102.png\"", "\"3\""},
            {"103", "和谐号", "\"120000\"", "1", "\"cars/t103.png\"", "40"},
            {"104", "绿皮车厢", "\"0\"", "1", "\"cars/t104.png\"", "0"},
            {"105", "观光列车", "\"9000\"", "0", "\"cars/t105.png\"", "0"},
            {"106", "邮政车", "\"7000\"", "1", "null", "0"},
        };
        // This entry has an id and a name and none of the other fields, so a reader of the file
        // can't count on every definition being complete.
        add("0", "{\"id\":\"0\",\"name\":\"占位\"}");
        for (const CarSeed &seed : seeds)
            add(seed.id, carDef(seed));
    } else {
        for (int i = 1; i <= count; ++i) {
            // Generated ids start at 1001. For i = 7 the id is "1007", the soft cost "700" and
            // display "0", as for every seventh car.
            const std::string id = num(1000 + i);
            const std::string name = "列车" + num(i);
            const std::string cost = "\"" + num(100 * i) + "\"";
            // The seed points into id, name and cost, so these locals must stay alive and
            // unchanged until carDef has run.
            const CarSeed seed{id.c_str(), name.c_str(), cost.c_str(), i % 7 == 0 ? "0" : "1", "\"cars/t.png\"", "5"};
            add(id, carDef(seed));
        }
    }
    return "{\"car_defs\":{" + members + "},\"version\":\"12.049\"}";
}

std::string levelsFile(int count)
{
    std::string out = "{\"levels\":[";
    static const char *const kNames[] = {"见习站长", "站务员", "值班员", "副站长", "站长",
                                         "段长", "局长", "铁路专家", "铁路大亨", "铁路之王"};
    // The built-in count of 10 must equal the number of entries in kNames, which is indexed with i
    // - 1 below.
    const int n = count > 0 ? count : 10;
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            out += ',';
        // Experience grows by 100 more at each step: levels 1, 2, 3 and 10 need 0, 100, 300 and
        // 4500. The cast comes before the multiplication so that high levels are computed in 64
        // bits.
        out += levelDef(i, std::int64_t(i - 1) * i * 50, count > 0 ? "等级" + num(i) : kNames[i - 1]);
    }
    return out + "]}";
}

// Ids 12 and 21 tie in with the built-in industry file, where cargoSlots(11, 2) gives 11 and 12
// and cargoSlots(21, 1) gives 21. Changing the ids on one side breaks that match.
std::string cargoDefsFile()
{
    // Member names are not the ids: the list follows the file's order, not the keys'.
    return "{\"cargo_defs\":{"
           "\"k_wood\":{\"id\":12,\"display_name\":\"伐木工\",\"xp\":5},"
           "\"a_baker\":{\"id\":\"21\",\"display_name\":\"面包师\",\"xp\":\"8\"},"
           "\"m_tourist\":{\"id\":86,\"display_name\":\"游客\",\"xp\":3},"
           "\"z_none\":{\"id\":99,\"display_name\":\"宇航员\",\"xp\":50}"
           "}}";
}

// The built-in file has two names with two levels each, under separate ids. Their hard costs cover
// an integer, a quoted number and a fraction, and the last house has no cargo at all.
std::string industryDefsFile(int count)
{
    std::string out = "{\"levels\":[";
    if (count <= 0) {
        out += industryDef("301", "小木屋", 1, "0", cargoSlots(11, 2)) + ','
            + industryDef("302", "小木屋", 2, "\"15\"", cargoSlots(11, 3)) + ','
            + industryDef("311", "面包房", 1, "25", cargoSlots(21, 1)) + ','
            + industryDef("312", "面包房", 2, "30.9", "[]");
    } else {
        for (int i = 1; i <= count; ++i) {
            if (i > 1)
                out += ',';
            // The remainders spread the values: i = 7 gives id "3007", level 3, hard cost 7 and
            // two slots with cargo ids 7 and 8. Levels stay within 1 to 5 and slots within 1 to 3.
            out += industryDef(num(3000 + i), "房屋" + num(i), 1 + i % 5, num(i % 40), cargoSlots(i, 1 + i % 3));
        }
    }
    return out + "],\"node_defs\":[],\"upgrade_costs\":[]}";
}

std::string mixtureDefsFile()
{
    // The file writes its Chinese as \u escapes.
    return "{\"mixture_defs\":[{\"id\":1,\"name\":\"\\u6708\\u997c\",\"rate\":\"0.5\",\"total\":100},"
           "{\"id\":\"2\",\"name\":\"\\u706f\\u7b3c\",\"rate\":0.25,\"total\":\"40\"}]}";
}

// The ids are linked across the lists, so change them together: trains refer to the station item,
// and requests repeat train oids and friend numbers used here.
GamePlayer demoPlayer()
{
    GamePlayer player;
    // The entry "7" has no flag, unlike its neighbours, so the platform also covers that form.
    player.platform = {"12|1", "7", "30|0", "15|1"};
    GameItem house;
    house.id = "9001";
    house.pid = "301";
    house.hc = "3";
    house.pos = "35,17";
    player.items.push_back(house);
    // push_back stored a copy, so the same variable serves for the second house, and fields not
    // set again carry over from the first.
    house.id = "9002";
    house.pid = "311";
    house.hc = "2.9";
    house.pos = "3.9,-2.5";
    // iu is written raw by itemJson, so the quotes inside make it a text in the reply.
    house.iu = "\"1\"";
    player.items.push_back(house);
    GameItem station;
    station.id = "9003";
    station.pid = "51";
    station.pt = "station";
    station.pos = "40";
    player.items.push_back(station);

    GameRoute route;
    route.id = "700";
    route.fbuids = {4242, 5353, 6464};
    route.arrHere = 1700000100;
    route.arrOr = 1700000200;
    player.routes.push_back(route);
    // Route 701 keeps both times of route 700; only its id, ctid and the emptied friends list
    // differ.
    route.id = "701";
    route.ctid = "103";
    route.fbuids.clear();
    player.routes.push_back(route);

    // Gives trains 8001 to 8003 with oids 5001 to 5003; the third has a different ctid from the
    // first two.
    for (int i = 1; i <= 3; ++i) {
        GameTrain train;
        train.id = num(8000 + i);
        train.oid = num(5000 + i);
        train.ctid = i == 3 ? "103" : "101";
        train.sidx = num(i);
        train.arrHere = 1700000000 + i;
        train.arrOr = 1700001000 + i;
        // This is the id of the station item added above.
        train.itemId = "9003";
        player.trains.push_back(train);
    }
    // 5353 and 6464 are also friends on route 700, and 5001 and 5002 are the oids of the first two
    // trains.
    player.requests = {{"66", "5353", "5001"}, {"67", "6464", "5002"}};
    player.las = 1699999000;
    return player;
}

GamePlayer generatedPlayer(int trains, int items, int routes)
{
    // Starting from the demo player keeps its requests and las; the four lists cleared next are
    // filled anew to the given sizes.
    GamePlayer player = demoPlayer();
    player.items.clear();
    player.trains.clear();
    player.routes.clear();
    player.platform.clear();
    // Gives 48 entries, "10|0", "11|1", "12|1", "13|0" and so on, with flag 0 on every third.
    for (int i = 0; i < 48; ++i)
        player.platform.push_back(num(10 + i) + (i % 3 ? "|1" : "|0"));
    for (int i = 1; i <= items; ++i) {
        GameItem item;
        item.id = num(100000 + i);
        // The pids run from 3001 to 3500, the ids industryDefsFile gives for a count of 500; with
        // a smaller count some items have no definition there.
        item.pid = num(3001 + i % 500);
        item.hc = num(i % 9);
        // Lays the items out in rows of 80: i = 165 gives "5,2".
        item.pos = num(i % 80) + "," + num(i / 80);
        player.items.push_back(item);
    }
    for (int i = 1; i <= routes; ++i) {
        GameRoute route;
        route.id = num(70000 + i);
        route.fbuids = {4242, 5000 + i, 6000 + i};
        player.routes.push_back(route);
    }
    // Fields not set here keep the defaults of GameTrain; arrOr lies 3600 seconds after arrHere.
    for (int i = 1; i <= trains; ++i) {
        GameTrain train;
        train.id = num(800000 + i);
        train.oid = num(500000 + i);
        train.arrHere = 1700000000 + i;
        train.arrOr = 1700003600 + i;
        player.trains.push_back(train);
    }
    return player;
}

// Nested objects are built first as texts and then inserted with raw(), since str() would quote
// them.
std::string myDataListReply(const GamePlayer &player, std::int64_t serverNow)
{
    std::string platform = "[";
    // A banned player gets "0|0" for each entry, so the platform keeps its length but loses its
    // content.
    for (std::size_t i = 0; i < player.platform.size(); ++i)
        platform += (i ? "," : "") + jsonString(player.banned ? std::string("0|0") : player.platform[i]);
    platform += "]";
    const std::string mr = Object().str("sl", player.sl).raw("pl", platform).num("lv", 3).text();
    const std::string cr =
        Object().str("cash", player.cash).str("exp", player.exp).str("tok", player.tok).raw("mr", mr).text();
    const std::string uinfo = Object()
                                  .str("nick", "小镇居民")
                                  .raw("is_vip", player.vip ? "true" : "false")
                                  .raw("is_year_vip", player.yearVip ? "true" : "false")
                                  .num("vip_level", 3)
                                  .text();
    Object reply;
    reply.num("res", 0)
        .raw("cr", cr)
        .raw("uinfo", uinfo)
        .raw("its", list(player.items, itemJson))
        .raw("ltrs", list(player.routes, routeJson));
    // With trainsInMyData off the member is missing altogether, not empty; the trains are then
    // found only through trainsDataReply.
    if (player.trainsInMyData)
        reply.raw("trs", trainList(player));
    // In the sync member further down, a non-zero player.sync wins over serverNow, so 0 means the
    // current time and can't itself be sent as a fixed value.
    reply.raw("reqs", list(player.requests, [](const GameRequest &r) {
             return Object().str("id", r.id).raw("efbuid", r.efbuid).raw("oid", r.oid).text();
         }))
        .num("sync", player.sync != 0 ? player.sync : serverNow)
        .num("las", player.las)
        .num("sec", player.sec)
        .num("stranger", player.stranger)
        .raw("midautumn", Object().num("topicID", player.topicId).raw("answered", "[1,2]").text());
    return reply.text();
}

std::string trainsDataReply(const GamePlayer &player)
{
    // total is the full number of trains, equal to the length of trs, because nothing is split
    // into pages.
    return Object().num("res", 0).raw("trs", trainList(player)).num("page", 1).num("total", std::int64_t(player.trains.size())).text();
}

// The name is inserted without escaping, so it must already be fit for a JSON text. The other
// values follow from uid: 5001 gives exp 1, is_vip true because it is odd, and vip_level null
// because it is divisible by 3.
std::string friendRow(int uid, const std::string &name)
{
    return "{\"uid\":\"" + std::to_string(uid) + "\",\"qzonename\":\"" + name
        + "\",\"exp\":" + std::to_string(uid % 5000) + ",\"cash\":100,\"first_name\":\"f" + std::to_string(uid)
        + "\",\"pic_square\":\"http://p/" + std::to_string(uid) + ".jpg\",\"is_vip\":" + (uid % 2 ? "true" : "false")
        + ",\"is_year_vip\":false,\"vip_level\":" + (uid % 3 ? "2" : "null") + "}";
}

void installDataRoutes(Servers &servers)
{
    // Both roles get the same handlers over the same world, so a player looks alike on either
    // server.
    for (const std::string role : {"game_1", "game_2"}) {
        installDefinitions(servers, role);
        installPlayerData(servers, role);
    }
}

} // namespace StandIn
