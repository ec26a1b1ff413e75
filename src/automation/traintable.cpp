/*
 * Turns the player's routes and trains into one table of rows, each completed with the name, speed
 * and capacity of its car. Trains are fetched into the player record first, and a rebuild then
 * reads that record, so newly fetched trains appear only after the next rebuild. Each rebuild
 * makes new rows without detail texts, which is why it ends by loading or re-applying the details
 * while route management is on.
 */
#include "automation/traintable.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "automation/traindetails.h"
#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/session.h"

namespace Automation {

TrainTable g_train_table;

namespace {

using Common::json_member_string_or_text;
using Common::json_member_unquoted;
using Common::JsonValue;

std::int64_t truncated64(double value)
{
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases
    // are settled before the cast. The limit 9.2e18 lies just inside the 64-bit range of about
    // 9.22e18.
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

// Name, capacity and speed of the row's car.
void fillFromCar(TrainRow &row)
{
    // The row must already have a car_def_index of 1 or more; 0 would wrap to a huge subscript.
    // Callers test for this first.
    const Session::CarDef &car = Session::g_car_defs.cars[static_cast<std::size_t>(row.car_def_index - 1)];
    row.name = car.name;
    // Multiplied in 64 bits and then clamped: 50000 times 50000 is 2500000000, more than a 32-bit
    // integer can hold.
    row.capacity
        = Common::clamp_to_int32(std::int64_t(Common::to_int(car.max_cars)) * Common::to_int(car.capacity_bonus));
    row.kph = Common::to_int(car.kph);
}

} // namespace

std::int32_t CarDefIndexById(std::int32_t id)
{
    const auto &cars = Session::g_car_defs.cars;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (Common::to_int(cars[i].id) == id)
            return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

std::vector<Session::PlayerTrain> read_trains_reply(std::string_view reply)
{
    JsonValue value;
    Common::json_parse(value, reply);
    const JsonValue trs = Common::json_get_member(value, "trs");
    const int n = Common::json_array_length(trs);
    // Sized up front so that each element fills its own slot and the server's order is kept.
    std::vector<Session::PlayerTrain> trains(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const JsonValue element = Common::json_array_get_item(trs, k);
        Session::PlayerTrain &train = trains[static_cast<std::size_t>(k)];
        train.arr_here = json_member_unquoted(element, "arr_here");
        train.arr_or = json_member_unquoted(element, "arr_or");
        train.id = json_member_unquoted(element, "id");
        train.oid = json_member_unquoted(element, "oid");
        train.sidx = json_member_unquoted(element, "sidx");
        train.instant_fuel = json_member_string_or_text(element, "instant_fuel");
        train.nas = json_member_string_or_text(element, "nas");
        train.ldo = json_member_unquoted(element, "ldo");
        train.ctid = json_member_string_or_text(element, "ctid");
        train.rti = json_member_string_or_text(element, "rti");
        train.item_id = json_member_string_or_text(element, "item_id");
        train.nts = json_member_string_or_text(element, "nts");
    }
    return trains;
}

void LoadTrains()
{
    const std::string body = Session::trains_data_body(Session::g_session, Session::g_player.tok);
    const std::string reply = Session::PostGame("getTrainsData", body);
    // Handlers may have run during the wait; only the trains are replaced, on the current record.
    Session::g_player.trains = read_trains_reply(reply);
}

TrainTable build_train_table(const Session::PlayerData &player, bool pace)
{
    TrainTable table;
    int i = 0;
    for (const Session::PlayerRoute &route : player.routes) {
        // Counts every route, including those that get no row, so pacing follows the work done and
        // not the table's size.
        ++i;
        TrainRow row;
        row.id = Common::to_int(route.id);
        row.arr_here = route.arr_here;
        row.arr_or = route.arr_or;
        row.nas = route.nas;
        row.fbuids = route.fbuids;
        row.car_def_index = CarDefIndexById(Common::to_int(route.ctid));
        // The check guards fillFromCar as well as the table: without a definition there is nothing
        // to index.
        if (row.car_def_index > 0) {
            fillFromCar(row);
            table.push_back(std::make_shared<TrainRow>(std::move(row)));
        }
        Common::pace_after(i, pace);
    }
    // Pacing starts over for the trains.
    i = 0;
    for (const Session::PlayerTrain &train : player.trains) {
        ++i;
        TrainRow row;
        row.id = Common::to_int(train.id);
        row.oid = Common::to_int(train.oid);
        row.arr_here = train.arr_here;
        row.arr_or = train.arr_or;
        row.nas = train.nas;
        row.sidx = Common::to_int(train.sidx);
        row.car_def_index = CarDefIndexById(Common::to_int(train.ctid));
        // The time is read as a double and cut to whole seconds, so 1700000000.9 would become
        // 1700000000.
        row.ldo = truncated64(Common::to_double(train.ldo));
        if (row.car_def_index > 0) {
            fillFromCar(row);
            table.push_back(std::make_shared<TrainRow>(std::move(row)));
        }
        Common::pace_after(i, pace);
    }
    return table;
}

void RebuildTrainTable(int flag)
{
    // The new table is in place before any details are requested, so handlers that run during that
    // wait already see the new rows.
    g_train_table = build_train_table(Session::g_player);
    if (!route_management_on())
        return;
    // Any value other than 0 asks the server again. The other branch makes no request and copies
    // the stored records into the new rows, whose detail texts are still empty.
    if (flag != 0)
        LoadTrainDetails();
    else
        MergeTrainDetails();
}

} // namespace Automation
