// The replies of passenger loading: the platform updates, the harvest reports, the atlas collection,
// and the sequence number the session repair reads, each answered in the order the load asks. The
// first byte sets where the refusal count starts and which of the three option boxes are ticked.
// Through the real requests on loopback, on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QLabel>

#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/passengers.h"
#include "common/clock.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "gameserver.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace {

struct Boxes
{
    QCheckBox favour;
    QCheckBox atlas1;
    QCheckBox atlas2;
    QLabel status;
};

Boxes *g_boxes = nullptr;
int g_reloads = 0;
int g_restarts = 0;

std::int64_t serverNow()
{
    return Common::UnixNow() + Common::g_server_time_offset.load();
}

// A platform of three with one collected passenger, room for thirteen more, and power for a few kinds.
void preparePlayer()
{
    Session::g_player.platform_ids = {86, 3, 102};
    Session::g_player.platform_flags = {"0", "1", "0"};
    Session::g_player.sl = "2";
    Session::g_player.sec = 100;
    Session::g_player.tok = "T0K";
    Session::g_player.powerTime = serverNow() - 100;
    Session::g_player.resumePowerTime = 10;
    Session::g_player.atlas_candidates.clear();
    Session::g_session.collections.assign(36, Session::CollectionRecord());
    Session::g_session.collections[0] = {",86,", 0, 2};
    Session::g_session.collections[1] = {",3,,4,", 1, 2};
    Automation::g_collection_text = ",86,,3,,4,,102,,90,";
}

std::shared_ptr<Automation::HouseInfo> makeHouse()
{
    auto house = std::make_shared<Automation::HouseInfo>();
    house->id = 9001;
    house->hc = 3;
    house->capacity = 3;
    house->production_rate = 60;
    house->ht = std::int32_t(serverNow() - 600);
    house->cargo_ids = {3, 4, 102};
    house->cargo_ids.insert(
        house->cargo_ids.end(), Automation::kCollectionCargoIds.begin(), Automation::kCollectionCargoIds.end());
    return house;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::game_server();
    g_boxes = new Boxes;
    Automation::set_passenger_view({&g_boxes->favour, &g_boxes->atlas1, &g_boxes->atlas2, &g_boxes->status});
    Automation::set_login_and_start([](int) { ++g_reloads; });
    Automation::set_restart_launcher([](const std::string &) {
        ++g_restarts;
        return true;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    Fuzz::game_server().setParts(Fuzz::parts(Fuzz::text(data + 1, size - 1), 8));
    preparePlayer();
    Automation::g_passenger_retry = options % 5;
    g_boxes->favour.setChecked(options & 0x08);
    g_boxes->atlas1.setChecked(options & 0x10);
    g_boxes->atlas2.setChecked(options & 0x20);
    const auto house = makeHouse();
    Automation::g_houses = {house};
    const std::size_t cap = 16;
    const int restartsBefore = g_restarts;

    try {
        if (!Automation::LoadPassengers(house))
            Fuzz::fail("a platform within its limit was not loaded");
    } catch (const Fuzz::ProgramEnded &) {
        if (g_restarts != restartsBefore + 1 || Automation::g_passenger_retry < 5)
            Fuzz::fail("the program ended without the fifth refusal's restart");
    }
    const Session::PlayerData &player = Session::g_player;
    if (player.platform_ids.size() != player.platform_flags.size())
        Fuzz::fail("the platform's ids and flags differ in number");
    if (player.platform_ids.size() > cap)
        Fuzz::fail("the platform holds more than its limit");
    for (const std::string &flag : player.platform_flags) {
        if (flag != "0" && flag != "1")
            Fuzz::fail("a platform flag is neither 0 nor 1", flag);
    }
    if (Automation::g_passenger_retry < 0 || Automation::g_passenger_retry > 5)
        Fuzz::fail("the refusal count left its ladder");
    Common::MessageBoxScript::clear();
    return 0;
}
