// The collection sets: hasCollect, answered from the collection of the player whose session the body
// names.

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

// "key":value with a leading comma unless first; an empty value leaves the member out.
void member(std::string &out, const std::string &key, const std::string &value)
{
    if (value.empty())
        return;
    // The text already holds its opening brace, so a size above 1 means an earlier member was
    // written and a comma is due.
    if (out.size() > 1)
        out += ',';
    // The value goes in as raw JSON, so callers add the quotes themselves where they want a text.
    out += '"' + key + "\":" + value;
}

// Writes four sets of nine positions whatever the player holds; the stored values must already be
// JSON, because member() copies them unquoted.
std::string collectionReply(const GameCollection &collection)
{
    std::string col = "{";
    for (int set = 1; set <= 4; ++set) {
        std::string items = "{";
        for (int position = 1; position <= 9; ++position) {
            // Keys run on through the sets: position 3 of set 2 is 10 * 1 + 3 = "13", so no
            // multiple of ten occurs.
            const std::string key = std::to_string(10 * (set - 1) + position);
            const auto found = collection.items.find(key);
            // An item without an entry is written as 0, while one stored with an empty value is
            // left out by member().
            member(items, key, found == collection.items.end() ? std::string("0") : found->second);
        }
        items += '}';
        std::string entry = "{";
        member(entry, "has", collection.has[set - 1]);
        member(entry, "items", items);
        entry += '}';
        member(col, std::to_string(set), entry);
    }
    col += '}';

    std::string reply = "{";
    member(reply, "res", "0");
    member(reply, "maxPower", collection.maxPower);
    member(reply, "powerTime", collection.powerTime);
    member(reply, "resumePowerTime", collection.resumePowerTime);
    member(reply, "col", col);
    return reply + '}';
}

} // namespace

void installCollectionRoutes(Servers &servers)
{
    for (const std::string role : {"game_1", "game_2"}) {
        servers.post(role, "/traindb/hasCollect", [&servers](const httplib::Request &request, httplib::Response &response) {
            std::string text;
            {
                // The player pointer leads into the shared world, so the lock is held until the
                // reply has been copied into text.
                std::lock_guard lock(servers.worldMutex());
                const GamePlayer *player = sessionPlayer(servers.world(), request.body);
                const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                if (!player)
                    text = lostSessionReply();
                else if (!body.value(QStringLiteral("tok")).isString()
                         || body.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
                    text = "{\"res\":-2,\"msg\":\"参数错误\"}";
                else if (!player->rawHasCollect.empty())
                    text = player->rawHasCollect;
                else
                    text = collectionReply(player->collection);
            }
            response.set_content(text, "text/plain; charset=utf-8");
        });
    }
}

} // namespace StandIn
