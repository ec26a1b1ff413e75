// Benchmark, run by hand: reading a MyDataList reply of 5,000 trains and 2,000 items into a new record
// and moving it into g_player (alone, and after the session check as a refresh does), and reading
// definition files of 10,000 entries; with the 1 ms pauses after every hundredth element and without
// them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "common/json.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "standin/standin_data.h"
#include "support/testsupport.h"

namespace {

void row(const char *what, std::size_t bytes, double paced, double unpaced)
{
    std::printf("%-44s %8.2f MB %10.1f ms %10.1f ms\n", what, double(bytes) / 1e6, paced, unpaced);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 7;

    const std::string reply = StandIn::myDataListReply(StandIn::generatedPlayer(5000, 2000), 1700000000);
    auto refresh = [&reply](bool pace) {
        return [&reply, pace] {
            Session::PlayerDataBuild build = Session::build_player_data(reply, {}, {pace, false});
            Session::apply_player_data(std::move(build));
        };
    };

    // As a refresh takes the reply: the session check first, then the read of the check's parse.
    auto checkedRefresh = [&reply](bool pace) {
        return [&reply, pace] {
            Common::JsonValue parsed;
            if (Session::check_reply(reply, &parsed) != Session::ReplyCheck::Accepted)
                std::abort();
            Session::PlayerDataBuild build = Session::build_player_data(reply, parsed, {}, {pace, false});
            Session::apply_player_data(std::move(build));
        };
    };

    const std::string cars = StandIn::carDefsFile(10000);
    const std::string levels = StandIn::levelsFile(10000);
    const std::string houses = StandIn::industryDefsFile(10000);

    std::printf("median of %d runs                              reply size   with pauses  without\n", runs);
    row("MyDataList: 5,000 trains, 2,000 items", reply.size(), Testing::median_ms(runs, refresh(true)),
        Testing::median_ms(runs, refresh(false)));
    row("  the same after the session check", reply.size(), Testing::median_ms(runs, checkedRefresh(true)),
        Testing::median_ms(runs, checkedRefresh(false)));
    row("car_defs.json: 10,000 cars", cars.size(),
        Testing::median_ms(runs, [&] { Session::read_car_defs(cars, true); }),
        Testing::median_ms(runs, [&] { Session::read_car_defs(cars, false); }));
    row("levels.json: 10,000 levels", levels.size(),
        Testing::median_ms(runs, [&] { Session::read_levels(levels, true); }),
        Testing::median_ms(runs, [&] { Session::read_levels(levels, false); }));
    row("industry_node_defs.json: 10,000 houses", houses.size(),
        Testing::median_ms(runs, [&] { Session::read_industry_defs(houses, true); }),
        Testing::median_ms(runs, [&] { Session::read_industry_defs(houses, false); }));
    std::printf("record: %zu trains, %zu items, %zu batches\n", Session::g_player.trains.size(),
                Session::g_player.items.size(), Session::g_train_oid_batches.size());
    return 0;
}
