// Static game definitions: every field of the four files as its type says, files that cannot be read,
// the level lookups and boxes, the name lookups, and the car choice filled from the stand-in's files
// with the saved car chosen again.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "common/ini.h"
#include "common/servers.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/playerdata.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

// One row of a field comparison: a label for the failure message, the text read and the text
// expected. Both texts are held as std::string, so a row keeps its own copy of what it compares.
struct Field
{
    const char *name;
    std::string actual;
    std::string expected;
};

// Compares row by row with EXPECT rather than ASSERT, so one run reports every field that differs.
// All failures come from the same line here, so the label printed with them is what tells the
// fields apart.
void expectFields(const std::vector<Field> &fields)
{
    for (const Field &f : fields)
        EXPECT_EQ(f.actual, f.expected) << f.name;
}

TEST(DefinitionFiles, CarFieldsReadAsTheirTableSays)
{
    const std::vector<CarDef> cars = read_car_defs(StandIn::carDefsFile());
    // ASSERT stops the test on a wrong count, because the lines below index up to cars[6] and
    // would read past the end of a shorter list.
    ASSERT_EQ(cars.size(), 7u);
    // The member named "0" keeps its place, empty.
    EXPECT_EQ(cars[0].id, "");
    EXPECT_EQ(cars[0].name, "");
    EXPECT_EQ(cars[0].thumbnail_source, "");

    const CarDef &c = cars[1];
    // Two ways of reading show in this table. Plain fields give a string's text without quotes, as
    // in name. Serialised fields give the JSON itself: arrival_sound keeps its quotes and its
    // escaped slash, a null becomes the word null, and anims_config comes back as the text of the
    // whole object. Code that uses a serialised field has to expect the quotes.
    expectFields({
        {"id", c.id, "101"},
        {"xp_bonus", c.xp_bonus, "5"},
        {"stop_lock", c.stop_lock, "0"},
        {"speed", c.speed, "12"},
        {"max_cars", c.max_cars, "8"},
        {"hauls_car_def", c.hauls_car_def, "0"},
        {"offset", c.offset, "-34"},
        {"name", c.name, "蒸汽机车"},
        {"soft_cost string", c.soft_cost, "5000"},
        {"image_source", c.image_source, "cars/101.swf"},
        {"kph", c.kph, "120"},
        {"category", c.category, "engine"},
        {"is_backwards", c.is_backwards, "0"},
        {"anims_config object", c.anims_config, R"({ "run": [ 1, 2, 3 ], "idle": "a" })"},
        {"player_level_lock", c.player_level_lock, "3"},
        {"max_stops", c.max_stops, "6"},
        {"wall_post_reward", c.wall_post_reward, "100"},
        {"hard_cost number", c.hard_cost, "12"},
        {"tender_car_def", c.tender_car_def, "0"},
        {"description", c.description, "蒸汽机车，速度快，载客多。"},
        {"capacity_bonus", c.capacity_bonus, "2"},
        {"vertical_offset", c.vertical_offset, "-3"},
        {"arrival_sound string serialised", c.arrival_sound, R"("sounds\/arrive.mp3")"},
        {"departure_sound null", c.departure_sound, "null"},
        {"rolling_sound_loop", c.rolling_sound_loop, R"("sounds\/roll.mp3")"},
        {"engine_cruise_sound_loop number", c.engine_cruise_sound_loop, "0"},
        {"display", c.display, "1"},
        {"thumbnail_source", c.thumbnail_source, R"("cars\/t101.png")"},
    });
    // soft_cost accepts both types: the string of car 101 gave 5000 without quotes, and the number
    // here gives 8000. hard_cost differs: the number of car 101 gave 12, while a string ends up as
    // 0.
    EXPECT_EQ(cars[2].soft_cost, "8000") << "a number serialised";
    EXPECT_EQ(cars[2].hard_cost, "0") << "a string serialised keeps its quote, which reads as 0";
    EXPECT_EQ(cars[6].thumbnail_source, "null");
}

TEST(DefinitionFiles, MembersOfAnotherTypeGiveTheirTextOrNothing)
{
    // One record whose members have unexpected types. For the plain fields a number or a boolean
    // gives its text (1.5, true), while an object, an array, a null or an absent member gives an
    // empty string. The serialised soft_cost turns absence into the word null instead, so an
    // emptiness check alone does not detect a missing price.
    const std::vector<CarDef> cars = read_car_defs(
        R"({"car_defs":{"7":{"id":7,"name":{"a":1},"speed":1.5,"kph":true,"category":null,"display":[1],"hard_cost":"x"}}})");
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0].id, "7");
    EXPECT_EQ(cars[0].name, "");
    EXPECT_EQ(cars[0].speed, "1.5");
    EXPECT_EQ(cars[0].kph, "true");
    EXPECT_EQ(cars[0].category, "");
    EXPECT_EQ(cars[0].display, "");
    EXPECT_EQ(cars[0].xp_bonus, "") << "absent";
    EXPECT_EQ(cars[0].soft_cost, "null") << "absent, serialised";
    EXPECT_EQ(cars[0].hard_cost, "0");
}

TEST(DefinitionFiles, LevelsIndustryAndMixtures)
{
    const std::vector<LevelDef> levels = read_levels(StandIn::levelsFile());
    ASSERT_EQ(levels.size(), 10u);
    EXPECT_EQ(levels[1].level, "2");
    EXPECT_EQ(levels[1].name, "站务员");
    EXPECT_EQ(levels[1].exp, "100");

    const std::vector<IndustryNodeDef> nodes = read_industry_defs(StandIn::industryDefsFile());
    ASSERT_EQ(nodes.size(), 4u);
    const IndustryNodeDef &n = nodes[1];
    expectFields({
        {"id", n.id, "302"},
        {"name", n.name, "小木屋"},
        {"level", n.level, "2"},
        {"player_level_lock", n.player_level_lock, "4"},
        {"capacity", n.capacity, "12"},
        {"soft_cost", n.soft_cost, "2000"},
        {"image_source", n.image_source, "houses/302.swf"},
        {"x_offset", n.x_offset, "-12"},
        {"y_offset", n.y_offset, "7"},
        {"node_def_id", n.node_def_id, "902"},
        {"production_rate", n.production_rate, "0.5"},
        {"thumbnail_source", n.thumbnail_source, R"("houses\/t302.png")"},
        {"anims_config", n.anims_config, "null"},
        {"display", n.display, "1"},
    });
    // Unlike the text field of the same name in CarDef, this hard_cost is a number, and here a
    // string is converted by its content: it gives 15, where a car's string price gives 0.
    EXPECT_EQ(n.hard_cost, 15) << "a string's text";
    EXPECT_EQ(n.harvest_point_to_next_level, 100);
    EXPECT_EQ(nodes[0].hard_cost, 0);
    EXPECT_EQ(nodes[2].hard_cost, 25);
    EXPECT_EQ(nodes[3].hard_cost, 30) << "a double truncated";
    // The size has to be certain before cargo_ids[2] is read. The last node shows the other end:
    // without cargo its list is empty, and the node itself is still read.
    ASSERT_EQ(n.cargo_ids.size(), 3u);
    EXPECT_EQ(n.cargo_ids[2].id, "112");
    EXPECT_EQ(n.cargo_ids[2].cargo_def_id, "13");
    EXPECT_EQ(n.cargo_ids[2].weight, "30");
    EXPECT_TRUE(nodes[3].cargo_ids.empty());

    const std::vector<MixtureDef> mixtures = read_mixture_defs(StandIn::mixtureDefsFile());
    ASSERT_EQ(mixtures.size(), 2u);
    EXPECT_EQ(mixtures[0].id, "1");
    EXPECT_EQ(mixtures[0].name, "月饼");
    EXPECT_EQ(mixtures[0].rate, "0.5");
    EXPECT_EQ(mixtures[0].total, "100");
    // The second record shows the other forms these texts can take: a rate written out with six
    // decimals, and a total that still carries its quotes. Code that turns them into numbers has
    // to cope with both.
    EXPECT_EQ(mixtures[1].id, "2");
    EXPECT_EQ(mixtures[1].name, "灯笼");
    EXPECT_EQ(mixtures[1].rate, "0.250000");
    EXPECT_EQ(mixtures[1].total, "\"40\"");
}

TEST(DefinitionFiles, UnreadableFilesGiveEmptyLists)
{
    // A text of about 8 MB that is no valid JSON: five million blanks inside the array, then three
    // million letters where the next member should start. The readers have to get through it and
    // return.
    const std::string huge = "{\"levels\":[" + std::string(5'000'000, ' ') + "1]," + std::string(3'000'000, 'x');
    // The last text is built with an explicit length because a plain C string would stop at the
    // zero byte. The JSON takes 23 characters, the zero byte 1 and the word after it 7, which
    // makes 31.
    const std::vector<std::string> files = {
        "", "not json", "{\"car_defs\":", "[1,2]", "null", "{\"car_defs\":[1,2],\"levels\":{\"a\":1},\"mixture_defs\":7}",
        "{\"levels\":[1,\"a\",null,[]],\"car_defs\":{\"a\":5,\"b\":\"x\"}}", huge,
        std::string("{\"levels\":[{\"id\":\"1\"}]}\0garbage", 31),
    };
    for (const std::string &file : files) {
        // Only the first 60 characters go into the trace, so a failure on the 8 MB text does not
        // flood the output.
        SCOPED_TRACE(file.substr(0, 60));
        // The lists need not be empty for every text: an element that is no object still gives a
        // record, as the two checks after the loop show. What has to hold for all of the texts is
        // that no such record has a name.
        for (const CarDef &car : read_car_defs(file))
            EXPECT_EQ(car.name, "");
        for (const IndustryNodeDef &node : read_industry_defs(file))
            EXPECT_EQ(node.name, "");
        // The bound of 4 comes from the text whose levels array holds 1, "a", null and an empty
        // array: four elements, so at most four records.
        EXPECT_LE(read_levels(file).size(), 4u);
        EXPECT_TRUE(read_mixture_defs(file).empty());
    }
    EXPECT_TRUE(read_car_defs("{\"car_defs\":[1,2]}").empty());
    EXPECT_EQ(read_car_defs("{\"car_defs\":{\"a\":5,\"b\":\"x\"}}").size(), 2u) << "elements that are no object: empty records";
}

// Gives the level functions a small table and two real line edits to write to. Both the table and
// the registered boxes are global state, so the fixture puts them back after each test.
class Levels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = g_levels;
        // Each row holds a level, its name and the experience at which it begins. With this table
        // level 2 begins at 100 and level 3 at 300, and the expected values in the tests below
        // follow from these two numbers.
        g_levels = {{"2", "b", "100"}, {"3", "c", "300"}};
        set_player_data_view({nullptr, &m_level, &m_exp, nullptr});
    }
    void TearDown() override
    {
        g_levels = m_saved;
        // The registered pointers refer to members of this fixture. They have to be withdrawn
        // here, before the line edits are destroyed, or a later ShowLevel would write through
        // dangling pointers.
        set_player_data_view({});
    }
    std::vector<LevelDef> m_saved;
    QLineEdit m_level;
    QLineEdit m_exp;
};

TEST_F(Levels, LevelFromExp)
{
    struct Case
    {
        const char *exp;
        const char *level;
    };
    // The result is one less than the level of the first row whose threshold lies above the
    // experience: 299 is below 300, so 3 - 1 = 2. From 300 on no row fits and the result is a
    // dash, until 21000000, which gives 61 whatever the table says. Text that is no number gives
    // the same as 0, and a value beyond 32 bits still works.
    const Case cases[] = {
        {"50", "1"}, {"100", "2"}, {"299", "2"}, {"300", "-"}, {"20999999", "-"}, {"21000000", "61"},
        {"99999999999", "61"}, {"", "1"}, {"abc", "1"}, {"-5", "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LevelFromExp(c.exp), c.level) << c.exp;
    // A table passed as second argument is used instead of g_levels; an empty one gives a dash. In
    // the next check the level is the lowest 32-bit integer, so subtracting 1 needs a wider type
    // to give -2147483649.
    EXPECT_EQ(LevelFromExp("5", {}), "-");
    EXPECT_EQ(LevelFromExp("5", {{"-2147483648", "x", "10"}}), "-2147483649") << "no overflow";
}

TEST_F(Levels, ShowLevelWritesBothBoxesOrNeither)
{
    struct Case
    {
        const char *exp;
        const char *level;
        const char *progress;
    };
    // The order of the rows matters, since all of them write to the same two boxes. The row for
    // 300 expects exactly what the row for 299 left there; moved elsewhere it would fail. The
    // number after the slash is the threshold of the next level, or the text for the highest level
    // from 21000000 on.
    const Case cases[] = {
        {"50", "1", "50/100"},
        {"299", "2", "299/300"},
        {"300", "2", "299/300"}, // beyond the table: unchanged
        {"21000000", "61", "21000000/满级"},
    };
    for (const Case &c : cases) {
        ShowLevel(c.exp);
        EXPECT_EQ(m_level.text().toStdString(), c.level) << c.exp;
        EXPECT_EQ(m_exp.text().toStdString(), c.progress) << c.exp;
    }
    set_player_data_view({});
    ShowLevel("50"); // no boxes registered: nothing to write, nothing breaks
}

TEST(DefinitionLookups, NamesById)
{
    // This test has no fixture, so it saves both global tables itself and puts them back at the
    // end. It uses EXPECT throughout: a failing ASSERT would leave the function before the last
    // two lines and hand the changed tables to later tests.
    const CarDefTable savedCars = g_car_defs;
    const IndustryDefTable savedNodes = g_industry_defs;
    g_car_defs.cars = read_car_defs(StandIn::carDefsFile());
    g_industry_defs.nodes = read_industry_defs(StandIn::industryDefsFile());
    EXPECT_EQ(CarDefNameById(103), "和谐号");
    EXPECT_EQ(CarDefNameById(999), "");
    EXPECT_EQ(CarDefNameById(0), "") << "the empty record's id reads 0: its empty name";
    EXPECT_EQ(IndustryDefNameById(311), "面包房");
    EXPECT_EQ(IndustryDefNameById(5), "");
    g_car_defs = savedCars;
    g_industry_defs = savedNodes;
}

class LoadDefinitions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        set_game_header_text(default_game_header_text());
        g_ini_path = m_home.iniPath();
        g_session = SessionInfo();
        // The account number is also the section of the ini file in which the saved car is looked
        // up, so the tests below write to section 30001.
        g_session.qq = "30001";
        g_session.server_base = m_servers.base("game_1");
        // Lists that were loaded whole survive a failed reload. Without this reset, the lists of
        // an earlier test could stand in for a load that failed here.
        reset_game_definitions();
    }
    void TearDown() override
    {
        g_ini_path.clear();
        g_session = SessionInfo();
        reset_game_definitions();
    }

    // Reads the box as pairs of shown name and attached number, so text, number and order are
    // compared in one go. The number is the car's position in g_car_defs.cars counted from 1: car
    // 101 sits at index 1, after the empty record, and carries 2.
    std::vector<std::pair<std::string, int>> items() const
    {
        std::vector<std::pair<std::string, int>> out;
        for (int i = 0; i < m_box.count(); ++i)
            out.emplace_back(m_box.itemText(i).toStdString(), m_box.itemData(i).toInt());
        return out;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QComboBox m_box;
};

TEST_F(LoadDefinitions, FetchesTheFourFilesAndOffersTheCarsOnSale)
{
    m_box.addItem(QStringLiteral("old"));
    // The spy starts after the old item is added, because that already moves the current index
    // from -1 to 0. From here on the load clears and refills the box, and a signal count of 0
    // shows that handlers on the box are not run by it.
    QSignalSpy changed(&m_box, &QComboBox::currentIndexChanged);
    LoadGameDefinitions(&m_box);

    const auto sent = m_servers.requests();
    ASSERT_EQ(sent.size(), 4u);
    // The order is part of the check, as sent[i] is compared with targets[i]. The last file
    // carries another version than the first three.
    const char *const targets[] = {"/vos/car_defs.json?version=12.049", "/vos/levels.json?version=12.049",
                                   "/vos/industry_node_defs.json?version=12.049",
                                   "/vos/midautumn_defs.json?version=12.145"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].role, "game_1");
        EXPECT_EQ(sent[i].method, "GET");
        EXPECT_EQ(sent[i].target, targets[i]);
        // The header text is a complete line. Dropping the 9 characters of "Referer: " leaves the
        // value and its line end, which is why a line end is added to the received value.
        EXPECT_EQ(sent[i].header("Referer") + "\r\n", game_header_text().substr(9));
    }
    EXPECT_EQ(g_car_defs.cars.size(), 7u);
    EXPECT_EQ(g_levels.size(), 10u);
    EXPECT_EQ(g_industry_defs.nodes.size(), 4u);
    EXPECT_EQ(g_mixture_defs.mixtures.size(), 2u);
    // Not offered: price 0 (104), display 0 (105), no thumbnail (106). Data: position in the list.
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, int>>{{"蒸汽机车", 2}, {"东风4型", 3}, {"和谐号", 4}}));
    EXPECT_EQ(m_box.currentIndex(), -1) << "nothing saved: no current item";
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LoadDefinitions, ChoosesTheSavedCarAgain)
{
    struct Case
    {
        const char *name;
        std::string saved;
        int current;
    };
    // The number is the row in the box, not the position attached to it. When a name appears twice
    // the later row wins, so the last case gives 3 although row 2 has the same name. A car that
    // exists but is not offered counts as unknown.
    const Case cases[] = {
        {"saved car", "东风4型", 1},
        {"unknown car", "火箭", -1},
        {"car not on offer", "观光列车", -1},
        {"name twice: the later", "和谐号", 3},
    };
    {
        // A second car named like the third one, further down.
        std::string file = StandIn::carDefsFile();
        // The text searched for begins with the brace that closes car_defs, so inserting in front
        // of it makes the new car the last member of that object. It has a price, display 1 and a
        // thumbnail, so it is offered.
        file.replace(file.find("},\"version\""), 0,
                     ",\"109\":{\"id\":\"109\",\"name\":\"和谐号\",\"soft_cost\":1,\"display\":\"1\",\"thumbnail_source\":\"t\"}");
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.definitions.raw["car_defs.json"] = file;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Common::ini_write(g_ini_path, "30001", "升级列车", c.saved));
        LoadGameDefinitions(&m_box);
        // The same box is filled once per case. A count that stays at 4 shows that a load replaces
        // the items rather than adding to them.
        ASSERT_EQ(m_box.count(), 4);
        EXPECT_EQ(m_box.currentIndex(), c.current);
    }
    // The added car is the eighth record, at index 7, so its number is 8 while its row is 3: rows
    // skip the cars that are not offered, the attached numbers do not.
    EXPECT_EQ(m_box.itemData(3).toInt(), 8);
    ASSERT_TRUE(Common::ini_write(g_ini_path, "30002", "升级列车", "东风4型"));
    // The loop left a choice in this account's section. It is emptied here, so that a car chosen
    // now could only come from section 30002.
    ASSERT_TRUE(Common::ini_write(g_ini_path, "30001", "升级列车", ""));
    LoadGameDefinitions(&m_box);
    EXPECT_EQ(m_box.currentIndex(), -1) << "another account's choice is not this one's";
}

TEST_F(LoadDefinitions, LargeFilesAndFilesThatCannotBeHad)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        auto &defs = m_servers.world().players.definitions;
        defs.cars = 3000;
        defs.levels = 2000;
        defs.houses = 2500;
    }
    LoadGameDefinitions(&m_box);
    EXPECT_EQ(g_car_defs.cars.size(), 3000u);
    // One generated car in seven is not offered. Integer division gives 3000 / 7 = 428, which
    // leaves 2572 items.
    EXPECT_EQ(m_box.count(), 3000 - 3000 / 7);
    EXPECT_EQ(g_levels.size(), 2000u);
    EXPECT_EQ(g_industry_defs.nodes.size(), 2500u);
    EXPECT_EQ(LevelFromExp("1000"), "5");

    // The first load of a run: what cannot be had gives an empty list, not the shapes from before.
    reset_game_definitions();
    m_servers.inject("game_1", "/vos/car_defs.json", StandIn::Fault::Garbage);
    m_servers.inject("game_1", "/vos/levels.json", StandIn::Fault::Empty);
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().players.definitions.raw["industry_node_defs.json"] = "{\"levels\":[{\"id\":\"1\"},";
    }
    LoadGameDefinitions(&m_box);
    EXPECT_TRUE(g_car_defs.cars.empty());
    EXPECT_EQ(m_box.count(), 0);
    EXPECT_TRUE(g_levels.empty());
    EXPECT_EQ(LevelFromExp("1000"), "-");
    EXPECT_TRUE(g_industry_defs.nodes.empty());
    EXPECT_EQ(g_mixture_defs.mixtures.size(), 2u);

    g_session.server_base = "http://127.0.0.1:1"; // nothing listens
    // A load without a box is allowed: the definitions are still handled, and filling the choice
    // is skipped.
    LoadGameDefinitions(nullptr);
    EXPECT_EQ(g_mixture_defs.mixtures.size(), 2u) << "loaded whole before: kept";
    EXPECT_TRUE(g_car_defs.cars.empty()) << "never loaded whole: still empty";
}

// A reload (a new entry, a server switch, the refresh button) whose files cannot be had keeps the
// definitions in use, and the car choice with them; only a whole file of its kind replaces them.
TEST_F(LoadDefinitions, ReloadThatCannotHaveTheFilesKeepsThoseInUse)
{
    ASSERT_TRUE(Common::ini_write(g_ini_path, "30001", "升级列车", "东风4型"));
    LoadGameDefinitions(&m_box);
    // Copies, not references: the loads below may replace the global lists, and the comparison
    // needs the state from before.
    const std::vector<CarDef> cars = g_car_defs.cars;
    const std::vector<LevelDef> levels = g_levels;
    const std::size_t nodes = g_industry_defs.nodes.size();
    const std::size_t mixtures = g_mixture_defs.mixtures.size();
    const auto offered = items();
    ASSERT_EQ(cars.size(), 7u);
    ASSERT_EQ(m_box.currentIndex(), 1);

    struct Case
    {
        const char *name;
        std::optional<StandIn::Fault> fault; // on every file, for the whole load
        const char *raw; // otherwise every file served as this
    };
    const Case cases[] = {
        {"empty", StandIn::Fault::Empty, nullptr},
        {"garbage", StandIn::Fault::Garbage, nullptr},
        {"server error", StandIn::Fault::ServerError, nullptr},
        {"cut short", StandIn::Fault::Truncated, nullptr},
        {"dropped", StandIn::Fault::Dropped, nullptr},
        {"30 MB of something else", StandIn::Fault::Huge, nullptr},
        {"a lost session", StandIn::Fault::SessionLost, nullptr},
        {"JSON without the list", std::nullopt, R"({"res":-1,"msg":"busy"})"},
        {"the list of another type", std::nullopt, R"({"car_defs":[],"levels":{},"mixture_defs":"x"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern covers all four files, and the count of -1 keeps the fault standing until
        // clearFaults, so a repeated request meets it as well.
        if (c.fault)
            m_servers.inject("game_1", "/vos/*", *c.fault, -1);
        {
            std::lock_guard lock(m_servers.worldMutex());
            auto &raw = m_servers.world().players.definitions.raw;
            raw.clear();
            if (c.raw) {
                for (const char *file :
                    {"car_defs.json", "levels.json", "industry_node_defs.json", "midautumn_defs.json"})
                    raw[file] = c.raw;
            }
        }
        LoadGameDefinitions(&m_box);
        m_servers.clearFaults();

        ASSERT_EQ(g_car_defs.cars.size(), cars.size());
        EXPECT_EQ(g_car_defs.cars[2].name, cars[2].name);
        EXPECT_EQ(items(), offered);
        EXPECT_EQ(m_box.currentIndex(), 1) << "the saved car is still the one chosen";
        ASSERT_EQ(g_levels.size(), levels.size());
        // Compares the table in use with the copy taken before the fault by asking both for the
        // same level, which also notices changed thresholds that the size would miss.
        EXPECT_EQ(LevelFromExp("1000"), LevelFromExp("1000", levels));
        EXPECT_EQ(g_industry_defs.nodes.size(), nodes);
        EXPECT_EQ(g_mixture_defs.mixtures.size(), mixtures);
    }

    // A whole file replaces the list, also with fewer definitions or none.
    {
        std::lock_guard lock(m_servers.worldMutex());
        auto &raw = m_servers.world().players.definitions.raw;
        raw.clear();
        raw["car_defs.json"]
            = R"({"car_defs":{"200":{"id":"200","name":"新车","soft_cost":"10","display":"1","thumbnail_source":"t"}}})";
        raw["levels.json"] = R"({"levels":[]})";
    }
    LoadGameDefinitions(&m_box);
    ASSERT_EQ(g_car_defs.cars.size(), 1u);
    EXPECT_EQ(items(), (std::vector<std::pair<std::string, int>> {{"新车", 1}}));
    EXPECT_TRUE(g_levels.empty());
    EXPECT_EQ(g_industry_defs.nodes.size(), nodes);
}

} // namespace
