// Daily-login gifts and the VIP gift box against the stand-in game server, on widgets of the test's
// own: what the page shows, what each claim sends, the automatic pick, and replies that are wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "automation/rewards.h"
#include "common/delay.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kQq = "30001";

// toStdString gives UTF-8, so the Chinese literals compared with it must be UTF-8 in this source
// too.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Owns the widgets that the reward code reaches through plain pointers. SetUp publishes them as a
// RewardView and TearDown withdraws the view before the members are destroyed.
class Rewards : public Testing::SignedIn
{
protected:
    void SetUp() override
    {
        enterGame();

        // The car and the house share id "7" on purpose: a gift's caption then shows which of the
        // two tables was searched.
        Session::CarDef car;
        car.id = "7";
        car.name = "绿皮车";
        Session::g_car_defs.cars = {car};
        Session::IndustryNodeDef house;
        house.id = "7";
        house.name = "面包房";
        Session::g_industry_defs.nodes = {house};

        // Pages 0 to 12 exist because QTabWidget ignores an index it does not have, so kRewardPage
        // must lie in that range. The first page added becomes current, and the tests read index 0
        // as "reward page not open".
        for (int i = 0; i < 13; ++i)
            m_tabs.addTab(new QWidget, QString::number(i));
        RewardView view;
        view.选择夹1 = &m_tabs;
        for (int i = 0; i < kGiftButtonCount; ++i) {
            // The same caption on every button lets captions() show whether a reply touched any of
            // them.
            m_gifts[std::size_t(i)].setText(QStringLiteral("按钮"));
            view.gifts[std::size_t(i)] = &m_gifts[std::size_t(i)];
        }
        view.标签8 = &m_days;
        view.标签9 = &m_left;
        view.图片框1 = &m_count;
        view.选择框20 = &m_auto;
        view.编辑框_连续登陆的关键字 = &m_keyword;
        view.标签_金币 = &m_cash;
        view.标签_EXP = &m_exp;
        view.qz_vip_icon_xl = &m_vip;
        m_keyword.setText(QStringLiteral("极速燃油"));
        m_cash.setText(QStringLiteral("1000"));
        m_exp.setText(QStringLiteral("20"));
        set_reward_view(view);
        // Loose widgets need their clicks connected here. The index is captured by value, so each
        // button passes itself to ClaimDailyGift.
        for (int i = 0; i < kGiftButtonCount; ++i) {
            QObject::connect(&m_gifts[std::size_t(i)], &QPushButton::clicked, &m_gifts[std::size_t(i)],
                             [this, i] { ClaimDailyGift(&m_gifts[std::size_t(i)]); });
        }
        // This global outlives a test, so a pointer into an earlier fixture's buttons must not
        // remain. TearDown clears it for the same reason.
        g_auto_gift_button = nullptr;
        Common::set_log_list(&m_log);
    }

    void TearDown() override
    {
        set_reward_view({});
        g_auto_gift_button = nullptr;
        Session::g_car_defs = {};
        Session::g_industry_defs = {};
    }

    // Takes no lock itself. The reference points into the shared world, so callers hold worldMutex
    // for as long as they use it.
    StandIn::GameRewards &rewards() { return m_servers.world().players.byQq[kQq].rewards; }

    // Changes only the server's side; the page learns of it at the next CheckDailyLoginReward. The
    // items are the raw text of a JSON array.
    void offer(int canGetNum, const std::string &items)
    {
        std::lock_guard lock(m_servers.worldMutex());
        rewards().canGetNum = canGetNum;
        rewards().giveItems = items;
    }

    // Returns a copy made under the lock, so the caller can compare it after the lock is gone.
    std::vector<std::string> claimed()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return rewards().claimed;
    }

    // The user picks the gift a while after being asked, once the offer is on the page: a busy machine
    // may take longer than that while to bring it.
    void userPicksLater(std::size_t gift)
    {
        m_userClock.start();
        // Polls every 10 ms and clicks once 1500 ms have passed and the label shows exactly one
        // choice, so the offer must be for 1. A used-up earlier offer leaves 0 in the label, which
        // keeps its old text from passing for the new one.
        QObject::connect(&m_user, &QTimer::timeout, [this, gift] {
            if (m_userClock.elapsed() < 1500 || m_left.text() != QStringLiteral("可以选择获得数量:1"))
                return;
            // Stopped before the click, because a claim keeps the event loop running while it
            // waits and a further tick could click again.
            m_user.stop();
            m_gifts[gift].click();
        });
        m_user.start(10);
    }

    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (const QPushButton &button : m_gifts)
            out.push_back(str(button.text()));
        return out;
    }

    QTabWidget m_tabs;
    std::array<QPushButton, kGiftButtonCount> m_gifts;
    QLabel m_days;
    QLabel m_left;
    QLabel m_count;
    QCheckBox m_auto;
    QLineEdit m_keyword;
    QLabel m_cash;
    QLabel m_exp;
    QLabel m_vip;
    QTimer m_user;
    QElapsedTimer m_userClock;
};

TEST_F(Rewards, BodiesKeepTheServersKeyOrder)
{
    // The quote inside the token must come out as \" in each body.
    Session::g_player.tok = "T\"K";
    EXPECT_EQ(daily_login_data_body(), "{\"fbtok\":\"4242|0\",\"openkey\":\"KEY0\",\"tok\":\"T\\\"K\",\"openid\":\"OID0\"}");
    // Pasted in raw, this id would close its string and add a key "x". Escaped, it stays one
    // string value.
    EXPECT_EQ(daily_login_gift_body("12\",\"x\":\"1"),
              "{\"tok\":\"T\\\"K\",\"id\":\"12\\\",\\\"x\\\":\\\"1\",\"openkey\":\"KEY0\",\"fbtok\":\"4242|0\",\"openid\":\"OID0\"}");
    EXPECT_EQ(vip_gift_body(),
              "{\"tok\":\"T\\\"K\",\"openkey\":\"KEY0\",\"openid\":\"OID0\",\"vipgift\":\"qq\",\"fbtok\":\"4242|0\"}");
}

TEST_F(Rewards, NoChoiceLeavesThePageAlone)
{
    // Several rows carry a positive canGetNum and a valid gift, so only res or the broken text can
    // be what stops them. A res of "0" as text does not count as 0.
    const struct Case
    {
        const char *name;
        std::string raw; // served as it stands; "" uses the world's offer of 0 choices
        // Used only when injected is true; the value here just fills the field.
        StandIn::Fault fault = StandIn::Fault::Delay;
        bool injected = false;
    } cases[] = {
            {"canGetNum 0", ""},
            {"canGetNum missing", "{\"res\":0,\"conLoginDay\":2,\"giveItems\":[{\"id\":\"1\",\"cash\":5}]}"},
            {"canGetNum negative", "{\"res\":0,\"canGetNum\":-3,\"giveItems\":[{\"id\":\"1\",\"cash\":5}]}"},
            {"res not 0", "{\"res\":3,\"canGetNum\":2,\"giveItems\":[{\"id\":\"1\",\"cash\":5}]}"},
            {"res as text", "{\"res\":\"0\",\"canGetNum\":2,\"giveItems\":[{\"id\":\"1\",\"cash\":5}]}"},
            {"res as object", "{\"res\":{},\"canGetNum\":2,\"giveItems\":[]}"},
            {"truncated", "{\"res\":0,\"canGetNum\":2,\"giveItems\":[{\"id\":\"1\",\"ca"},
            {"array", "[1,2,3]"},
            {"empty reply", "", StandIn::Fault::Empty, true},
            {"not JSON", "", StandIn::Fault::Garbage, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(m_servers.worldMutex());
            // Written in every round, so a row with "" also removes the raw reply of the row
            // before.
            rewards().rawDailyData = c.raw;
            rewards().canGetNum = 0;
        }
        if (c.injected)
            m_servers.inject("game_1", "/traindb/getDailyConLoginData", c.fault);
        // Back to page 0, so that a page opened by one row does not fail the rows after it.
        m_tabs.setCurrentIndex(0);
        CheckDailyLoginReward();
        EXPECT_EQ(m_tabs.currentIndex(), 0);
        EXPECT_EQ(captions(), std::vector<std::string>(kGiftButtonCount, "按钮"));
        EXPECT_EQ(Common::tag_text(&m_count), "");
    }
}

// Ids and amounts come both as text and as numbers, and both are accepted. For an item's pt,
// however, the text "1" is not taken as 1 and gives the house, while 1.00000001 is close enough to
// 1 to give the car.
TEST_F(Rewards, OfferFillsNineButtons)
{
    // Twelve gifts: the last three have no button.
    offer(2, "[{\"id\":\"11\",\"item\":{\"pt\":1,\"pid\":\"7\"}},"
             "{\"id\":12,\"item\":{\"pt\":2,\"pid\":7}},"
             "{\"id\":\"13\",\"cash\":\"500\"},"
             "{\"id\":\"14\",\"exp\":30},"
             "{\"id\":\"15\",\"cash\":100,\"exp\":40},"
             "{\"id\":\"16\",\"wc\":3},"
             "{\"id\":\"17\",\"item\":{\"pt\":\"1\",\"pid\":\"7\"}},"
             "{\"id\":\"18\",\"item\":{\"pt\":1.00000001,\"pid\":\"7\"}},"
             "{\"id\":\"19\",\"cash\":1},"
             "{\"id\":\"20\",\"cash\":2},{\"id\":\"21\",\"cash\":3},{\"id\":\"22\",\"cash\":4}]");
    {
        std::lock_guard lock(m_servers.worldMutex());
        // The field is raw JSON, so the inner quotes make the day a string; the label must show it
        // without them.
        rewards().conLoginDay = "\"5\"";
    }
    CheckDailyLoginReward();

    EXPECT_EQ(m_tabs.currentIndex(), kRewardPage);
    EXPECT_EQ(str(m_days.text()), "你已经连续登录了 【 5 】 天\r\n7天后可以额外获得:");
    EXPECT_EQ(str(m_left.text()), "可以选择获得数量:2");
    // The number of choices left is also kept as text in this widget's tag, apart from the
    // sentence in m_left.
    EXPECT_EQ(Common::tag_text(&m_count), "2");
    // Gift 15 holds cash 100 and exp 40, and its caption names only the exp. Gift 16 has wc 3 but
    // reads x1.
    EXPECT_EQ(captions(), (std::vector<std::string>{"绿皮车", "面包房", "x500 金币", "x30 XP", "x40 XP", "x1 极速燃油",
                                                    "面包房", "绿皮车", "x1 金币"}));
    // The tag carries the gift id that a click sends. The numeric id 12 ends up as the text "12".
    std::vector<std::string> tags;
    for (const QPushButton &button : m_gifts)
        tags.push_back(Common::tag_text(&button));
    EXPECT_EQ(tags, (std::vector<std::string>{"11", "12", "13", "14", "15", "16", "17", "18", "19"}));
    EXPECT_EQ(g_auto_gift_button, nullptr); // the automatic pick is off
}

TEST_F(Rewards, EachClaimUsesUpAChoice)
{
    offer(2, "[{\"id\":\"1\",\"cash\":500},{\"id\":\"2\",\"exp\":30},{\"id\":\"3\",\"wc\":1}]");
    CheckDailyLoginReward();
    ASSERT_EQ(m_tabs.currentIndex(), kRewardPage);

    m_gifts[0].click();
    EXPECT_EQ(str(m_left.text()), "可以选择获得数量:1");
    // 1000 from SetUp plus the gift's 500.
    EXPECT_EQ(str(m_cash.text()), "1500");
    EXPECT_EQ(m_tabs.currentIndex(), kRewardPage);
    EXPECT_TRUE(m_gifts[1].isEnabled());

    // Using the last choice shuts the page and the buttons at once, while its request is still out.
    m_servers.inject("game_1", "/traindb/getDailyConLoginGift", StandIn::Fault::Delay, 1, std::chrono::milliseconds(300));
    // The shot fires at 100 ms, inside the click below, since the reply is held back for 300 ms.
    // Were the page closed only after the reply, the flag would stay false.
    bool closedWhileWaiting = false;
    QTimer::singleShot(100, [&] { closedWhileWaiting = m_tabs.currentIndex() == 0 && !m_gifts[8].isEnabled(); });
    m_gifts[1].click();
    EXPECT_TRUE(closedWhileWaiting);
    EXPECT_EQ(str(m_left.text()), "可以选择获得数量:0");
    // 20 plus 30; the cash stays at 1500 because this gift has none.
    EXPECT_EQ(str(m_exp.text()), "50");
    EXPECT_EQ(str(m_cash.text()), "1500");
    EXPECT_EQ(claimed(), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(log(), (std::vector<std::string> {"连续登录获得:x500 金币", "连续登录获得:x30 XP"}));
    for (const QPushButton &button : m_gifts)
        EXPECT_FALSE(button.isEnabled());

    // The next day's offer opens the buttons again.
    offer(1, "[{\"id\":\"4\",\"cash\":7}]");
    CheckDailyLoginReward();
    EXPECT_TRUE(m_gifts[0].isEnabled());
    m_gifts[0].click();
    EXPECT_EQ(claimed().back(), "4");
}

// Each offer opens only the buttons it fills. The others still show the form's caption or a gift of an
// earlier offer, so a click there would use up a choice on a gift not offered today.
TEST_F(Rewards, OnlyTheButtonsAnOfferFillsTakeChoices)
{
    struct Case
    {
        const char *what;
        int gifts;
    };
    // The order matters: one gift after nine leaves eight buttons with old captions and ids, which
    // must be closed again.
    const Case cases[] = {
        {"first offer, three gifts", 3},
        {"twelve gifts fill all nine", 12},
        {"one gift after nine", 1},
        {"no gift at all", 0},
        {"two gifts", 2},
    };
    int base = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round gets its own ids, 200 to 202 in the first and 300 to 311 in the second, so a
        // claim with an id left from an earlier round would show.
        base += 100;
        std::string items;
        for (int k = 0; k < c.gifts; ++k)
            items += std::string(k ? "," : "") + "{\"id\":\"" + std::to_string(base + k) + "\",\"cash\":5}";
        offer(2, "[" + items + "]");
        CheckDailyLoginReward();
        ASSERT_EQ(m_tabs.currentIndex(), kRewardPage);

        // Twelve gifts give min(12, 9) = 9 open buttons.
        const int filled = std::min(c.gifts, kGiftButtonCount);
        std::vector<bool> enabled;
        for (const QPushButton &button : m_gifts)
            enabled.push_back(button.isEnabled());
        std::vector<bool> expected(kGiftButtonCount, false);
        std::fill_n(expected.begin(), filled, true);
        EXPECT_EQ(enabled, expected);

        // Earlier rounds have sent claims too, so only a change from this count means anything.
        const int sent = m_servers.count("game_1", "/traindb/getDailyConLoginGift");
        // The index equal to filled is the first button without a gift; with all nine filled there
        // is none to try. Qt's click() does nothing on a disabled button.
        if (filled < kGiftButtonCount)
            m_gifts[std::size_t(filled)].click();
        EXPECT_EQ(m_servers.count("game_1", "/traindb/getDailyConLoginGift"), sent);
        EXPECT_EQ(Common::tag_text(&m_count), "2") << "no choice used";
        if (filled > 0) {
            // The last filled button marks the other side of the border: with three gifts it is
            // index 2, which claims id 202 and takes the choices from 2 to 1.
            m_gifts[std::size_t(filled - 1)].click();
            EXPECT_EQ(claimed().back(), std::to_string(base + filled - 1));
            EXPECT_EQ(Common::tag_text(&m_count), "1");
        }
    }
}

// Two failed claims take the choices from 3 to 1, one through an unknown id and one through an
// unreadable reply. Neither adds cash nor writes to the log.
TEST_F(Rewards, RefusedClaimStillUsesTheChoice)
{
    offer(3, "[{\"id\":\"1\",\"cash\":500}]");
    CheckDailyLoginReward();
    Common::set_tag_text(&m_gifts[0], "999"); // a gift the server does not offer
    m_gifts[0].click();
    m_servers.inject("game_1", "/traindb/getDailyConLoginGift", StandIn::Fault::Garbage);
    m_gifts[0].click();
    EXPECT_EQ(str(m_left.text()), "可以选择获得数量:1");
    EXPECT_EQ(str(m_cash.text()), "1000");
    EXPECT_TRUE(log().empty());
}

// The keyword is looked for in the captions and found in "x1 极速燃油", gift 2. Both choices go to
// that same gift, before CheckDailyLoginReward returns and without a click from the test.
TEST_F(Rewards, AutomaticPickClaimsTheKeywordGift)
{
    m_auto.setChecked(true);
    offer(2, "[{\"id\":\"1\",\"cash\":500},{\"id\":\"2\",\"wc\":1},{\"id\":\"3\",\"exp\":30}]");
    CheckDailyLoginReward();

    EXPECT_EQ(claimed(), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(m_tabs.currentIndex(), 0);
    EXPECT_EQ(str(m_left.text()), "可以选择获得数量:0");
    EXPECT_EQ(log(), (std::vector<std::string> {"连续登录获得:x1 极速燃油", "连续登录获得:x1 极速燃油"}));
}

TEST_F(Rewards, AutomaticPickWithoutMatchWaitsForTheUser)
{
    m_auto.setChecked(true);
    // Neither "x500 金币" nor "x1 极速燃油" contains this keyword.
    m_keyword.setText(QStringLiteral("金条"));
    offer(1, "[{\"id\":\"1\",\"cash\":500},{\"id\":\"2\",\"wc\":1}]");
    // Started before the check, because the check does not return until the choice is used; the
    // timer fires while it waits.
    userPicksLater(0);
    CheckDailyLoginReward();
    EXPECT_EQ(claimed(), std::vector<std::string>{"1"});
    EXPECT_EQ(m_tabs.currentIndex(), 0);
}

TEST_F(Rewards, AutomaticPickForgetsAnEarlierOffersButton)
{
    m_auto.setChecked(true);
    offer(1, "[{\"id\":\"1\",\"cash\":500},{\"id\":\"2\",\"wc\":1}]");
    CheckDailyLoginReward();
    // Makes sure the second button really was the match, or the rest would prove nothing.
    ASSERT_EQ(claimed(), std::vector<std::string>{"2"});

    // Today nothing holds the keyword: the button that matched yesterday must not be clicked.
    offer(1, "[{\"id\":\"5\",\"cash\":500},{\"id\":\"6\",\"exp\":9}]");
    userPicksLater(0);
    CheckDailyLoginReward();
    // The second button now holds gift 6, so a remembered match would give "6" here instead of the
    // user's "5".
    EXPECT_EQ(claimed(), (std::vector<std::string>{"2", "5"}));
}

// Amounts count only as JSON numbers: in the first row the cash "50" is text and leaves no line.
// The lines come in the fixed order exp, cash, lc, wc, and a reply that cannot be used logs
// nothing.
TEST_F(Rewards, VipGiftLogsWhatItHeld)
{
    const struct Case
    {
        const char *name;
        std::string reply; // "" : the world's own reply
        std::vector<std::string> logged;
    } cases[] = {
            {"numbers only count", "{\"res\":0,\"gifts\":{\"exp\":100,\"cash\":\"50\"}}", {"领取特权:获得经验+100EXP"}},
            {"all four",
             "{\"res\":0,\"gifts\":{\"exp\":1,\"cash\":2,\"lc\":3,\"wc\":4}}",
             {"领取特权:获得经验+1EXP", "领取特权:获得金币+2", "领取特权:未知东西 +3", "领取特权:x4 极速燃油"}},
            {"res as text", "{\"res\":\"0\",\"gifts\":{\"exp\":100}}", {}},
            {"res not 0", "{\"res\":-6,\"gifts\":{\"exp\":100}}", {}},
            {"gifts not an object", "{\"res\":0,\"gifts\":[100,200]}", {}},
            {"no gifts", "{\"res\":0}", {}},
            {"truncated", "{\"res\":0,\"gifts\":{\"exp\":1", {}},
            {"not JSON", "<html>502</html>", {}},
            {"huge", "{\"res\":0,\"gifts\":{\"exp\":\"" + std::string(2000000, '9') + "\"}}", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied each round, so that every row is compared with its own lines only.
        m_log.clear();
        {
            std::lock_guard lock(m_servers.worldMutex());
            rewards().rawVipReply = c.reply;
        }
        ClaimVipGift();
        EXPECT_EQ(log(), c.logged);
    }
    const std::vector<StandIn::RecordedRequest> sent = m_servers.requests("game_1", "/traindb/GiftBoxSend");
    ASSERT_FALSE(sent.empty());
    // The session does not change during the test, so a body built now equals the one sent in the
    // first round.
    EXPECT_EQ(sent.front().body, vip_gift_body());
}

TEST_F(Rewards, VipIconDecidesTheClaim)
{
    m_vip.hide();
    EXPECT_FALSE(vip_icon_shown());
    m_vip.show(); // never on screen here, yet shown as far as the window is concerned
    EXPECT_TRUE(vip_icon_shown());
    // With an empty view there is no icon to ask, and the answer must be false.
    set_reward_view({});
    EXPECT_FALSE(vip_icon_shown());
}

} // namespace
