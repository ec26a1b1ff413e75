#pragma once
// The train table: the rows that the automation, the dispatch and the train pages share. A route or
// train whose car type has no definition gets no row, as there is no capacity to load it by. Arrival
// fields stay texts as the server sent them, because "null" there is a state of its own.
//
// Threads: GUI thread only. A rebuild builds a new vector and replaces g_train_table in one step; a
// holder of a copy of the vector (or of one row) keeps those rows alive and valid across rebuilds, but
// sees changes made to the table after the rebuild only through the new vector.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/playerdata.h"

namespace Automation {

struct TrainRow
{
    std::string name; // of the car
    std::int32_t id = 0; // what requests name the train or route by ("sid" / "ltid")
    std::int32_t oid = 0; // routes have none (0), which is how a route row is told apart
    std::string arr_here; // Unix time text, or "null"
    std::string arr_or;
    std::int32_t capacity = 0; // passengers it takes: cars times the per-car bonus
    std::int32_t kph = 0;
    std::int32_t car_def_index = 0; // into g_car_defs, 1-based; a row always has a car
    std::vector<std::int32_t> fbuids; // friends riding a route; empty for trains
    std::string names; // the four detail texts, empty until the details are merged
    std::string fbuids_text;
    std::string ids;
    std::string pending_player_id;
    std::string nas;
    std::int64_t ldo = 0; // a train's last departure (Unix seconds); 0 for routes
    std::int32_t sidx = 0; // trains only
};

using TrainTable = std::vector<std::shared_ptr<TrainRow>>;

// 1-based in the logic: row k is g_train_table[k - 1]. Routes first, then trains. GUI thread.
extern TrainTable g_train_table;

// The trains of a getTrainsData reply. A broken reply gives an empty list, not an error: the table is
// then rebuilt from the routes alone.
std::vector<Session::PlayerTrain> read_trains_reply(std::string_view reply);

// Asks the game server for page 1 of the player's trains and replaces the trains of g_player by them.
// GUI thread; window events are handled while it waits. No retry and no session check.
void LoadTrains();

// The table the player data makes. With pace, a big account's rebuild yields the CPU briefly every
// hundred elements.
TrainTable build_train_table(const Session::PlayerData &player, bool pace = true);

// Rebuilds g_train_table from g_player; while route management is on, flag 1 then loads the train
// details afresh and 0 re-applies the stored ones. GUI thread.
void RebuildTrainTable(int flag);

// Where the car with this id stands in g_car_defs (1-based, first match), or 0 for an unknown car.
std::int32_t CarDefIndexById(std::int32_t id);

} // namespace Automation
