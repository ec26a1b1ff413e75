/*
 * Turns four JSON files of the game server into the global definition tables and answers lookups
 * on them. A load fetches one file at a time, parses it into a list of its own and moves that list
 * into its global only if the file was whole. The parse functions return nothing for a bad file,
 * which lets a load tell it from a file with an empty list, while the read functions merge the two
 * cases. The car choice stores positions in the car list, so it has to be filled again whenever
 * that list is replaced. Level lookups scan the level table and depend on its order.
 */
#include "session/gamedefs.h"

#include <optional>
#include <utility>

#include <QComboBox>
#include <QSignalBlocker>

#include "common/delay.h"
#include "common/http.h"
#include "common/ini.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/textutil.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/guicall.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Session {

namespace {

// The empty car is a placeholder, not a loaded definition: its flag in g_loaded stays false, so a
// first fetch that fails clears the list and leaves no element at all.
CarDefTable initialCarDefs()
{
    CarDefTable table;
    table.cars.resize(1);
    return table;
}

IndustryDefTable initialIndustryDefs()
{
    IndustryDefTable table;
    table.nodes.resize(1);
    table.nodes[0].cargo_ids.resize(1);
    return table;
}

MixtureDefTable initialMixtureDefs()
{
    MixtureDefTable table;
    table.mixtures.resize(1);
    return table;
}

using Common::json_member_string;
using Common::json_member_string_or_text;
using Common::json_member_unquoted;
using Common::JsonValue;

// Gives the member's JSON text instead of its string value, so a JSON null stays visible as
// "null". car_offered relies on this for thumbnail_source.
std::string serialised(const JsonValue &object, std::string_view key)
{
    return Common::json_to_text(Common::json_get_member(object, key));
}

// The level and the "exp/next" text, or nothing beyond the table.
bool levelTexts(std::string_view exp, const std::vector<LevelDef> &levels, std::string &level, std::string &progress)
{
    const int e = Common::to_int(exp);
    // Tested before the table is looked at, so from this experience on the result does not depend
    // on any level being loaded.
    if (e >= 21000000) {
        level = "61";
        progress = std::string(exp) + "/满级";
        return true;
    }
    // The first row that needs more than exp is the next level, so the rows must rise by exp. With
    // level 1 at 0, level 2 at 100 and level 3 at 250, an exp of 100 passes the first two rows,
    // stops at 250 and gives level 2 with "100/250".
    for (const LevelDef &def : levels) {
        if (e < Common::to_int(def.exp)) {
            // Widened to 64 bits before 1 is taken off, so even the lowest int cannot overflow.
            level = Common::to_text(std::int64_t(Common::to_int(def.level)) - 1);
            progress = std::string(exp) + "/" + def.exp;
            return true;
        }
    }
    // Reached with an empty table, or with an exp at or past the last row but below the cap.
    // Neither output string has been written.
    return false;
}

// Which lists hold a whole file of this run: those are kept when a later fetch fails.
struct LoadedLists
{
    bool cars = false;
    bool levels = false;
    bool industry = false;
    bool mixtures = false;
};
// One flag for each list, set only by replaceOrKeep and cleared only by reset_game_definitions.
LoadedLists g_loaded;

// A whole file replaces the list; without one the list in use stays, or, before any whole file of
// this run, is left empty.
template <typename Def> void replaceOrKeep(std::vector<Def> &list, bool &loaded, std::optional<std::vector<Def>> fresh)
{
    // Tests whether there was a file, not whether it held anything: a whole file with an empty
    // list replaces the old definitions and counts as loaded.
    if (fresh) {
        list = std::move(*fresh);
        loaded = true;
    } else if (!loaded) {
        list.clear();
    }
}

// The server base is read anew for each file, so a base that changes during a load applies from
// the next file on.
std::string fetch(std::string_view path)
{
    return Common::HttpRequestText(session_snapshot().server_base + std::string(path), "", game_header_text(), {});
}

} // namespace

std::optional<JsonValue> definition_file_list(std::string_view file, std::string_view key, Common::JsonType type)
{
    JsonValue value;
    if (!Common::json_parse(value, file))
        return std::nullopt;
    JsonValue list = Common::json_get_member(value, key);
    // An absent key fails here just as a wrong type does, so callers can go through the result
    // without testing its type again.
    if (Common::json_get_type(list) != type)
        return std::nullopt;
    return list;
}

CarDefTable g_car_defs = initialCarDefs();
std::vector<LevelDef> g_levels;
IndustryDefTable g_industry_defs = initialIndustryDefs();
MixtureDefTable g_mixture_defs = initialMixtureDefs();

std::optional<std::vector<CarDef>> parse_car_defs(std::string_view file, bool pace)
{
    const std::optional<JsonValue> defs = definition_file_list(file, "car_defs", Common::JsonType::Object);
    if (!defs)
        return std::nullopt;
    const std::vector<std::string> names = Common::json_get_member_names(*defs);
    // Sized for all names at once and filled by position, which is what lets a skipped car leave
    // an empty element behind.
    std::vector<CarDef> cars(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
        // A car named "0" keeps its place, empty, so the positions of the others stay those of the file.
        if (names[c] == "0")
            continue;
        const JsonValue def = Common::json_get_member(*defs, names[c]);
        CarDef &car = cars[c];
        car.id = json_member_string(def, "id");
        car.xp_bonus = json_member_string(def, "xp_bonus");
        car.stop_lock = json_member_string(def, "stop_lock");
        car.speed = json_member_string(def, "speed");
        car.max_cars = json_member_string(def, "max_cars");
        car.hauls_car_def = json_member_string(def, "hauls_car_def");
        car.offset = json_member_string(def, "offset");
        car.name = json_member_string(def, "name");
        car.soft_cost = json_member_string_or_text(def, "soft_cost");
        car.image_source = json_member_string(def, "image_source");
        car.kph = json_member_string(def, "kph");
        car.category = json_member_string(def, "category");
        car.is_backwards = json_member_string(def, "is_backwards");
        car.anims_config = json_member_string_or_text(def, "anims_config");
        car.player_level_lock = json_member_string(def, "player_level_lock");
        car.max_stops = json_member_string(def, "max_stops");
        car.wall_post_reward = json_member_string(def, "wall_post_reward");
        // Read as an integer and written back, so the field holds an integer's text whatever the
        // member contained.
        car.hard_cost = Common::to_text(Common::to_int(serialised(def, "hard_cost")));
        car.tender_car_def = json_member_string(def, "tender_car_def");
        car.description = json_member_string(def, "description");
        car.capacity_bonus = json_member_string(def, "capacity_bonus");
        car.vertical_offset = json_member_string(def, "vertical_offset");
        car.arrival_sound = serialised(def, "arrival_sound");
        car.departure_sound = serialised(def, "departure_sound");
        car.rolling_sound_loop = serialised(def, "rolling_sound_loop");
        car.engine_cruise_sound_loop = serialised(def, "engine_cruise_sound_loop");
        car.display = json_member_string(def, "display");
        car.thumbnail_source = serialised(def, "thumbnail_source");
        // c + 1 is the number of members passed: it is 100 at c = 99, where the first pause falls.
        // The skipped car "0" does not get here, so it never causes a pause.
        Common::pace_after(c + 1, pace);
    }
    return cars;
}

std::optional<std::vector<LevelDef>> parse_levels(std::string_view file, bool pace)
{
    // The rows keep the order of the file and are not sorted here, although levelTexts needs them
    // to rise by exp.
    const std::optional<JsonValue> list = definition_file_list(file, "levels", Common::JsonType::Array);
    if (!list)
        return std::nullopt;
    const int n = Common::json_array_length(*list);
    std::vector<LevelDef> levels(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const JsonValue element = Common::json_array_get_item(*list, i);
        LevelDef &level = levels[static_cast<std::size_t>(i)];
        level.level = json_member_string(element, "level");
        level.exp = json_member_string(element, "exp");
        level.name = json_member_string(element, "name");
        Common::pace_after(std::size_t(i) + 1, pace);
    }
    return levels;
}

std::optional<std::vector<IndustryNodeDef>> parse_industry_defs(std::string_view file, bool pace)
{
    // The industry nodes stand under "levels", the same key as the player levels. The key
    // therefore does not tell the two files apart, and a level file passed in here would be
    // accepted.
    const std::optional<JsonValue> list = definition_file_list(file, "levels", Common::JsonType::Array);
    if (!list)
        return std::nullopt;
    const int n = Common::json_array_length(*list);
    std::vector<IndustryNodeDef> nodes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const JsonValue element = Common::json_array_get_item(*list, i);
        IndustryNodeDef &node = nodes[static_cast<std::size_t>(i)];
        node.id = json_member_string(element, "id");
        node.name = json_member_string(element, "name");
        node.level = json_member_string(element, "level");
        node.player_level_lock = json_member_string(element, "player_level_lock");
        node.capacity = json_member_string(element, "capacity");
        // The number whatever its JSON type: a number's digits or a string's text.
        node.hard_cost = Common::to_int(json_member_unquoted(element, "hard_cost"));
        node.soft_cost = json_member_string(element, "soft_cost");
        node.image_source = json_member_string(element, "image_source");
        node.x_offset = json_member_string(element, "x_offset");
        node.y_offset = json_member_string(element, "y_offset");
        node.harvest_point_to_next_level = Common::to_int(json_member_unquoted(element, "harvest_point_to_next_level"));
        node.node_def_id = json_member_string(element, "node_def_id");
        node.production_rate = json_member_string(element, "production_rate");
        node.thumbnail_source = serialised(element, "thumbnail_source");
        node.anims_config = serialised(element, "anims_config");
        node.display = json_member_string(element, "display");
        const JsonValue cargo = Common::json_get_member(element, "cargo_ids");
        const int slotCount = Common::json_array_length(cargo);
        // The number of slots follows the file, node by node. An empty array leaves no slot,
        // unlike the placeholder node, so check the size before taking the first one.
        node.cargo_ids.resize(static_cast<std::size_t>(slotCount));
        for (int s = 0; s < slotCount; ++s) {
            const JsonValue slot = Common::json_array_get_item(cargo, s);
            CargoSlot &target = node.cargo_ids[static_cast<std::size_t>(s)];
            target.id = json_member_string(slot, "id");
            target.weight = json_member_string(slot, "weight");
            target.cargo_def_id = json_member_string(slot, "cargo_def_id");
        }
        Common::pace_after(std::size_t(i) + 1, pace);
    }
    return nodes;
}

std::optional<std::vector<MixtureDef>> parse_mixture_defs(std::string_view file)
{
    // The escapes are replaced in the whole text first, so the parser sees the characters
    // themselves. This reader has no pace parameter and runs through without a pause.
    const std::optional<JsonValue> list
        = definition_file_list(Common::UnescapeUnicode(file), "mixture_defs", Common::JsonType::Array);
    if (!list)
        return std::nullopt;
    const int n = Common::json_array_length(*list);
    std::vector<MixtureDef> mixtures(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const JsonValue element = Common::json_array_get_item(*list, i);
        MixtureDef &mixture = mixtures[static_cast<std::size_t>(i)];
        mixture.id = json_member_unquoted(element, "id");
        mixture.name = json_member_unquoted(element, "name");
        mixture.rate = json_member_unquoted(element, "rate");
        mixture.total = serialised(element, "total");
    }
    return mixtures;
}

// An empty result may mean a bad file or a file without cars. Where good definitions must survive
// a failed fetch, call parse_car_defs and test the optional.
std::vector<CarDef> read_car_defs(std::string_view file, bool pace)
{
    return parse_car_defs(file, pace).value_or(std::vector<CarDef>());
}

std::vector<LevelDef> read_levels(std::string_view file, bool pace)
{
    return parse_levels(file, pace).value_or(std::vector<LevelDef>());
}

std::vector<IndustryNodeDef> read_industry_defs(std::string_view file, bool pace)
{
    return parse_industry_defs(file, pace).value_or(std::vector<IndustryNodeDef>());
}

std::vector<MixtureDef> read_mixture_defs(std::string_view file)
{
    return parse_mixture_defs(file).value_or(std::vector<MixtureDef>());
}

bool car_offered(const CarDef &car)
{
    // The comparisons leave a tolerance of 1e-7. A display of "1" gives 0 and passes, while "0"
    // gives -1 and fails. The thumbnail is compared as JSON text, where null reads "null".
    return Common::to_double(car.soft_cost) > 1e-7 && Common::to_double(car.display) - 1 >= -1e-7
        && car.thumbnail_source != "null";
}

void reset_game_definitions()
{
    g_car_defs = initialCarDefs();
    g_levels.clear();
    g_industry_defs = initialIndustryDefs();
    g_mixture_defs = initialMixtureDefs();
    // The flags must go back together with the lists. One left true would make a failed fetch keep
    // the placeholder as if it had come from a file.
    g_loaded = {};
}

void LoadGameDefinitions(QComboBox *carChoice)
{
    // Window events run during each fetch, so a handler can meet the new cars beside the levels of
    // an earlier load. Do not hold a reference into any of the lists across this call.
    replaceOrKeep(g_car_defs.cars, g_loaded.cars, parse_car_defs(fetch(kCarDefsPath)));
    // Runs after a failed fetch too, when the car list may just have been emptied, so the items
    // always match the list in use.
    FillCarChoice(carChoice);
    replaceOrKeep(g_levels, g_loaded.levels, parse_levels(fetch(kLevelsPath)));
    replaceOrKeep(g_industry_defs.nodes, g_loaded.industry, parse_industry_defs(fetch(kIndustryDefsPath)));
    replaceOrKeep(g_mixture_defs.mixtures, g_loaded.mixtures, parse_mixture_defs(fetch(kMixtureDefsPath)));
}

void FillCarChoice(QComboBox *carChoice)
{
    if (!carChoice)
        return;
    // The choice is filled by the program, not by the user: handlers of a changed choice stay quiet.
    const QSignalBlocker blocker(carChoice);
    carChoice->clear();
    // The saved choice is a car's name, not its position, so it still fits when the file's order
    // changes.
    const std::string saved = Common::ini_read(g_ini_path, g_session.qq, "升级列车", "");
    // setCurrentIndex takes -1 as no selection. It also stays -1 when the saved car is no longer
    // on offer, because such a car is skipped before the comparison.
    int current = -1;
    const std::vector<CarDef> &cars = g_car_defs.cars;
    for (std::size_t c = 0; c < cars.size(); ++c) {
        if (!car_offered(cars[c]))
            continue;
        // The stored position counts the cars left out as well. If the first car is not on offer
        // and the second is, the second becomes item 0 with data 2.
        carChoice->addItem(QString::fromStdString(cars[c].name), int(c + 1));
        if (cars[c].name == saved)
            current = carChoice->count() - 1;
    }
    // A combo box selects its first item by itself; without a saved car nothing is chosen.
    carChoice->setCurrentIndex(current);
}

std::string CarDefNameById(std::int32_t id)
{
    // Each call walks the list and converts the ids on the way. A definition found with an empty
    // name gives the same result as no match.
    for (const CarDef &car : g_car_defs.cars) {
        if (Common::to_int(car.id) == id)
            return car.name;
    }
    return {};
}

std::string IndustryDefNameById(std::int32_t id)
{
    // Matches the node's own id, not its node_def_id, which is a separate field.
    for (const IndustryNodeDef &node : g_industry_defs.nodes) {
        if (Common::to_int(node.id) == id)
            return node.name;
    }
    return {};
}

// Uses only the table passed in and no global. The progress text is worked out as well and
// dropped.
std::string LevelFromExp(std::string_view exp, const std::vector<LevelDef> &levels)
{
    std::string level;
    std::string progress;
    return levelTexts(exp, levels, level, progress) ? level : std::string("-");
}

// The friends list comes through here for each level cell it paints, so the scan of g_levels has
// to stay cheap.
std::string LevelFromExp(std::string_view exp)
{
    return LevelFromExp(exp, g_levels);
}

void ShowLevel(std::string_view exp)
{
    // The text is copied into the closure because the characters behind the view may be gone by
    // the time the GUI thread runs it.
    post_to_gui_thread([exp = std::string(exp)] {
        std::string level;
        std::string progress;
        // Leaves before either box is written, so level and progress always change as a pair.
        if (!levelTexts(exp, g_levels, level, progress))
            return;
        const PlayerDataView &view = player_data_view();
        if (view.编辑框_等级)
            view.编辑框_等级->setText(QString::fromStdString(level));
        if (view.编辑框_经验)
            view.编辑框_经验->setText(QString::fromStdString(progress));
    });
}

} // namespace Session
