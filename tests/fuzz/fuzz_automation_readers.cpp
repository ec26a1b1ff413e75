// The automation's readers of reply texts that do not need a request: the trains reply, the cargo
// definitions of the atlas, the train details with the name pass, the success readers of the train
// actions, the travel awards and the gift items of the daily-login page.

#include <array>
#include <cstdint>
#include <string>

#include <QPushButton>

#include "automation/atlas.h"
#include "automation/rewards.h"
#include "automation/trainactions.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/travel.h"
#include "automation/friends.h"
#include "fuzzsupport.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "standin/standin_data.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::prepare_program();
    Fuzz::ensure_application();
    Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 4);
    const std::string &reply = part[0];

    (void)Automation::read_trains_reply(reply);
    (void)Automation::leave_succeeded(reply);
    (void)Automation::request_succeeded(reply);
    std::int32_t stranger = 0;
    (void)Automation::create_succeeded(reply, stranger);
    (void)Session::reply_has_res0(reply);
    (void)Session::reply_has_res0_member(reply);
    (void)Session::reply_res_is_zero(reply);

    for (const Automation::CargoDef &cargo : Automation::read_cargo_defs(part[1]))
        (void)Automation::buildings_for_cargo(Session::g_industry_defs.nodes, cargo.id);

    // The train details of one batch, with the friends of a friends reply named in them.
    std::vector<Session::FriendInfo> friends;
    Automation::read_friends_reply(part[3], friends);
    std::vector<std::pair<std::string, std::string>> names;
    for (const Session::FriendInfo &friendInfo : friends)
        names.emplace_back(friendInfo.uid, friendInfo.qzonename);
    names.emplace_back("4242", "镇长");
    const std::string named = Automation::put_in_names(part[2], names);
    for (const Automation::TrainDetail &detail : Automation::read_train_details(part[2], named))
        (void)Automation::names_from_fbuids(detail.fbuids);

    // The travel awards against a route of six cities.
    const std::array<std::string, Automation::kTravelCities> tags = {"100", "300", "600", "1000", "1500", "2100"};
    const std::array<std::string, Automation::kTravelCities> captions
        = {"北京", "上海", "广州", "深圳", "杭州", "成都"};
    for (const std::int64_t oil : {std::int64_t(0), std::int64_t(650), std::int64_t(5000)})
        (void)Automation::travel_standing(tags, captions, oil, part[1]);

    QPushButton button;
    Automation::DescribeGiftItem(reply, &button);
    Automation::DescribeGiftItem(part[1], nullptr);
    return 0;
}
