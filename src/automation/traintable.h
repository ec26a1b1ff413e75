#pragma once
// The train table: one row per route and per train of the player whose car type is known, with the
// arrival texts as the game server sent them and capacity and speed from the car definitions. The
// automation pass and the dispatch read and update rows; the main lists show them.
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
    std::string name;             // the car definition's name
    std::int32_t id = 0;          // sent as "sid" / "ltid"
    std::int32_t oid = 0;         // 0 in a route row: oid < 1 marks a route
    std::string arr_here;         // as stored: digits of a Unix time, or "null"
    std::string arr_or;           // as stored: "null" or another value
    std::int32_t capacity = 0;    // max_cars x capacity_bonus of the car definition
    std::int32_t kph = 0;         // kph of the car definition
    std::int32_t car_def_index = 0; // 1-based position in g_car_defs; never 0 in the table
    std::vector<std::int32_t> fbuids; // route rows: the friends on the route; train rows: empty
    std::string names;            // from the train details: "[name]-[name]..."
    std::string fbuids_text;      // from the train details: its "fbuids", serialised
    std::string ids;              // from the train details: its "ids", serialised
    std::string pending_player_id; // from the train details: its "pending_player_id", serialised
    std::string nas;
    std::int64_t ldo = 0;         // train rows: last departure, Unix seconds; route rows: 0
    std::int32_t sidx = 0;        // train rows only
};

using TrainTable = std::vector<std::shared_ptr<TrainRow>>;

// 1-based in the logic: row k is g_train_table[k - 1]. Routes first, then trains. GUI thread.
extern TrainTable g_train_table;

// The trains of a getTrainsData reply (as received): "trs" read element by element; a reply that is
// not JSON or has no "trs" array gives none.
std::vector<Session::PlayerTrain> read_trains_reply(std::string_view reply);

// Asks the game server for page 1 of the player's trains and replaces the trains of g_player by them.
// GUI thread; window events are handled while it waits. No retry and no session check.
void LoadTrains();

// The table the player data makes. pace: sleep 1 ms after every hundredth route and train.
TrainTable build_train_table(const Session::PlayerData &player, bool pace = true);

// Rebuilds g_train_table from g_player; while route management is on, flag 1 then loads the train
// details afresh and 0 re-applies the stored ones. GUI thread.
void RebuildTrainTable(int flag);

// The 1-based position in g_car_defs of the first car whose id reads as the number; 0 when none.
std::int32_t CarDefIndexById(std::int32_t id);

} // namespace Automation
