// The shared records from start to end: their shape before any load, and their release.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "automation/collections.h"
#include "automation/globals_setup.h"
#include "automation/houses.h"
#include "automation/signature.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/treasure.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/threads.h"
#include "common/ui/listview.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/version.h"
#include "standin/standin.h"
#include "support/testsupport.h"

namespace {

using namespace Automation;

class ProgramGlobals : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InitProgramGlobals();
        Common::set_end_program_handler([](int code) { throw Testing::ProgramEnded(code); });
    }
};

void dirtyEverything()
{
    Session::g_ini_path = "/somewhere/train_config.ini";
    Session::g_key_piece = "piece";
    Session::g_session.openid = "openid";
    Session::g_session.collections.clear();
    Session::g_player = {};
    Session::g_car_defs.cars.clear();
    Session::g_train_oid_batches.clear();
    Session::g_levels.resize(3);
    Session::g_industry_defs.nodes.clear();
    Session::g_mixture_defs.mixtures.resize(5);
    Session::g_ticker_lines.clear();
    Session::g_intervals = {1, 2, 3};
    Session::g_friends.resize(2);
    g_train_table.push_back(std::make_shared<TrainRow>());
    g_houses.push_back(std::make_shared<HouseInfo>());
    g_house_priority = {1, 2};
    g_train_details.resize(2);
    g_train_details_text = "details";
    g_collection_text = "collections";
    g_signal_salt = "salt";
    g_dig_state[2] = "dug";
    g_dug_cells = "1,2";
}

TEST_F(ProgramGlobals, StartingShapes)
{
    dirtyEverything();
    InitProgramGlobals();

    EXPECT_TRUE(Session::g_session.openid.empty());
    ASSERT_EQ(Session::g_session.collections.size(), 18u);
    EXPECT_EQ(Session::g_session.collections[17].count, 0);
    EXPECT_TRUE(Session::g_session.collections[17].group.empty());

    // Read before the first player-data load: one zero element in each list.
    const Session::PlayerData &player = Session::g_player;
    EXPECT_EQ(player.platform_ids, std::vector<std::int32_t> {0});
    EXPECT_EQ(player.platform_flags, std::vector<std::string> {""});
    ASSERT_EQ(player.items.size(), 1u);
    EXPECT_TRUE(player.items[0].id.empty());
    ASSERT_EQ(player.routes.size(), 1u);
    EXPECT_EQ(player.routes[0].fbuids, (std::vector<std::int32_t> {0, 0}));
    ASSERT_EQ(player.trains.size(), 1u);
    const Session::PlayerTrain &train = player.trains[0];
    for (const std::string *text : {&train.arr_here, &train.arr_or, &train.id, &train.oid, &train.sidx, &train.instant_fuel,
                                     &train.nas, &train.ldo, &train.ctid, &train.rti, &train.item_id, &train.nts})
        EXPECT_TRUE(text->empty());
    EXPECT_EQ(player.requests.size(), 1u);
    EXPECT_EQ(player.atlas_candidates, std::vector<std::string> {""});

    ASSERT_EQ(Session::g_car_defs.cars.size(), 1u);
    EXPECT_TRUE(Session::g_car_defs.cars[0].id.empty());
    EXPECT_EQ(Session::g_train_oid_batches, std::vector<std::string> {""});
    EXPECT_TRUE(Session::g_levels.empty());
    ASSERT_EQ(Session::g_industry_defs.nodes.size(), 1u);
    EXPECT_EQ(Session::g_industry_defs.nodes[0].cargo_ids.size(), 1u);
    EXPECT_EQ(Session::g_mixture_defs.mixtures.size(), 1u);
    EXPECT_EQ(Session::g_ticker_lines, std::vector<std::string>(4));
    EXPECT_EQ(Session::g_intervals, (std::array<std::int64_t, 3> {0, 0, 0}));
    EXPECT_EQ(g_dig_state, (std::array<std::string, 4> {}));
    EXPECT_EQ(Session::g_friend_list_view.GetHwnd(), nullptr);

    // Lists that start empty: a loop over them does nothing.
    EXPECT_TRUE(g_train_table.empty());
    EXPECT_TRUE(Session::g_friends.empty());
    EXPECT_TRUE(g_houses.empty());
    EXPECT_TRUE(g_house_priority.empty());
    EXPECT_TRUE(g_train_details.empty());
}

TEST_F(ProgramGlobals, ReleaseLeavesNothingOwned)
{
    InitProgramGlobals();
    dirtyEverything();
    Session::g_player = Session::initial_player_data();
    FreeProgramGlobals();

    EXPECT_EQ(Session::g_ini_path.capacity(), std::string().capacity());
    EXPECT_TRUE(Session::g_key_piece.empty());
    EXPECT_TRUE(Session::g_session.openid.empty());
    EXPECT_EQ(Session::g_session.collections.capacity(), 0u);
    EXPECT_EQ(Session::g_player.trains.capacity(), 0u);
    EXPECT_EQ(Session::g_player.routes.capacity(), 0u);
    EXPECT_EQ(Session::g_car_defs.cars.capacity(), 0u);
    EXPECT_EQ(Session::g_levels.capacity(), 0u);
    EXPECT_EQ(Session::g_industry_defs.nodes.capacity(), 0u);
    EXPECT_EQ(Session::g_mixture_defs.mixtures.capacity(), 0u);
    EXPECT_EQ(Session::g_friends.capacity(), 0u);
    EXPECT_EQ(g_train_table.capacity(), 0u);
    EXPECT_EQ(g_houses.capacity(), 0u);
    EXPECT_EQ(g_house_priority.capacity(), 0u);
    EXPECT_EQ(g_train_details.capacity(), 0u);
    EXPECT_TRUE(g_train_details_text.empty() && g_collection_text.empty() && g_signal_salt.empty());
    EXPECT_TRUE(g_dig_state[2].empty() && g_dug_cells.empty());
}

TEST_F(ProgramGlobals, EndingFromTheLoginWindowReleasesOnce)
{
    // The friends list was never bound to a window: its helper is destroyed all the same.
    StartProgramGlobals();
    EXPECT_EQ(Common::DbBindingCount(), 0);
    g_collection_text = "x";
    EndProgramGlobals();
    EXPECT_TRUE(g_collection_text.empty());

    // A second end does nothing.
    g_collection_text = "kept";
    EndProgramGlobals();
    EXPECT_EQ(g_collection_text, "kept");
}

TEST_F(ProgramGlobals, EndingWithABoundFriendsListLetsGoOfIt)
{
    StartProgramGlobals();
    QWidget window;
    ASSERT_TRUE(Session::g_friend_list_view.Create(&window, 0, 0, 100, 100));
    QPointer<QWidget> list = Session::g_friend_list_view.GetHwnd();
    EndProgramGlobals();
    EXPECT_EQ(Session::g_friend_list_view.GetHwnd(), nullptr);
    EXPECT_TRUE(list); // the list belongs to its window
    EXPECT_EQ(Common::DbBindingCount(), 0);
}

// The login window's version check still waits on a maker's site that never answers when the user
// closes the window: the end stops it and waits for it, so nothing it does comes after the end, and a
// check given up records no version.
TEST_F(ProgramGlobals, EndingStopsTheVersionCheckStillWaiting)
{
    Testing::TempHome home;
    StandIn::Servers servers;
    servers.writeServersIni(home.serversPath());
    Common::reload_server_settings();
    servers.inject("maker", "/setup/banbenVX.html", StandIn::Fault::Never);
    Session::set_version_text("");

    StartProgramGlobals();
    int &handle = Session::g_version_thread;
    ASSERT_TRUE(Common::StartThread([](int) { return Session::CheckVersion().announce ? 1 : 0; }, handle));
    ASSERT_EQ(servers.waitForCount("maker", "/setup/banbenVX.html", 1, std::chrono::seconds(30)), 1);

    EXPECT_TRUE(EndProgramGlobals());
    EXPECT_EQ(Common::ThreadState(handle), 1) << "the check still runs after the end";
    EXPECT_EQ(Session::version_text(), "");
    Common::StopAllThreads(30000);
    Common::CloseThread(handle);
    handle = 0;
}

// Milliseconds on a clock every process reads alike.
long long monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The end after the event loop, with a worker that never stops: the program waits for it once, for the
// end's one bound, and then ends, however many of the end's steps ask the workers to stop.
TEST(ProgramGlobalsDeathTest, AWorkerThatNeverStopsHoldsTheEndForOneBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    long long endFrom = 0;
    EXPECT_EXIT(
        {
            StartProgramGlobals();
            Common::thread_start(
                [](int) -> int {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                },
                0);
            std::fprintf(stderr, "end from %lld\n", monotonicMs());
            std::fflush(stderr);
            // As the program ends once its event loop has returned.
            if (!EndProgramGlobals())
                Common::end_program(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&endFrom](const std::string &said) {
            const auto at = said.find("end from ");
            return at != std::string::npos && std::sscanf(said.c_str() + at, "end from %lld", &endFrom) == 1;
        }));
    const long long took = monotonicMs() - endFrom;
    EXPECT_GE(took, 4000);
    // A second bound would end it after 10 s; the rest is room for a busy machine.
    EXPECT_LT(took, 9500);
}

} // namespace
