// The game's static definition files (cars, levels, industry nodes, mixtures) as the game server
// publishes them: read into their lists, the lookups asked, the train-upgrade choice filled. Through
// the real requests on loopback, on the GUI thread, as the start-up sequence loads them.

#include <cstdint>
#include <string>

#include <QComboBox>

#include "common/runtime.h"
#include "fuzzsupport.h"
#include "session/gamedefs.h"
#include "session/session.h"

namespace {

constexpr const char *kFiles[] = {"/vos/car_defs.json", "/vos/levels.json", "/vos/industry_node_defs.json"};

// parts[0]: the car file; [1]: the level file; [2]: the industry file; [3]: the mixture file.
Fuzz::PartServer &server()
{
    static Fuzz::PartServer instance(
        [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &) {
            for (std::size_t file = 0; file < 3; ++file)
                if (line.find(kFiles[file]) != std::string::npos)
                    return Fuzz::ReplyServer::response(parts[file]);
            return Fuzz::ReplyServer::response(parts[3]);
        });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Session::g_session.qq = "10001";
    Session::g_session.server_base = server().base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 4);
    server().setParts(part);
    const std::vector<Session::CarDef> cars = Session::read_car_defs(part[0], false);
    const std::vector<Session::LevelDef> levels = Session::read_levels(part[1], false);
    const std::vector<Session::IndustryNodeDef> nodes = Session::read_industry_defs(part[2], false);
    (void)Session::read_mixture_defs(part[3]);
    for (const Session::CarDef &car : cars)
        (void)Session::car_offered(car);
    for (const Session::LevelDef &level : levels) {
        (void)Session::LevelFromExp(level.exp, levels);
        (void)Session::LevelFromExp(Common::to_text(std::int64_t(Common::to_int(level.exp)) - 1), levels);
    }
    (void)Session::LevelFromExp("21000000", levels);

    QComboBox choice;
    Session::LoadGameDefinitions(&choice);
    const bool textual = std::string(data, data + size).find('\0') == std::string::npos;
    // A whole file replaces the list in use; anything else leaves the list of an earlier input.
    const auto differs = [](const auto &whole, const auto &inUse) { return whole && whole->size() != inUse.size(); };
    if (textual
        && (differs(Session::parse_car_defs(part[0], false), Session::g_car_defs.cars)
            || differs(Session::parse_levels(part[1], false), Session::g_levels)
            || differs(Session::parse_industry_defs(part[2], false), Session::g_industry_defs.nodes)))
        Fuzz::fail("a whole file read through the request differs from the same file read directly");
    for (int i = 0; i < choice.count(); ++i) {
        const int position = choice.itemData(i).toInt();
        if (position < 1 || std::size_t(position) > Session::g_car_defs.cars.size())
            Fuzz::fail("the upgrade choice names a car outside the list in use");
    }
    for (const Session::CarDef &car : cars)
        (void)Session::CarDefNameById(Common::to_int(car.id));
    for (const Session::IndustryNodeDef &node : nodes)
        (void)Session::IndustryDefNameById(Common::to_int(node.id));
    return 0;
}
