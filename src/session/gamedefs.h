#pragma once
// The game's static definitions: cars, player levels, industry nodes (houses and their levels) and
// mixtures, fetched from the game server each time the game is entered and kept until the next entry;
// the lookups on them, the level boxes of the main window and the car choice of the train upgrade.
//
// Threads: the lists are replaced and read on the GUI thread. Each list is built aside and then moved
// into its global, so a handler never sees half a list. ShowLevel may be called from any thread: it
// reads the level table and writes the boxes on the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

class QComboBox;

namespace Session {

// One car definition: every field is the text of the member of the same key.
struct CarDef
{
    std::string id;
    std::string xp_bonus;
    std::string stop_lock;
    std::string speed;
    std::string max_cars;
    std::string hauls_car_def;
    std::string offset;
    std::string name;
    std::string soft_cost; // the price in coins
    std::string image_source;
    std::string kph;
    std::string category;
    std::string is_backwards;
    std::string anims_config;
    std::string player_level_lock;
    std::string max_stops;
    std::string wall_post_reward;
    std::string hard_cost;
    std::string tender_car_def;
    std::string description;
    std::string capacity_bonus;
    std::string vertical_offset;
    std::string arrival_sound;
    std::string departure_sound;
    std::string rolling_sound_loop;
    std::string engine_cruise_sound_loop;
    std::string display;
    std::string thumbnail_source;
};

struct CarDefTable
{
    std::vector<CarDef> cars; // in the order of the file's "car_defs" members
};

struct LevelDef
{
    std::string level;
    std::string name;
    std::string exp; // the experience at which the level is reached
};

struct CargoSlot
{
    std::string id;
    std::string cargo_def_id;
    std::string weight;
};

struct IndustryNodeDef
{
    std::string id; // what a house item's "pid" names
    std::string name;
    std::string level;
    std::string player_level_lock;
    std::string capacity;
    std::int32_t hard_cost = 0;
    std::string soft_cost;
    std::string image_source;
    std::string x_offset;
    std::string y_offset;
    std::int32_t harvest_point_to_next_level = 0;
    std::string node_def_id;
    std::string production_rate;
    std::string thumbnail_source;
    std::string anims_config;
    std::string display;
    std::vector<CargoSlot> cargo_ids;
};

struct IndustryDefTable
{
    std::vector<IndustryNodeDef> nodes;
};

struct MixtureDef
{
    std::string id;
    std::string name;
    std::string rate;
    std::string total;
};

struct MixtureDefTable
{
    std::vector<MixtureDef> mixtures;
};

// GUI thread. Before the first load: one empty car, no level, one zero industry node with one zero
// cargo slot, one zero mixture.
extern CarDefTable g_car_defs;
extern std::vector<LevelDef> g_levels;
extern IndustryDefTable g_industry_defs;
extern MixtureDefTable g_mixture_defs;

// The four files on the game server, in the order they are fetched.
inline constexpr std::string_view kCarDefsPath = "/vos/car_defs.json?version=12.049";
inline constexpr std::string_view kLevelsPath = "/vos/levels.json?version=12.049";
inline constexpr std::string_view kIndustryDefsPath = "/vos/industry_node_defs.json?version=12.049";
inline constexpr std::string_view kMixtureDefsPath = "/vos/midautumn_defs.json?version=12.145";

// The list member (key) of a static file as received, or nothing when the file is not whole JSON
// holding it with that type: a fetch that failed (empty, an error page, a reply cut short, something
// else altogether) is no file, and must not replace definitions in use.
std::optional<Common::JsonValue> definition_file_list(
    std::string_view file, std::string_view key, Common::JsonType type);

// Readers of the files as received. A file that does not parse, or lacks its list, gives an empty
// list. Members that should be JSON strings give the text of a number or boolean, and "" for null,
// objects, arrays and absent members. pace: sleep 1 ms after every hundredth definition, to leave
// the processor to others on long lists.
std::vector<CarDef> read_car_defs(std::string_view file, bool pace = true);
std::vector<LevelDef> read_levels(std::string_view file, bool pace = true);
std::vector<IndustryNodeDef> read_industry_defs(std::string_view file, bool pace = true);
// The mixture file's "\u" escapes are replaced before it is parsed.
std::vector<MixtureDef> read_mixture_defs(std::string_view file);
// The same, but nothing when the file is no whole JSON holding its list (an object of cars, an array
// of levels, industry nodes or mixtures): a fetch that failed, which must not replace good lists.
std::optional<std::vector<CarDef>> parse_car_defs(std::string_view file, bool pace = true);
std::optional<std::vector<LevelDef>> parse_levels(std::string_view file, bool pace = true);
std::optional<std::vector<IndustryNodeDef>> parse_industry_defs(std::string_view file, bool pace = true);
std::optional<std::vector<MixtureDef>> parse_mixture_defs(std::string_view file);

// Whether a car can be bought: a price above zero, displayed, with a thumbnail.
bool car_offered(const CarDef &car);

// Puts the four lists back as they are before the first load, which the next load then is.
void reset_game_definitions();

// Fetches the four files from the game server in use and replaces the four lists; fills carChoice
// (when given) as FillCarChoice does. GUI thread; window events are handled while each file is
// fetched. No retry: a file that cannot be had keeps the list of an earlier load of this run, and
// leaves it empty when there was none.
void LoadGameDefinitions(QComboBox *carChoice);

// Lists the cars on offer in the upgrade choice 组合框_列车 (text: name; data: 1-based index into
// g_car_defs) and selects the account's saved choice (升级列车; the last item of that name), or
// nothing. Signals are held back while it fills, so the fill does not count as the user's pick. GUI
// thread.
void FillCarChoice(QComboBox *carChoice);

// The name of the first definition whose id reads as the number, "" when none. GUI thread.
std::string CarDefNameById(std::int32_t id);
std::string IndustryDefNameById(std::int32_t id);

// The level reached with that experience: "61" from 21,000,000 on, "-" beyond the table. GUI thread.
std::string LevelFromExp(std::string_view exp);
std::string LevelFromExp(std::string_view exp, const std::vector<LevelDef> &levels);

// Shows the level and "exp/next" (or "exp/满级") in the main window's 编辑框_等级 and 编辑框_经验; beyond
// the table neither box changes. Any thread (the write happens on the GUI thread).
void ShowLevel(std::string_view exp);

} // namespace Session
