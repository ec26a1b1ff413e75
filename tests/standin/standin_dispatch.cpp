// Sending trains on the game servers: TrainDispatch (a train) and LocTrainDispatch (one of the
// player's routes) take the boarding passengers off the platform, send the train away for
// GamePlayer::tripSeconds and pay experience and cash; ProfilesList names players, TrainDetailsList
// gives the friends on a train's route, and ProductsList answers the start-up's GET. Bodies are
// recorded in PlayerWorld::bodies.

#include <ctime>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <httplib.h>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

// Names go out as \u escapes, as the game server writes them.
std::string escapedName(const std::string &name)
{
    std::string out;
    // The loop runs over UTF-16 units, so a character beyond U+FFFF becomes two escapes, a
    // surrogate pair, which is the form JSON expects.
    for (const QChar c : QString::fromStdString(name)) {
        // Quotes and backslashes are escaped as well, so the result can be put between quotes
        // without jsonString().
        if (c.unicode() < 0x80 && c != u'"' && c != u'\\') {
            out += char(c.unicode());
        } else {
            // An escape takes six characters and the closing zero, so eight bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c.unicode()));
            out += escape;
        }
    }
    return out;
}

std::int64_t serverNow(const GamePlayer &player)
{
    return std::int64_t(std::time(nullptr)) + player.clockSkew;
}

// Lets an id arrive as text or number: "8001" and 8001 give the same result. Other types give an
// empty text.
std::string idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toStdString();
    if (value.isDouble())
        return std::to_string(value.toInteger());
    return {};
}

// Whether the boarding counts ct and the platform left pl make up the platform the server holds:
// the boarding passengers from its front, the rest in order.
bool platformMatches(const GamePlayer &player, const std::map<std::string, std::int64_t> &ct, std::int64_t boarded,
                     const std::vector<std::string> &pl)
{
    // The sizes are checked first because both loops below index the platform without a check of
    // their own. With four entries and one boarded, pl must have exactly three.
    if (boarded < 0 || boarded > std::int64_t(player.platform.size())
        || std::int64_t(player.platform.size()) - boarded != std::int64_t(pl.size()))
        return false;
    // Boarding passengers are compared as counts per id, so their order doesn't matter, only that
    // they are the front entries. For "12|1" and "7" the counts are one each for 12 and 7.
    std::map<std::string, std::int64_t> counted;
    for (std::int64_t i = 0; i < boarded; ++i) {
        const std::string &entry = player.platform[std::size_t(i)];
        // Without a '|' find() gives npos and substr() then returns the whole entry, so a bare id
        // works too.
        ++counted[entry.substr(0, entry.find('|'))];
    }
    if (counted != ct)
        return false;
    for (std::size_t i = 0; i < pl.size(); ++i) {
        const std::string &entry = player.platform[std::size_t(boarded) + i];
        const std::string id = entry.substr(0, entry.find('|'));
        // An entry the server holds without a flag reads as flag 0.
        if (pl[i] != entry && pl[i] != id + "|0")
            return false;
    }
    return true;
}

// Both dispatches: the session, tok and passengers are checked; trainId names the train (or route)
// and leave() sends it, giving false when there is no such train at the station.
template <typename Find>
std::string dispatch(World &world, const std::string &body, const char *idKey, Find find)
{
    // The order is all checks first, then the changes, so a refused request leaves trains,
    // platform and balances as they were; only platformMismatches may have grown.
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!document.isObject())
        return refusal(-2, "参数错误");
    const QJsonObject request = document.object();
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
        return refusal(-2, "参数错误");
    const QJsonValue ctValue = request.value(QStringLiteral("ct"));
    const QJsonValue plValue = request.value(QStringLiteral("pl"));
    if (!ctValue.isObject() || !plValue.isArray())
        return refusal(-2, "参数错误");

    std::map<std::string, std::int64_t> ct;
    std::int64_t boarded = 0;
    const QJsonObject counts = ctValue.toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A count of 0 is refused too; it would put an id into ct that platformMatches never
        // counts.
        if (!it.value().isDouble() || it.value().toInteger() < 1)
            return refusal(-2, "参数错误");
        ct[it.key().toStdString()] = it.value().toInteger();
        boarded += it.value().toInteger();
    }
    std::vector<std::string> pl;
    for (const QJsonValue &entry : plValue.toArray()) {
        const std::string text = entry.toString().toStdString();
        // toString() gives an empty text for a non-string entry. The flag is required here, so an
        // entry the server holds as "7" must be sent as "7|0".
        if (!entry.isString() || text.find('|') == std::string::npos)
            return refusal(-2, "参数错误");
        pl.push_back(text);
    }

    const std::int64_t now = serverNow(*player);
    const std::string trainId = idText(request.value(QString::fromUtf8(idKey)));
    bool toOwner = false;
    // The result points into the player's trains or routes and stays valid only while that vector
    // isn't changed. As this comes before the platform check, a missing train is answered with -6
    // even if the passengers are wrong as well.
    std::int64_t *arrHere = find(*player, request, trainId, now, toOwner);
    if (!arrHere)
        return refusal(-6, "列车不在车站");
    // A mismatch is counted in either case, but it stops the dispatch only when checkPlatform is
    // set; otherwise the request's own numbers are used below.
    if (!platformMatches(*player, ct, boarded, pl)) {
        ++player->platformMismatches;
        if (player->checkPlatform)
            return refusal(-5, "乘客数据错误");
    }

    // From here on the platform is what the request sent, flags included.
    player->platform = pl;
    // Pay depends on the number of passengers alone; an empty ct pays 0 and the train still
    // leaves.
    const std::int64_t exp = boarded * player->expPerPassenger;
    const std::int64_t cash = boarded * player->cashPerPassenger;
    // The leading "0" lets an empty text count as 0, where std::stoll would throw, and doesn't
    // change other unsigned decimal numbers.
    player->exp = std::to_string(std::stoll("0" + player->exp) + exp);
    player->cash = std::to_string(std::stoll("0" + player->cash) + cash);
    player->las = now;
    std::string reply = "{\"res\":0,\"exp\":" + std::to_string(exp) + ",\"cash\":" + std::to_string(cash) + ",";
    // Such a train is removed instead of getting a new arrival time, so the reply has no arr_here.
    if (toOwner) {
        auto &trains = player->trains;
        for (auto it = trains.begin(); it != trains.end(); ++it) {
            // The train is recognised by the address of its arrHere. The loop must end after the
            // erase, which invalidates both the iterator and arrHere.
            if (&it->arrHere == arrHere) {
                trains.erase(it);
                break;
            }
        }
    } else {
        *arrHere = now + player->tripSeconds;
        reply += "\"arr_here\":" + std::to_string(*arrHere) + ",";
    }
    return reply + "\"las\":" + std::to_string(now) + ",\"sync\":" + std::to_string(now) + "}";
}

std::string trainDispatch(World &world, const std::string &body)
{
    // The train must match both sid and oid, have arrOrNull set and have arrived by the server's
    // time. The lambda also reports through toOwner whether dispatch() should remove it.
    return dispatch(world, body, "sid",
        [](GamePlayer &player, const QJsonObject &request, const std::string &id, std::int64_t now,
            bool &toOwner) -> std::int64_t * {
            const std::string oid = idText(request.value(QStringLiteral("oid")));
            for (GameTrain &train : player.trains) {
                if (train.id == id && train.oid == oid && train.arrOrNull && train.arrHere <= now) {
                    toOwner = train.returnsToOwner;
                    return &train.arrHere;
                }
            }
            return nullptr;
        });
}

std::string routeDispatch(World &world, const std::string &body)
{
    // Routes are found by ltid alone and leave toOwner at false, so a route always stays and gets
    // a new arrival time.
    return dispatch(world, body, "ltid",
        [](GamePlayer &player, const QJsonObject &, const std::string &id, std::int64_t now,
            bool &) -> std::int64_t * {
            for (GameRoute &route : player.routes) {
                if (route.id == id && route.arrOrNull && route.arrHere <= now)
                    return &route.arrHere;
            }
            return nullptr;
        });
}

// Asked with the access token alone.
std::string profilesList(World &world, const std::string &body)
{
    // Counts down one failure per request: with 2, two requests get this plain text, which isn't
    // JSON, and the third is answered normally. It comes before the token check, so the token
    // plays no part in it.
    if (world.players.overloadedProfiles > 0) {
        --world.players.overloadedProfiles;
        return "Connection failed: SQLSTATE[HY000] [1040] Too many connections";
    }
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    const std::string fbtok = request.value(QStringLiteral("fbtok")).toString().toStdString();
    bool known = false;
    for (const auto &[number, account] : world.accounts) {
        // The account's token is percent-decoded before it is compared with the one in the body.
        // An empty fbtok matches no account, and neither does one whose session is lost.
        known = known
            || (!fbtok.empty() && !account.sessionLost
                && fbtok == QByteArray::fromPercentEncoding(QByteArray::fromStdString(account.token)).toStdString());
    }
    if (!known)
        return lostSessionReply();
    std::string profiles;
    for (const QJsonValue &id : request.value(QStringLiteral("ids")).toArray()) {
        const std::string uid = idText(id);
        std::string name;
        // Names of players with an account come first; the profiles map is asked only when that
        // gave no name.
        for (const auto &[number, account] : world.accounts) {
            auto player = world.players.byQq.find(number);
            if (account.uid == uid && !uid.empty() && player != world.players.byQq.end())
                name = player->second.name;
        }
        if (auto other = world.players.profiles.find(uid); name.empty() && other != world.players.profiles.end())
            name = other->second;
        // Unknown ids are skipped without an error, so the answer can have fewer entries than were
        // asked for.
        if (name.empty())
            continue;
        profiles += std::string(profiles.empty() ? "" : ",") + "{\"uid\":" + jsonString(uid) + ",\"name\":\""
            + escapedName(name) + "\",\"level\":5}";
    }
    return "{\"res\":0,\"profiles\":[" + profiles + "]}";
}

std::string trainDetailsList(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    // Prepared replies are used up from the front, one per request, and go out before tok is
    // checked.
    if (!world.players.rawTrainDetails.empty()) {
        std::string raw = world.players.rawTrainDetails.front();
        world.players.rawTrainDetails.erase(world.players.rawTrainDetails.begin());
        return raw;
    }
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
        return refusal(-2, "参数错误");
    std::string details;
    for (const QJsonValue &value : request.value(QStringLiteral("oids")).toArray()) {
        const std::string oid = idText(value);
        std::string fbuids;
        // An oid without friends still gets its entry, with an empty fbuids array.
        if (auto found = world.players.trainFbuids.find(oid); found != world.players.trainFbuids.end()) {
            for (const std::string &uid : found->second)
                fbuids += std::string(fbuids.empty() ? "" : ",") + jsonString(uid);
        }
        // The stored value is inserted as raw JSON, and null stands in when the oid has none.
        const auto pending = world.players.trainPending.find(oid);
        details += std::string(details.empty() ? "" : ",") + "\"" + oid + "\":{\"fbuids\":[" + fbuids
            + "],\"pending_player_id\":" + (pending != world.players.trainPending.end() ? pending->second : "null")
            + ",\"ids\":[]}";
    }
    return "{\"res\":0,\"detail\":{" + details + "}}";
}

} // namespace

void installDispatchRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/TrainDispatch", trainDispatch);
    postGameOperation(servers, "/traindb/LocTrainDispatch", routeDispatch);
    postGameOperation(servers, "/traindb/ProfilesList", profilesList);
    postGameOperation(servers, "/traindb/TrainDetailsList", trainDetailsList);
    // ProductsList is a GET with a fixed answer that doesn't touch the world, so it is registered
    // directly for each role and takes no lock.
    for (const std::string role : {"game_1", "game_2"}) {
        servers.get(role, "/traindb/ProductsList", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("{\"res\":0,\"products\":[]}", "text/plain; charset=utf-8");
        });
    }
}

} // namespace StandIn
