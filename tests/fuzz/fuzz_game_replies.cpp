// The replies of the game operations that the automation and the feature pages read: collections,
// pending route requests, travel, the treasure mine, daily-login and VIP rewards, lantern riddles,
// trains and route requests, train details, dispatch and the session check. The first byte picks the
// feature; the parts of the rest answer its requests in order. Through the real requests on loopback,
// on the GUI thread, with each page's controls in place.

#include <cstdint>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include "automation/collections.h"
#include "automation/dispatch.h"
#include "automation/rewards.h"
#include "automation/riddles.h"
#include "automation/routerequests.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/travel.h"
#include "automation/treasure.h"
#include "automation/upkeep.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "fuzzsupport.h"
#include "gameserver.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "standin/standin_data.h"

namespace {

// The controls of every page the target drives, alive for the whole process.
struct Pages
{
    // Shared by the travel, treasure and reward views, which all get a pointer to this one tab
    // widget.
    QTabWidget tabs;
    std::array<QListWidget, Automation::kCollectionSetCount> collectionLists;
    std::array<QCheckBox, Automation::kCollectionSetCount> collectionChecks;
    QPushButton collectionRefresh;
    // The city buttons take the indices from 0 up to kTravelCities - 1, and register_pages gives
    // the fixed indices 6, 7 and 8 to three other buttons. The two groups stay apart and inside
    // the array only while kTravelCities is 6.
    std::array<QPushButton, Automation::kTravelCities + 3> travelButtons;
    QLabel travelOil;
    QLabel travelMissing;
    // Indices 0 to 3 are the single buttons of the treasure view, 4 to 6 its reward buttons.
    std::array<QPushButton, 8> mineButtons;
    QLabel pickaxes;
    QLabel floor;
    std::array<QPushButton, Automation::kGiftButtonCount> gifts;
    QLabel days;
    QLabel choices;
    QLabel choicesTag;
    QCheckBox autoPick;
    QLineEdit keyword;
    QLabel cash;
    QLabel exp;
    QWidget vipIcon;
    QPlainTextEdit riddle;
    std::array<QPushButton, 6> riddleButtons;
    QPlainTextEdit history;
    QLabel points;
    QComboBox prizes;
    QLineEdit cashBox;
    QWidget detailWindow;
    QLineEdit name;
    QTableWidget details1;
    QTableWidget details2;
    QLineEdit waiting;
    QLabel sentExp;
    QLabel sentCash;
    QLineEdit limit;
};

// A pointer and not a plain global object, because Qt widgets can only be built once an
// application object exists, which is later than static initialisation. It is set once by
// register_pages and not deleted here, so the addresses the views hold stay good.
Pages *g_pages = nullptr;

// Builds the controls once and hands each feature a view of plain pointers into them. The views
// own nothing, so the Pages object must neither move nor go away while inputs run.
void register_pages()
{
    Pages &p = *(g_pages = new Pages);
    // Thirteen pages, titled 0 to 12. The tab widget takes ownership of each page added to it.
    for (int i = 0; i < 13; ++i)
        p.tabs.addTab(new QWidget, QString::number(i));
    Automation::CollectionView collections;
    for (int i = 0; i < Automation::kCollectionSetCount; ++i) {
        collections.lists[std::size_t(i)] = &p.collectionLists[std::size_t(i)];
        collections.checks[std::size_t(i)] = &p.collectionChecks[std::size_t(i)];
    }
    collections.refreshButton = &p.collectionRefresh;
    Automation::set_collection_view(collections);

    Automation::TravelView travel;
    travel.选择夹1 = &p.tabs;
    travel.按钮25 = &p.travelButtons[6];
    travel.按钮31 = &p.travelButtons[7];
    travel.按钮32 = &p.travelButtons[8];
    for (int i = 0; i < Automation::kTravelCities; ++i)
        travel.cities[std::size_t(i)] = &p.travelButtons[std::size_t(i)];
    travel.标签41 = &p.travelOil;
    travel.标签42 = &p.travelMissing;
    Automation::set_travel_view(travel);

    Automation::TreasureView mine;
    mine.选择夹1 = &p.tabs;
    mine.按钮39 = &p.mineButtons[0];
    mine.按钮40_挖宝 = &p.mineButtons[1];
    mine.按钮41 = &p.mineButtons[2];
    mine.按钮42 = &p.mineButtons[3];
    mine.rewards = {&p.mineButtons[4], &p.mineButtons[5], &p.mineButtons[6]};
    mine.标签45 = &p.pickaxes;
    mine.标签46 = &p.floor;
    Automation::set_treasure_view(mine);

    Automation::RewardView rewards;
    rewards.选择夹1 = &p.tabs;
    for (int i = 0; i < Automation::kGiftButtonCount; ++i)
        rewards.gifts[std::size_t(i)] = &p.gifts[std::size_t(i)];
    rewards.标签8 = &p.days;
    rewards.标签9 = &p.choices;
    rewards.图片框1 = &p.choicesTag;
    rewards.选择框20 = &p.autoPick; // unticked: a pick would click once a second until no choice is left
    rewards.编辑框_连续登陆的关键字 = &p.keyword;
    rewards.标签_金币 = &p.cash;
    rewards.标签_EXP = &p.exp;
    rewards.qz_vip_icon_xl = &p.vipIcon;
    Automation::set_reward_view(rewards);

    Automation::RiddleView riddles;
    riddles.编辑框6 = &p.riddle;
    riddles.options = {&p.riddleButtons[0], &p.riddleButtons[1], &p.riddleButtons[2]};
    riddles.编辑框7 = &p.history;
    riddles.标签36 = &p.points;
    riddles.组合框2 = &p.prizes;
    riddles.按钮26 = &p.riddleButtons[3];
    riddles.按钮23 = &p.riddleButtons[4];
    riddles.按钮24 = &p.riddleButtons[5];
    riddles.编辑框_金钱 = &p.cashBox;
    Automation::fill_riddle_prizes(p.prizes);
    Automation::set_riddle_view(riddles);

    Common::set_tag_text(&p.detailWindow, "真");
    p.name.setText(QStringLiteral("镇长"));
    Automation::set_train_detail_view({&p.detailWindow, &p.name, &p.details1, &p.details2});
    // The last control of this view is left null, so dispatch runs here without it.
    Automation::set_dispatch_view({&p.waiting, &p.sentExp, &p.sentCash, &p.limit, nullptr});
}

// The player the features work on: the stand-in's demo player, as a fresh load gives it.
void load_player()
{
    Session::PlayerDataBuildOptions options;
    options.pace = false;
    options.publish = false;
    const StandIn::GamePlayer demo = StandIn::demoPlayer();
    // The train request is answered by the lambda from the same demo player, whatever it asks for,
    // so this load uses up none of the input's parts. The lambda holds demo by reference, so demo
    // must outlive the build.
    Session::PlayerDataBuild build = Session::build_player_data(
        StandIn::myDataListReply(demo, 1700000000), [&](const std::string &) { return StandIn::trainsDataReply(demo); },
        options);
    // Start from the initial player before applying the build, so that changes an earlier input
    // made to the player do not leak into this one.
    Session::g_player = Session::initial_player_data();
    Session::apply_player_data(std::move(build));
    // The one friend has the id 6464, the same id that feature 6 looks up by name.
    Session::g_friends = {{"6464", "王小花", "120", "5", "小花", "", "false", "false", "0"}};
}

} // namespace

// The server call stays first: the widgets that register_pages builds need the application to be
// up. The definitions are read once here and serve all inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::game_server();
    Session::g_car_defs.cars = Session::read_car_defs(StandIn::carDefsFile(), false);
    Session::g_levels = Session::read_levels(StandIn::levelsFile(), false);
    Session::g_industry_defs.nodes = Session::read_industry_defs(StandIn::industryDefsFile(), false);
    register_pages();
    return 0;
}

// Makes no check of its own on the results: a finding is a crash, a sanitizer report or a failure
// raised in the called code. The player and friends are fresh for each input, but the controls are
// not rebuilt, so what they show can carry over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Without a first byte there is no feature to read, and size - 1 below would wrap round to a
    // huge length.
    if (size == 0)
        return 0;
    // The seeds name the feature with a digit.
    const int feature = std::uint8_t(data[0] - '0') % 10;
    Fuzz::game_server().setParts(Fuzz::parts(Fuzz::text(data + 1, size - 1), 4));
    load_player();
    Pages &p = *g_pages;

    // Any byte gives a feature from 0 to 9, as the cast keeps the difference from going negative:
    // '3' gives 3, 'A' gives 65 - 48 = 17 and so 7, and a space gives -16, which wraps to 240 and
    // so 0.
    switch (feature) {
    case 0:
        Automation::CheckCollection(1);
        break;
    case 1:
        Automation::ProcessPendingStops();
        Automation::RefreshMyData();
        break;
    case 2:
        Automation::RefreshTravel();
        Automation::ClaimTravelAward(&p.travelButtons[0], "1");
        break;
    case 3:
        // The parts are handed out in request order, so the order of these calls decides which
        // reply each one gets. Reordering them changes what existing inputs exercise.
        Automation::LoadTreasureConfig();
        Automation::OnGetShovelClick();
        Automation::OnDigClick();
        // Button 4 is the first one registered among the view's rewards.
        Automation::ClaimMiningReward(&p.mineButtons[4]);
        break;
    case 4:
        Automation::CheckDailyLoginReward();
        Automation::ClaimDailyGift(&p.gifts[0]);
        Automation::ClaimVipGift();
        break;
    case 5:
        Automation::LoadRiddles();
        Automation::AnswerRiddle("1");
        Automation::OnExchangeRiddlePointsClick();
        break;
    case 6:
        Automation::LoadTrains();
        Automation::AcceptRouteRequests();
        (void)Automation::QueryPlayerName("6464");
        break;
    case 7:
        // One batch with two ids joined by a comma, set by hand because this case does not call
        // LoadTrains first.
        Session::g_train_oid_batches = {"5001,5002"};
        Automation::LoadTrainDetails();
        Automation::RebuildTrainTable(0);
        Automation::FillTrainDetailList();
        break;
    case 8: {
        Automation::RebuildTrainTable(0);
        // Calling front() on an empty table is undefined, so an input that leaves no train
        // dispatches nothing.
        if (!Automation::g_train_table.empty())
            Automation::DispatchTrain(*Automation::g_train_table.front());
        break;
    }
    // Only feature 9 ends here. The rest of the input is used twice: unsplit, as the reply whose
    // session is checked, and split into four parts, as the server's answers to requests that
    // follow.
    default:
        (void)Session::EnsureSession(Fuzz::parts(Fuzz::text(data + 1, size - 1), 1)[0]);
        break;
    }
    Common::MessageBoxScript::clear();
    return 0;
}
