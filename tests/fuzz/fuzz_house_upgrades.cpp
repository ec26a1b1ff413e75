// The replies of a house upgrade: the new item that ItemUpgrade names, which goes back to the server in
// the IndustriesUpdate that puts it in place, and that update's verdict. A rebuild of the house list
// with one house due for its next level makes the requests, through the real requests on loopback.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>

#include "automation/houses.h"
#include "common/json.h"
#include "common/textutil.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "gameserver.h"
#include "session/gamedefs.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_parts;
std::vector<std::string> g_updates; // the bodies of the IndustriesUpdate requests
std::size_t g_next = 0;

Fuzz::ReplyServer &server()
{
    static Fuzz::ReplyServer instance(
        [](const std::string &request) {
            std::lock_guard lock(g_mutex);
            const std::string line = request.substr(0, request.find("\r\n"));
            if (line.find("/traindb/") == std::string::npos)
                return Fuzz::ReplyServer::response("");
            if (line.find("/traindb/IndustriesUpdate") != std::string::npos)
                g_updates.push_back(request.substr(request.find("\r\n\r\n") + 4));
            const std::size_t next = g_next++;
            return Fuzz::ReplyServer::response(next < g_parts.size() ? g_parts[next] : R"({"res":1})");
        },
        true);
    return instance;
}

struct Controls
{
    QCheckBox upgrade;
    QLineEdit cash;
    QLineEdit name;
};

Controls *g_controls = nullptr;

Session::IndustryNodeDef definition(const char *id, const char *level, const char *cost, int harvest)
{
    Session::IndustryNodeDef node;
    node.id = id;
    node.name = "小屋";
    node.level = level;
    node.capacity = "4";
    node.soft_cost = cost;
    node.harvest_point_to_next_level = harvest;
    node.production_rate = "2";
    return node;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::prepare_program();
    Fuzz::ensure_application();
    server().serveEveryHost();
    Fuzz::sign_session_in(server().base());
    Session::g_industry_defs.nodes = {definition("501", "1", "0", 10), definition("502", "2", "1200", 0)};
    g_controls = new Controls;
    g_controls->upgrade.setChecked(true);
    Automation::set_house_view({&g_controls->upgrade, &g_controls->cash, &g_controls->name, nullptr, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 2);
    {
        std::lock_guard lock(g_mutex);
        g_parts = part;
        g_updates.clear();
        g_next = 0;
    }
    Session::PlayerItem item;
    item.id = "7001";
    item.pid = "501";
    item.hc = 12;
    item.ht = "1700000000";
    item.pt = "3";
    item.iu = "1";
    item.pos = {14, 9};
    Session::g_player.items = {item};
    Session::g_player.tok = "T0K";
    g_controls->cash.setText(QStringLiteral("5000"));
    Automation::clear_upgrade_signal();

    Automation::RebuildHouseList();

    // The program reads each reply as text, up to its first zero byte.
    const auto asText = [](const std::string &reply) { return reply.substr(0, reply.find('\0')); };
    // The id is the reply's string as written, escapes undone.
    const std::string newId = Common::json_string_after(asText(part[0]), "\"item_id\":\"");
    const bool accepted = !newId.empty() && Common::text_find(asText(part[1]), "\"res\":0,") > 0;
    if (Automation::upgrade_signalled() != accepted)
        Fuzz::fail("the upgrade signal does not follow the replies", part[0] + "\n" + part[1]);
    if (g_controls->cash.text() != (accepted ? QStringLiteral("3800") : QStringLiteral("5000")))
        Fuzz::fail("the cash does not follow the replies", g_controls->cash.text().toStdString());
    if (Automation::g_houses.size() != 1)
        Fuzz::fail("the house list lost its house");

    std::lock_guard lock(g_mutex);
    if (g_updates.size() != (newId.empty() ? 0u : 1u))
        Fuzz::fail("the new item was not put in place once", newId);
    for (const std::string &body : g_updates) {
        // The new item's id reaches the server again exactly as it came.
        Common::JsonValue value;
        if (!Common::json_parse(value, body))
            Fuzz::fail("the update is not JSON", body);
        const Common::JsonValue ins = Common::json_get_member(value, "ins");
        if (Common::json_get_member_names(ins) != std::vector<std::string> {newId})
            Fuzz::fail("the update names another item than the reply", body);
    }
    Common::MessageBoxScript::clear();
    return 0;
}
