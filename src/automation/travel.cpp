/*
 * Shows how far the player's total oil has carried them along a chain of cities, and claims the
 * award of each city reached. The city buttons double as storage: loading the route writes each
 * city's name as the caption and the oil needed to reach it as the tag, and later refreshes read
 * both back. A refresh fetches the player's total and award record, works out the standing from
 * them, then opens buttons and writes the labels. A claim posts its request, reports the outcome
 * and runs a refresh. The view must be registered before any of this has widgets to work on.
 */
#include "automation/travel.h"

#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

namespace {

using Common::ButtonBusy;
using Common::child;
using Common::qstr;
using Common::set_enabled;

TravelView g_travel;

std::string str(const QString &text)
{
    return text.toStdString();
}

Common::JsonValue post(std::string_view operation, std::string_view body, std::string *text = nullptr)
{
    const std::string reply = Session::PostGameClientText(operation, body);
    // The root is set up first and then filled from the reply. Callers that need the exact bytes
    // pass text, as the award claim does.
    Common::JsonValue root = Common::json_init();
    Common::json_parse(root, reply);
    if (text)
        *text = reply;
    return root;
}

// Oil is summed in 64 bits: a route of huge stages must not overflow into a negative tag.
void load_route()
{
    using namespace Common;
    const JsonValue root = post(kTravelDefsOperation, travel_defs_body());
    const JsonValue cities = json_get_member(root, "city");
    const int length = json_array_length(cities);
    std::int64_t cumulative = 0;
    for (int i = 1; i <= length; ++i) {
        const JsonValue city = json_array_get_item(cities, i - 1);
        // Added before any city is skipped, so the cost of a city without a button still counts
        // for those after it. With oil values 0, 100 and 250, the second city gets tag 100 and the
        // third 350.
        cumulative += to_int(json_to_text(json_get_member(city, "oil")));
        const std::string name = json_text_unquoted(json_get_member(city, "name"));
        // The start is position 1 and gives k = 0; position 2 gives k = 1, the first button.
        const int k = i - 1;
        // Only positions 2 to 7 have buttons; anything else on the route is passed over.
        if (name == kTravelStart || k < 1 || k > kTravelCities)
            continue;
        QPushButton *button = g_travel.cities[std::size_t(k - 1)];
        if (!button)
            continue;
        // Closed until a refresh finds the city reached and its award not yet taken.
        button->setEnabled(false);
        button->setText(qstr(name));
        // The tag is the running total from the start, not the cost of this stage alone, so it can
        // be compared directly with the player's total oil.
        set_tag_text(button, to_text(cumulative));
    }
}

} // namespace

void set_travel_view(const TravelView &view)
{
    g_travel = view;
}

const TravelView &travel_view()
{
    return g_travel;
}

std::string travel_defs_body()
{
    return Session::JsonBody().text("tok", Session::g_player.tok).fbtok().openkey().openid().str();
}

std::string travel_user_data_body()
{
    return Session::JsonBody().fbtok().openkey().openid().text("tok", Session::g_player.tok).str();
}

std::string travel_award_body(std::string_view cityId)
{
    return Session::JsonBody().openkey().openid().fbtok().bare("cityid", cityId).text("tok", Session::g_player.tok).str();
}

TravelStanding travel_standing(const std::array<std::string, kTravelCities> &tags,
                               const std::array<std::string, kTravelCities> &captions, std::int64_t totalOil,
                               std::string_view awards)
{
    using namespace Common;
    // Walks the cities in route order and stops at the first one out of reach, which relies on the
    // tags not falling along the way. With tags 100 and 350 and a total of 120, city 1 is the
    // station, city 2 comes next and missing is 230.
    TravelStanding out;
    for (int k = 1; k <= kTravelCities; ++k) {
        const std::size_t i = std::size_t(k - 1);
        const std::int64_t t = to_int64(tags[i]);
        if (t <= totalOil) {
            // Overwritten at each city reached, so the last one stays. With a total of 0, a city
            // that costs nothing still counts as the start.
            out.station = totalOil == 0 ? std::string(kTravelStart) : captions[i];
            // The quotes are part of the search, so a city number matches only as a complete
            // quoted value and not as a digit inside a longer one.
            out.enable[i] = !text_contains(awards, "\"" + to_text(k) + "\"");
            continue;
        }
        // No city reached yet: the player is at the start, whatever the first stage costs.
        if (out.station.empty())
            out.station = kTravelStart;
        // Stays false when every city is within reach; the station is then the last city's caption
        // alone.
        out.nextKnown = true;
        out.missing = saturating_sub(t, totalOil);
        out.station += " 站 前往 " + captions[i] + " 站";
        // Cities beyond the next one keep enable at false.
        break;
    }
    return out;
}

void RefreshTravel()
{
    using namespace Common;
    const ButtonBusy busy(g_travel.按钮31);
    // An empty caption on the first button means that the route has not been loaded yet. A failed
    // load leaves it empty, so the next refresh tries again, while a successful one is not
    // repeated.
    if (g_travel.cities[0] && g_travel.cities[0]->text().isEmpty())
        load_route();

    const JsonValue user = post(kTravelUserDataOperation, travel_user_data_body());
    // The text is kept for the label, and the number parsed from it is used for comparing.
    const std::string oilText = json_to_text(json_get_member(user, "totalOil"));
    const std::int64_t totalOil = to_int64(oilText);
    const std::string awards = json_to_text(json_get_member(user, "hasCityAward"));

    std::array<std::string, kTravelCities> tags;
    std::array<std::string, kTravelCities> captions;
    for (std::size_t i = 0; i < g_travel.cities.size(); ++i) {
        if (QPushButton *button = g_travel.cities[i]) {
            // Read after load_route has had its chance to fill them. A missing button leaves an
            // empty tag and caption in its slot, so the indexes still line up with the cities.
            tags[i] = tag_text(button);
            captions[i] = str(button->text());
        }
    }
    const TravelStanding standing = travel_standing(tags, captions, totalOil, awards);
    for (std::size_t i = 0; i < g_travel.cities.size(); ++i) {
        // Loading the route disables every button; a refresh opens those now due and closes none:
        // whether a city was taken is the claim's own reply to tell.
        if (standing.enable[i])
            set_enabled(g_travel.cities[i], true);
    }
    // With no next city the label is not touched and keeps its earlier text.
    if (standing.nextKnown && g_travel.标签42)
        g_travel.标签42->setText(qstr("到下一站还需要: " + to_text(standing.missing)));
    if (g_travel.标签41)
        g_travel.标签41->setText(qstr("获得总油量: " + oilText + " 当前在 " + standing.station));
}

void ClaimTravelAward(QPushButton *button, std::string_view cityId)
{
    using namespace Common;
    const ButtonBusy busy(button);
    std::string reply;
    post(kTravelGetAwardOperation, travel_award_body(cityId), &reply);
    // Success is judged by the exact text of the reply, including the comma after the 0; any other
    // reply is reported as a failure.
    message_box(text_contains(reply, "\"res\":0,") ? "领取成功!" : "领取失败!", MessageBoxKind::OkTopMost);
    // Runs after either outcome, so the standing and labels are brought up to date even when the
    // claim was refused.
    RefreshTravel();
}

// The city id is one more than the button's index, matching the k that travel_standing looks for
// in the award record.
void OnTravelAward1Click() { ClaimTravelAward(g_travel.cities[0], "1"); }
void OnTravelAward2Click() { ClaimTravelAward(g_travel.cities[1], "2"); }
void OnTravelAward3Click() { ClaimTravelAward(g_travel.cities[2], "3"); }
void OnTravelAward4Click() { ClaimTravelAward(g_travel.cities[3], "4"); }
void OnTravelAward5Click() { ClaimTravelAward(g_travel.cities[4], "5"); }
void OnTravelAward6Click() { ClaimTravelAward(g_travel.cities[5], "6"); }

void OnTravelTabClick()
{
    // Refreshing comes first, so the page is switched to with its labels already updated.
    RefreshTravel();
    if (g_travel.选择夹1)
        g_travel.选择夹1->setCurrentIndex(kTravelPage);
}

void OnBackToFirstTabClick()
{
    if (g_travel.选择夹1)
        g_travel.选择夹1->setCurrentIndex(0);
}

void install_travel_handlers(Session::MainWindow &window)
{
    TravelView view;
    KOVREL_FIND_CHILD(window, view, 选择夹1);
    KOVREL_FIND_CHILD(window, view, 按钮25);
    KOVREL_FIND_CHILD(window, view, 按钮31);
    KOVREL_FIND_CHILD(window, view, 按钮32);
    // The order matters: a button's place in the array decides which city it shows and which award
    // it claims, so 按钮33 is city 1 and 按钮38 is city 6.
    view.cities = {child<QPushButton>(window, "按钮33"), child<QPushButton>(window, "按钮34"),
                   child<QPushButton>(window, "按钮35"), child<QPushButton>(window, "按钮36"),
                   child<QPushButton>(window, "按钮37"), child<QPushButton>(window, "按钮38")};
    KOVREL_FIND_CHILD(window, view, 标签41);
    KOVREL_FIND_CHILD(window, view, 标签42);
    // Registered before the signals are connected, because the handlers reach their widgets
    // through g_travel.
    set_travel_view(view);

    const auto connect = [](QPushButton *button, void (*handler)()) {
        // A control absent from the window is passed over. The button is also the context object,
        // so Qt drops the connection when the button is destroyed.
        if (button)
            QObject::connect(button, &QPushButton::clicked, button, Common::session_handler(handler));
    };
    connect(view.按钮25, OnTravelTabClick);
    connect(view.按钮31, RefreshTravel);
    connect(view.按钮32, OnBackToFirstTabClick);
    // Listed in the same order as view.cities, since the loop below pairs them by index.
    void (*const awards[kTravelCities])() = {OnTravelAward1Click, OnTravelAward2Click, OnTravelAward3Click,
                                             OnTravelAward4Click, OnTravelAward5Click, OnTravelAward6Click};
    for (std::size_t i = 0; i < view.cities.size(); ++i)
        connect(view.cities[i], awards[i]);
}

} // namespace Automation
