// Passenger loading on the game servers: PlatformUpdate replaces the platform and getCargoMap collects
// a passenger into the atlas. Both are signed: "signal" must be the MD5 of the signed part, the salt
// and the player's sequence number, which each accepted request raises by one. Bodies are recorded in
// PlayerWorld::bodies.

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

// The salt the program is built with; a world may configure another (PlayerWorld::signalSalt).
constexpr const char *kDefaultSalt = "Kv7rL#t2Qm9x$Ws4Pd8n";

// Power a collection costs, by cargo id; other ids cost nothing.
const std::map<std::string, int> &powerCosts()
{
    // Built on the first call and returned by reference, so the find and the end() that cargoMap
    // compares come from the same map.
    static const std::map<std::string, int> costs = {
        {"35", 3}, {"83", 3}, {"80", 2}, {"81", 2}, {"37", 2}, {"3", 1},  {"4", 1},  {"30", 1}, {"31", 1}, {"27", 1},
        {"28", 1}, {"5", 1},  {"6", 1},  {"90", 3}, {"86", 3}, {"91", 2}, {"89", 2}, {"88", 2}, {"85", 1}, {"87", 1},
        {"38", 1}, {"44", 1}, {"95", 3}, {"93", 3}, {"97", 2}, {"96", 2}, {"94", 2}, {"24", 1}, {"36", 1}, {"84", 1},
        {"43", 1},
    };
    return costs;
}

// MD5 of the data as 32 lower-case hex digits. A failure in the digest library gives an empty
// string, which signedCorrectly can't take for a match because it refuses an empty signal first.
std::string md5Hex(const std::string &data)
{
    // The deleter frees the context on the early return as well.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The chain stops at the first failing step, so no update or final runs on a context that was
    // not set up.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1
        || EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1
        || EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// The raw text of a member's value as the body writes it: an array's inside ("pl") or a bare value
// ("cargoID"). Empty when the member is missing.
std::string rawArray(const std::string &body, const std::string &key)
{
    // The marker allows no space around the colon, so the body must be written compactly. The text
    // is cut from the body instead of being rebuilt from parsed JSON, since the signature covers
    // the exact characters sent.
    const std::string marker = "\"" + key + "\":[";
    const std::size_t start = body.find(marker);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + marker.size();
    // The inside ends at the first "]", so an entry must not hold that character itself.
    const std::size_t end = body.find(']', from);
    return end == std::string::npos ? std::string() : body.substr(from, end - from);
}

std::string rawValue(const std::string &body, const std::string &key)
{
    const std::string marker = "\"" + key + "\":";
    const std::size_t start = body.find(marker);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + marker.size();
    // A bare value ends at the next comma or closing brace: {"cargoID":35,"tok":"a"} gives 35. A
    // quoted value would keep its quotes.
    const std::size_t end = body.find_first_of(",}", from);
    return end == std::string::npos ? std::string() : body.substr(from, end - from);
}

// The signed text is part, salt and sequence number joined without separators: with sec at 7, the
// part {"cargoID":35} is followed by the salt and then "7". The callers raise sec only after a
// request succeeds, so a refused one can be sent again with the same number.
bool signedCorrectly(const World &world, const GamePlayer &player, const QJsonObject &request, const std::string &part)
{
    const std::string salt = world.players.signalSalt.empty() ? std::string(kDefaultSalt) : world.players.signalSalt;
    const std::string signal = request.value(QStringLiteral("signal")).toString().toStdString();
    return !signal.empty() && signal == md5Hex(part + salt + std::to_string(player.sec));
}

std::string platformUpdate(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
        return refusal(-2, "参数错误");
    // Each forced refusal is used up here, before the signature is looked at, so a badly signed
    // request spends one too. Neither sec nor the platform changes.
    if (player->refusePlatformUpdates > 0) {
        --player->refusePlatformUpdates;
        return refusal(-9, "数据异常");
    }
    if (!signedCorrectly(world, *player, request, "[" + rawArray(body, "pl") + "]"))
        return refusal(-8, "签名错误");
    const QJsonArray pl = request.value(QStringLiteral("pl")).toArray();
    // Entries gather in a local list, so a bad entry or too many of them leaves the player's
    // platform as it was.
    std::vector<std::string> platform;
    for (const QJsonValue &entry : pl) {
        const std::string text = entry.toString().toStdString();
        if (!entry.isString() || text.find('|') == std::string::npos)
            return refusal(-2, "参数错误");
        platform.push_back(text);
    }
    // Eight places for each unit of sl: "3" allows 24 entries and the 25th is refused. Text that
    // is not a number converts to 0, which leaves room for an empty list only.
    const std::int64_t capacity = QByteArray::fromStdString(player->sl).toLongLong() * 8;
    if (std::int64_t(platform.size()) > capacity)
        return refusal(-10, "站台已满");
    player->platform = std::move(platform);
    player->sec += 1;
    // The count is read from the player, as the local list has been moved from.
    return "{\"res\":0,\"num\":" + std::to_string(player->platform.size()) + "}";
}

std::string cargoMap(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
        return refusal(-2, "参数错误");
    const std::string id = rawValue(body, "cargoID");
    // The signed part is rebuilt around the raw id, so it matches only when the client signed the
    // id exactly as its body writes it.
    if (!signedCorrectly(world, *player, request, "{\"cargoID\":" + id + "}"))
        return refusal(-8, "签名错误");
    bool waiting = false;
    // Only an entry that is exactly the id followed by "|0" counts: for id 35 that is "35|0",
    // while "35|1" does not match.
    for (const std::string &entry : player->platform)
        waiting = waiting || entry == id + "|0";
    if (!waiting)
        return refusal(-4, "乘客不存在");
    const auto found = powerCosts().find(id);
    // An id without a listed cost is free, not an error. Power equal to the cost is enough.
    const int cost = found == powerCosts().end() ? 0 : found->second;
    if (player->power < cost)
        return refusal(-7, "您的幸福指数不足");
    player->power -= cost;
    player->sec += 1;
    player->atlas.push_back(id);
    // Experience grows with the cost: id 35 costs 3 and earns 40, a free passenger earns 10.
    return "{\"res\":0,\"cargoID\":" + id + ",\"exp\":" + std::to_string(10 * (cost + 1)) + "}";
}

} // namespace

void installPlatformRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/PlatformUpdate", platformUpdate);
    postGameOperation(servers, "/traindb/getCargoMap", cargoMap);
}

} // namespace StandIn
