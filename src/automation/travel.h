#pragma once
// The travel page ("环球之旅") keeps the route in its buttons: each city's caption and, as its tag,
// the oil needed to get there. The route is fixed for the event, so it is read once and a refresh only
// fetches the player's oil and claimed awards to compare with the tags. Nothing here runs on its own:
// every request comes from a click, on the GUI thread, with events handled while it waits.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace Session {
class MainWindow;
}

namespace Automation {

inline constexpr int kTravelPage = 11; // "环球之旅" of 选择夹1
inline constexpr int kTravelCities = 6;
inline constexpr std::string_view kTravelStart = "起点";

inline constexpr std::string_view kTravelDefsOperation = "travelDefs";
inline constexpr std::string_view kTravelUserDataOperation = "travelUserData";
inline constexpr std::string_view kTravelGetAwardOperation = "travelGetAward";

// The controls this module reads and writes; any may be null.
struct TravelView
{
    QPointer<QTabWidget> 选择夹1;
    QPointer<QPushButton> 按钮25; // leads here
    QPointer<QPushButton> 按钮31; // refresh
    QPointer<QPushButton> 按钮32; // back to the first page
    // 按钮33 to 按钮38: caption the city's name, tag the route's cumulative oil up to that city.
    std::array<QPointer<QPushButton>, kTravelCities> cities;
    QPointer<QLabel> 标签41; // total oil and station
    QPointer<QLabel> 标签42; // oil still missing
};
void set_travel_view(const TravelView &view);
const TravelView &travel_view();

std::string travel_defs_body();
std::string travel_user_data_body();
std::string travel_award_body(std::string_view cityId); // the id sent as a bare number

// What a refresh shows, worked out from the buttons' tags and captions and the user data.
struct TravelStanding
{
    std::string station; // "起点" or the last city reached, and the next city when one remains
    bool nextKnown = false; // a city remains ahead
    std::int64_t missing = 0; // oil to the next city
    std::array<bool, kTravelCities> enable{}; // reached and not yet claimed
};
// tags and captions of the six buttons; awards the serialised "hasCityAward".
TravelStanding travel_standing(const std::array<std::string, kTravelCities> &tags,
                               const std::array<std::string, kTravelCities> &captions, std::int64_t totalOil,
                               std::string_view awards);

void RefreshTravel(); // 按钮31
void ClaimTravelAward(QPushButton *button, std::string_view cityId);
void OnTravelAward1Click();
void OnTravelAward2Click();
void OnTravelAward3Click();
void OnTravelAward4Click();
void OnTravelAward5Click();
void OnTravelAward6Click();
void OnTravelTabClick();      // 按钮25
void OnBackToFirstTabClick(); // 按钮32

// Registers the page's controls and connects its buttons. Once per main window.
void install_travel_handlers(Session::MainWindow &window);

} // namespace Automation
