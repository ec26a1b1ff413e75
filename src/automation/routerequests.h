#pragma once
// Route requests are accepted in one request for the whole batch, so a long list costs one round trip
// and not one per friend. The log still names each friend, as that is what the user looks for.
//
// Threads: GUI thread only; the requests handle window events while they wait.

#include <string>
#include <string_view>
#include <vector>

#include "session/playerdata.h"

namespace Automation {

inline constexpr std::string_view kRequestProcessOperation = "TrainsRequestProcess";

// The numeric ids of the requests in list order (they go into the array bare; entries without one
// are left out), and the TrainsRequestProcess body: "tok", "aids", "openkey", "openid", "fbtok".
std::vector<std::string> request_ids(const std::vector<Session::RouteRequest> &requests);
std::string request_process_body(const std::vector<std::string> &ids);

// Accepts all of g_player.requests that have an id at once (no request when none has) and logs
// "确认好友[name]线路成功!" per accepted route. Names come from the friends list where possible, so only
// strangers cost a profile query. g_player.requests is not touched: a failed reply logs nothing, and
// the next fetch brings the same requests back.
void AcceptRouteRequests();

// The player's name from the game server (ProfilesList), "\u" escapes decoded; "" when the reply has
// none.
std::string QueryPlayerName(const std::string &uid);

} // namespace Automation
