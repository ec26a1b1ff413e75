// Some of these tests open the program's windows, and with them Qt WebEngine.
// The travel page against the stand-in game server, on widgets of the test's own: the standing worked
// out from the route and the oil, the route loaded once, claims, the page buttons and wrong replies.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "automation/travel.h"
#include "common/servers.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kQq = "30001";

using Six = std::array<std::string, kTravelCities>;
// Each tag is the total oil needed to reach that city from the start, not the length of one stage:
// 6, then 9 more makes 15, then 10 more makes 25.
const Six kTags = {"6", "15", "25", "40", "60", "100"};
const Six kNames = {"巴黎", "罗马", "开罗", "孟买", "东京", "纽约"};

TEST(TravelStanding, FromOilAndAwards)
{
    using Enabled = std::array<bool, kTravelCities>;
    // A city's button is expected on when the oil has reached its tag and its number is not among
    // the awards. With 12 oil the first city (6) is reached and the second is 15 - 12 = 3 away.
    // Awards are matched as quoted numbers in the text, so "11" does not claim city 1, while an
    // object with the key "2" does claim city 2. Gaps too large for 64 bits, such as 6 minus the
    // lowest value, stop at INT64_MAX.
    const struct Case
    {
        const char *name;
        Six tags;
        std::int64_t oil;
        std::string awards;
        std::string station;
        bool next;
        std::int64_t missing;
        Enabled enable;
    } cases[] = {
        {"no oil", kTags, 0, "[]", "起点 站 前往 巴黎 站", true, 6, {}},
        {"first city ahead", kTags, 5, "[]", "起点 站 前往 巴黎 站", true, 1, {}},
        {"exactly reached", kTags, 6, "[]", "巴黎 站 前往 罗马 站", true, 9, {true}},
        {"between", kTags, 12, "[]", "巴黎 站 前往 罗马 站", true, 3, {true}},
        {"claimed stays off", kTags, 30, "[\"1\",\"3\"]", "开罗 站 前往 孟买 站", true, 10, {false, true}},
        {"a longer number is not the city", kTags, 6, "[\"11\",\"21\"]", "巴黎 站 前往 罗马 站", true, 9, {true}},
        {"awards as an object", kTags, 16, "{\"2\":1}", "罗马 站 前往 开罗 站", true, 9, {true, false}},
        {"all six", kTags, 100, "null", "纽约", false, 0, {true, true, true, true, true, true}},
        {"beyond the route", kTags, 5000, "[\"6\"]", "纽约", false, 0, {true, true, true, true, true, false}},
        // A cheap first stage reached below 6 oil: the player is there, not at the start.
        {"cheap first stage", {"3", "15", "25", "40", "60", "100"}, 4, "[]", "巴黎 站 前往 罗马 站", true, 11, {true}},
        {"no route yet, no oil", {}, 0, "[]", "起点", false, 0, {true, true, true, true, true, true}},
        // Oil read from "-1e99" is held at the lowest 64-bit value; what is missing is held at the top.
        {"oil at the lowest value", kTags, INT64_MIN, "[]", "起点 站 前往 巴黎 站", true, INT64_MAX, {}},
        {"a stage at the top value", {"9223372036854775807"}, -5, "[]", "起点 站 前往 巴黎 站", true, INT64_MAX, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A route not loaded yet has neither tags nor names, so the case with empty tags gets
        // empty captions too.
        const Six captions = c.tags[0].empty() ? Six{} : kNames;
        const TravelStanding got = travel_standing(c.tags, captions, c.oil, c.awards);
        EXPECT_EQ(got.station, c.station);
        EXPECT_EQ(got.nextKnown, c.next);
        // Without a next city the gap has no meaning, so it is compared only when one is known.
        if (c.next) {
            EXPECT_EQ(got.missing, c.missing);
        }
        EXPECT_EQ(got.enable, c.enable);
    }
}

class Travel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_1", StandIn::GamePlayer());
        // Replacing the player clears the token, so it is set afterwards; the request bodies below
        // expect it.
        Session::g_player = Session::initial_player_data();
        Session::g_player.tok = "T0K3N";

        // There must be more pages than kTravelPage, because QTabWidget ignores an index it does
        // not have. The tab widget takes ownership of each page.
        for (int i = 0; i < 13; ++i)
            m_tabs.addTab(new QWidget, QString::number(i));
        m_total.setText(QStringLiteral("获得总油量:"));
        m_missing.setText(QStringLiteral("到下一站还需要: -"));
        // The view holds plain pointers to this fixture's widgets, so it must not outlive them.
        TravelView view{&m_tabs, &m_open, &m_refresh, &m_back, {}, &m_total, &m_missing};
        for (std::size_t i = 0; i < m_cities.size(); ++i) {
            view.cities[i] = &m_cities[i];
            // Buttons start off because a refresh only switches them on; whatever enabled()
            // reports afterwards was done by the code under test.
            m_cities[i].setEnabled(false);
        }
        set_travel_view(view);
        // From here message boxes are scripted, and their texts are collected for shown().
        Common::MessageBoxScript::begin();
    }

    void TearDown() override
    {
        Common::MessageBoxScript::end();
        // TearDown runs before the members are destroyed, so the page lets go of the widgets while
        // they still exist.
        set_travel_view({});
    }

    // Returns a reference into the world shared with the servers, so callers hold worldMutex for
    // as long as they use it.
    StandIn::GameTravel &travel() { return m_servers.world().players.byQq[kQq].travel; }
    void setOil(std::int64_t oil)
    {
        // Takes the world lock itself and releases it on return, before the test sends its next
        // request.
        std::lock_guard lock(m_servers.worldMutex());
        travel().totalOil = oil;
    }

    std::vector<bool> enabled() const
    {
        std::vector<bool> out;
        for (const QPushButton &button : m_cities)
            out.push_back(button.isEnabled());
        return out;
    }
    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (const QPushButton &button : m_cities)
            out.push_back(button.text().toStdString());
        return out;
    }
    std::vector<std::string> tags() const
    {
        std::vector<std::string> out;
        for (const QPushButton &button : m_cities)
            out.push_back(Common::tag_text(&button));
        return out;
    }
    std::string total() const { return m_total.text().toStdString(); }
    std::string missing() const { return m_missing.text().toStdString(); }
    int count(const char *operation) const { return m_servers.count("game_1", std::string("/traindb/") + operation); }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QTabWidget m_tabs;
    QPushButton m_open, m_refresh, m_back;
    std::array<QPushButton, kTravelCities> m_cities;
    QLabel m_total, m_missing;
};

// The three bodies hold much the same members in different orders, and the comparison is by text,
// so building them through one shared order would fail. The city number is passed as text but must
// appear without quotes.
TEST_F(Travel, BodiesKeepTheServersKeyOrder)
{
    EXPECT_EQ(travel_defs_body(), R"({"tok":"T0K3N","fbtok":"4242|0","openkey":"KEY0","openid":"OID0"})");
    EXPECT_EQ(travel_user_data_body(), R"({"fbtok":"4242|0","openkey":"KEY0","openid":"OID0","tok":"T0K3N"})");
    EXPECT_EQ(travel_award_body("3"), R"({"openkey":"KEY0","openid":"OID0","fbtok":"4242|0","cityid":3,"tok":"T0K3N"})");
}

TEST_F(Travel, RouteLoadedOnceThenOnlyTheOil)
{
    setOil(12);
    // The first refresh asks for the route, fills captions and tags, then asks for the oil. 12 oil
    // is past 6 and 3 short of 15.
    RefreshTravel();
    EXPECT_EQ(captions(), (std::vector<std::string>{"巴黎", "罗马", "开罗", "孟买", "东京", "纽约"}));
    EXPECT_EQ(tags(), (std::vector<std::string>{"6", "15", "25", "40", "60", "100"}));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(total(), "获得总油量: 12 当前在 巴黎 站 前往 罗马 站");
    EXPECT_EQ(missing(), "到下一站还需要: 3");
    EXPECT_TRUE(m_refresh.isEnabled());

    // The oil falls back to nothing: the labels must follow it, while the first button stays on.
    setOil(0);
    RefreshTravel();
    EXPECT_EQ(total(), "获得总油量: 0 当前在 起点 站 前往 巴黎 站");
    EXPECT_EQ(missing(), "到下一站还需要: 6");
    // A refresh only ever enables.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false, false}));
    // Two refreshes, but one route request: once the captions are filled, only the user data is
    // asked for again.
    EXPECT_EQ(count("travelDefs"), 1);
    EXPECT_EQ(count("travelUserData"), 2);
}

TEST_F(Travel, ClaimedCitiesStayOffAndAllSixKeepTheLastGap)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        travel().totalOil = 30;
        // Cities are numbered from one, so this is the first button. 30 oil reaches the stages at
        // 6, 15 and 25, which leaves the second and third buttons on and a gap of 40 - 30 = 10.
        travel().claimed = {1};
    }
    RefreshTravel();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, false, false, false}));
    EXPECT_EQ(missing(), "到下一站还需要: 10");

    // At the last city there is no next stage, so the gap label is left as it was and still shows
    // 10 from the refresh before.
    setOil(100);
    RefreshTravel();
    EXPECT_EQ(total(), "获得总油量: 100 当前在 纽约");
    EXPECT_EQ(missing(), "到下一站还需要: 10");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, true, true, true}));
}

TEST_F(Travel, Claims)
{
    setOil(30);
    RefreshTravel();
    // The button is the array's second and the number is "2": the array counts from zero, the
    // server's cities from one.
    ClaimTravelAward(&m_cities[1], "2");
    EXPECT_TRUE(m_cities[1].isEnabled());
    {
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(travel().claimed, std::vector<int>{2});
    }
    const std::vector<StandIn::RecordedRequest> sent = m_servers.requests("game_1", "/traindb/travelGetAward");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, travel_award_body("2"));

    // Once more, and a city not reached: refused, and the button comes back either way.
    ClaimTravelAward(&m_cities[1], "2");
    EXPECT_TRUE(m_cities[1].isEnabled());
    // City 5 needs 60 oil and the player has 30, so the refresh left its button off. It is
    // switched on by hand to let the claim go out and be refused.
    m_cities[4].setEnabled(true);
    OnTravelAward5Click();
    EXPECT_TRUE(m_cities[4].isEnabled());
    // In order: the first claim of city 2, its repeat, then city 5. Together with the direct
    // refresh at the start, the three claims make the four user data requests counted next, so a
    // refused claim refreshes too.
    EXPECT_EQ(Common::MessageBoxScript::shown(), (std::vector<std::string>{"领取成功!", "领取失败!", "领取失败!"}));
    EXPECT_EQ(count("travelUserData"), 4); // each claim refreshes
}

TEST_F(Travel, PageButtons)
{
    setOil(6);
    m_tabs.setCurrentIndex(0);
    // Opening the page also refreshes it: the total below is filled in although the test never
    // calls RefreshTravel.
    OnTravelTabClick();
    EXPECT_EQ(m_tabs.currentIndex(), kTravelPage);
    EXPECT_EQ(total(), "获得总油量: 6 当前在 巴黎 站 前往 罗马 站");
    OnBackToFirstTabClick();
    EXPECT_EQ(m_tabs.currentIndex(), 0);
}

TEST_F(Travel, FailedRouteIsAskedForAgain)
{
    setOil(0);
    // After a failed route reply the captions stay empty, which is what makes the next refresh ask
    // for it again. The user data is still requested each time, and the refresh button has to come
    // back on or the player could not retry.
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        m_servers.inject("game_1", "/traindb/travelDefs", fault);
        RefreshTravel();
        EXPECT_EQ(captions(), std::vector<std::string>(6));
        EXPECT_TRUE(m_refresh.isEnabled());
    }
    EXPECT_EQ(count("travelUserData"), 2);
    // No fault is injected now, and the third route request succeeds.
    RefreshTravel();
    EXPECT_EQ(captions()[0], "巴黎");
    EXPECT_EQ(count("travelDefs"), 3);
}

TEST_F(Travel, WrongRepliesNeverBreakThePage)
{
    // Twenty cities for six buttons, each stage 2000000000. The first element is the starting
    // point and gets no button, but its oil counts, so the first tag is already 4000000000, beyond
    // a 32-bit integer.
    std::string longRoute = R"({"res":0,"city":[)";
    for (int i = 0; i < 20; ++i)
        longRoute += std::string(i ? "," : "") + R"({"name":"城)" + std::to_string(i) + R"(","oil":2000000000})";
    longRoute += "]}";
    // In "no start first", 甲 is taken as the start and adds its 5. 乙 has a quoted 7 that reads as
    // 0, so its tag is 5 + 0 = 5. The later element named 起点 gets no button.
    const struct Case
    {
        const char *name;
        std::string defs;
        std::vector<std::string> captions;
        std::vector<std::string> tags;
    } cases[] = {
            {"city not an array", R"({"res":0,"city":"x"})", std::vector<std::string>(6), std::vector<std::string>(6)},
            {"elements not objects", R"({"res":0,"city":[1,2,3]})", {"null", "null", "", "", "", ""}, {"0", "0", "", "", "", ""}},
            // Stage oil is read from its serialised text: a quoted number reads as 0.
            {"no start first", R"({"city":[{"name":"甲","oil":5},{"name":"乙","oil":"7"},{"name":"起点","oil":1}]})",
             {"乙", "", "", "", "", ""}, {"5", "", "", "", "", ""}},
            {"long route of huge stages", longRoute, {"城1", "城2", "城3", "城4", "城5", "城6"},
             {"4000000000", "6000000000", "8000000000", "10000000000", "12000000000", "14000000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying captions and tags makes the route count as not loaded, so the refresh asks for
        // this case's reply instead of keeping the last one.
        for (QPushButton &button : m_cities) {
            button.setText(QString());
            Common::set_tag_text(&button, "");
        }
        {
            std::lock_guard lock(m_servers.worldMutex());
            // Both texts are sent to the client as they stand. The user data has no totalOil, and
            // its award member is a number instead of a list.
            travel().rawDefs = c.defs;
            travel().rawUserData = R"({"res":0,"hasCityAward":5})";
        }
        RefreshTravel();
        EXPECT_EQ(captions(), c.captions);
        EXPECT_EQ(tags(), c.tags);
        EXPECT_TRUE(m_refresh.isEnabled());
    }
    // A missing total counts as no oil and shows as null.
    EXPECT_EQ(total(), "获得总油量: null 当前在 起点 站 前往 城1 站");

    // A page that is not JSON, oil that is text, and numbers beyond 64 bits or below zero. The one
    // demand here is that the refresh finishes and its button is usable again; the label texts are
    // not compared.
    for (const std::string &user : {std::string("<html>"), std::string(R"({"totalOil":"abc","hasCityAward":[]})"),
             std::string(R"({"totalOil":1e300})"), std::string(R"({"totalOil":-5})"),
             std::string(R"({"totalOil":-1e99})")}) {
        SCOPED_TRACE(user);
        {
            std::lock_guard lock(m_servers.worldMutex());
            travel().rawUserData = user;
        }
        RefreshTravel();
        EXPECT_TRUE(m_refresh.isEnabled());
    }
    {
        std::lock_guard lock(m_servers.worldMutex());
        travel().rawAward = R"({"res":0})"; // no comma after the 0: not the success text
    }
    // Switched on by hand, so the claim starts from a usable button whatever the replies above
    // left behind.
    m_cities[0].setEnabled(true);
    OnTravelAward1Click();
    EXPECT_EQ(Common::MessageBoxScript::shown().back(), "领取失败!");
    EXPECT_TRUE(m_cities[0].isEnabled());
}

TEST_F(Travel, RealWindowControls)
{
    // The path is a global, so it is set before the window is built and cleared at the end of the
    // test.
    Session::g_ini_path = m_home.iniPath();
    setOil(16);
    {
        Session::MainWindow window;
        // This replaces the fixture's view with one that points at the window's own controls,
        // which travel_view() then returns.
        install_travel_handlers(window);
        const TravelView &view = travel_view();
        // The pointers are used directly below, so a control that was not found must stop the test
        // here.
        ASSERT_TRUE(view.选择夹1 && view.按钮25 && view.按钮31 && view.按钮32 && view.标签41 && view.标签42);
        for (const auto &city : view.cities)
            ASSERT_TRUE(city);
        view.按钮25->click(); // its group box is hidden: no mouse click reaches it
        EXPECT_EQ(view.选择夹1->currentIndex(), kTravelPage);
        // 16 oil is just past the second city at 15, and the third at 25 is 9 away.
        EXPECT_EQ(view.标签41->text().toStdString(), "获得总油量: 16 当前在 罗马 站 前往 开罗 站");
        EXPECT_EQ(view.标签42->text().toStdString(), "到下一站还需要: 9");
        // A disabled button ignores mouse clicks, so the success message also shows that the
        // refresh had switched this one on.
        QTest::mouseClick(view.cities[1], Qt::LeftButton);
        EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{"领取成功!"});
        QTest::mouseClick(view.按钮32, Qt::LeftButton);
        EXPECT_EQ(view.选择夹1->currentIndex(), 0);
    }
    // The window ended with the block above, and the view still points at its controls, so it is
    // cleared at once.
    set_travel_view({});
    Session::g_ini_path.clear();
}

} // namespace
