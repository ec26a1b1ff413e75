// The player data replies (MyDataList, and getTrainsData when the former has no trains): read into
// the record, moved into the program's state, and used as the automation uses them: the train table,
// the house list, and a train boarding from the platform.

#include <cstdint>
#include <set>
#include <string>

#include "automation/dispatch.h"
#include "automation/houses.h"
#include "automation/traintable.h"
#include "common/runtime.h"
#include "fuzzsupport.h"
#include "session/gamedefs.h"
#include "session/playerdata.h"
#include "standin/standin_data.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::prepare_program();
    Fuzz::ensure_application();
    // The definitions a player's trains and houses are looked up in.
    Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    Session::g_levels = Session::read_levels(StandIn::levelsFile(), false);
    Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 2);
    bool asked = false;
    Session::PlayerDataBuildOptions options;
    options.pace = false;
    options.publish = false;
    Session::PlayerDataBuild build = Session::build_player_data(
        part[0],
        [&](const std::string &) {
            asked = true;
            return part[1];
        },
        options);
    if (asked != build.trains_requested)
        Fuzz::fail("getTrainsData was asked without saying so, or the reverse");
    if (build.banned)
        return 0; // the program ends here
    if (build.train_oid_batches.empty())
        Fuzz::fail("no train id batch at all");

    Session::g_player = Session::initial_player_data();
    Session::apply_player_data(std::move(build));
    const Session::PlayerData &player = Session::g_player;
    if (player.platform_ids.size() != player.platform_flags.size())
        Fuzz::fail("platform ids and flags differ in number");

    const Automation::TrainTable table = Automation::build_train_table(player, false);
    for (const auto &row : table)
        if (!row || row->car_def_index < 1 || std::size_t(row->car_def_index) > Session::g_car_defs.cars.size())
            Fuzz::fail("a train table row without a known car");
    Automation::RebuildHouseList();
    // Every house is held by an id the reply gave its item; none is made up (0) for an item without one.
    std::set<std::string> itemIds;
    for (const Session::PlayerItem &item : player.items)
        if (Session::has_item_id(item))
            itemIds.insert(item.id);
    for (const auto &house : Automation::g_houses)
        if (!house || !itemIds.count(Common::to_text(house->id)))
            Fuzz::fail("a house whose id no item of the reply holds");

    for (const int capacity : {0, 1, 8, 1000}) {
        Session::PlayerData copy = player;
        const Automation::Boarding boarding = Automation::board_train(copy, capacity);
        if (boarding.boarded < 0 || std::size_t(boarding.boarded) > player.platform_ids.size())
            Fuzz::fail("more passengers boarded than the platform held");
        if (!table.empty())
            (void)Automation::train_dispatch_body(*table.front(), boarding);
    }
    return 0;
}
