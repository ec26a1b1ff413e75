#include "automation/routerequests.h"

#include "automation/traindetails.h"

#include "common/delay.h"
#include "common/json.h"
#include "common/textutil.h"
#include "common/ui/log.h"
#include "session/gamerequest.h"
#include "session/session.h"

namespace Automation {

std::vector<std::string> request_ids(const std::vector<Session::RouteRequest> &requests)
{
    std::vector<std::string> ids;
    ids.reserve(requests.size());
    // An entry without a numeric id names no request the server could accept.
    for (const Session::RouteRequest &request : requests) {
        if (Session::is_json_number(request.id))
            ids.push_back(request.id);
    }
    return ids;
}

std::string request_process_body(const std::vector<std::string> &ids)
{
    return Session::JsonBody()
        .text("tok", Session::g_player.tok)
        .array("aids", ids)
        .openkey()
        .openid()
        .fbtok()
        .str();
}

void AcceptRouteRequests()
{
    // The record before the first load holds one request without an id: nothing to accept then.
    const std::vector<std::string> ids = request_ids(Session::g_player.requests);
    if (ids.empty())
        return;

    const std::string reply = Session::PostGameClientText(kRequestProcessOperation, request_process_body(ids));
    Common::JsonValue root;
    if (!Common::json_parse(root, reply))
        return;
    const Common::JsonValue routes = Common::json_get_member(root, "trs");
    const int n = Common::json_array_length(routes);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 100 == 0)
            Common::sleep_ms(1);
        const Common::JsonValue fbuids = Common::json_get_member(Common::json_array_get_item(routes, i), "fbuids");
        const std::string uid = Common::json_text_unquoted(Common::json_array_get_item(fbuids, 0));
        if (uid == "null")
            continue;
        std::string name = PlayerName(uid);
        if (name.empty())
            name = QueryPlayerName(uid);
        Common::AppendLog("确认好友[" + name + "]线路成功!");
    }
}

std::string QueryPlayerName(const std::string &uid)
{
    // The uid goes as a JSON string even when it is all digits.
    const std::string reply = Session::PostGame("ProfilesList",
        "{\"ids\":[\"" + Common::json_escape(uid) + "\"],\"fbtok\":\""
            + Common::json_escape(Session::g_session.access_token) + "\"}");
    return Common::UnescapeUnicode(Common::TextBetween(reply, "\"name\":\"", "\""));
}

} // namespace Automation
