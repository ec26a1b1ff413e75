// Some of these tests open the program's windows, and with them Qt WebEngine.
// The lantern-riddle page against the stand-in game server: loading, answering to the daily limit,
// the history and points, the prize exchange, the web search, and replies that are wrong.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "automation/riddles.h"
#include "common/http.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kQq = "30001";
const char *const kQuestions = "/traindb/quessGameGetQuestions";
const char *const kAnswer = "/traindb/quessGameGetAnswer";
const char *const kExchange = "/traindb/quessGameExchange";
// Asked of the qq_appsupport role when a session is repaired: a plain exchange must leave its
// count at 0, a lost session must raise it.
const char *const kOpenInfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";

std::string str(const QString &text)
{
    return text.toStdString();
}

// Takes what the desktop would be asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Qt finds the slot by its name, so open must stay a slot that takes one QUrl. Only http
    // addresses are caught here.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    // The registration holds for the whole process; withdrawing it gives later tests the default
    // handling back.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.push_back(url); }
};

// The index is the zero-based place of the riddle to show, so 0 shows 谜面1 and 5 means the day is
// used up. Every text carries its riddle's number, which makes a caption left over from the
// previous riddle visible.
StandIn::GameRiddles dayOfRiddles(int index, int points)
{
    StandIn::GameRiddles riddles;
    for (int i = 1; i <= 5; ++i) {
        StandIn::GameRiddle riddle;
        riddle.topic = "谜面" + std::to_string(i);
        riddle.options[0] = "甲" + std::to_string(i);
        riddle.options[1] = "乙" + std::to_string(i);
        riddle.options[2] = "丙" + std::to_string(i);
        // One-based, like the answerid the program sends.
        riddle.answer = (i % 3) + 1; // 2, 3, 1, 2, 3
        riddles.list.push_back(riddle);
    }
    riddles.index = index;
    riddles.points = points;
    return riddles;
}

class Riddles : public Testing::SignedIn
{
protected:
    void SetUp() override
    {
        // Nothing is loaded here: the tests begin with an empty g_riddle and call a load
        // themselves when they need a riddle.
        StandIn::GamePlayer player;
        player.riddles = dayOfRiddles(0, 0);
        enterGame(player);
        g_riddle.clear();

        // These texts are working values, not decoration: an exchange looks at the points shown
        // before it asks, and adds gold to the cash shown.
        m_points.setText(QStringLiteral("0"));
        m_cash.setText(QStringLiteral("52300"));
        fill_riddle_prizes(m_prizes);
        // The view holds plain pointers to the fixture's members. The three options must stand in
        // order, since their place is the number of the answer.
        set_riddle_view({&m_riddle, {&m_options[0], &m_options[1], &m_options[2]}, &m_history, &m_points,
                         &m_prizes, &m_exchange, &m_load, &m_search, &m_cash});
        Common::set_log_list(&m_log);
    }

    void TearDown() override
    {
        // Drops the pointers before the widgets are destroyed with the fixture, and keeps one
        // test's riddles out of the next.
        set_riddle_view({});
        g_riddle.clear();
    }

    // Changes the server's side only. The program learns of it with the next reply, which lets a
    // test put the two out of step.
    template <typename F> void edit(F change)
    {
        editPlayer([&](StandIn::GamePlayer &player) { change(player.riddles); });
    }
    StandIn::GameRiddles riddles() { return serverPlayer().riddles; }

    std::array<std::string, 3> captions() const
    {
        return {str(m_options[0].text()), str(m_options[1].text()), str(m_options[2].text())};
    }
    // Used together with allOptionsEnabled: "not all" would also hold with a single button off, so
    // a state with every button off needs this check.
    bool anyOptionEnabled() const
    {
        return m_options[0].isEnabled() || m_options[1].isEnabled() || m_options[2].isEnabled();
    }
    bool allOptionsEnabled() const
    {
        return m_options[0].isEnabled() && m_options[1].isEnabled() && m_options[2].isEnabled();
    }
    QPlainTextEdit m_riddle, m_history;
    std::array<QPushButton, 3> m_options;
    QLabel m_points;
    QComboBox m_prizes;
    QPushButton m_exchange, m_load, m_search;
    QLineEdit m_cash;
};

// Whole strings are compared because the key order differs between the three bodies and a
// comparison of parsed objects would miss a change. The option and the prize are passed as text
// but go out as bare numbers: "2" becomes 2.
TEST_F(Riddles, BodiesKeepTheServersKeyOrder)
{
    EXPECT_EQ(riddle_questions_body(), "{\"tok\":\"T0K3N\",\"openkey\":\"KEY0\",\"openid\":\"OID0\",\"fbtok\":\"4242|0\"}");
    EXPECT_EQ(riddle_answer_body("2"),
              "{\"answerid\":2,\"openkey\":\"KEY0\",\"tok\":\"T0K3N\",\"openid\":\"OID0\",\"fbtok\":\"4242|0\"}");
    EXPECT_EQ(riddle_exchange_body("4"),
              "{\"tok\":\"T0K3N\",\"index\":4,\"openkey\":\"KEY0\",\"fbtok\":\"4242|0\",\"openid\":\"OID0\"}");
}

// An entry's data is its one-based place in the list, not its price: the last one costs 25 points
// and carries 5.
TEST_F(Riddles, PrizeListAndItsValues)
{
    ASSERT_EQ(m_prizes.count(), 5);
    EXPECT_EQ(str(m_prizes.itemText(0)), "01积分:   5000金币");
    EXPECT_EQ(str(m_prizes.itemText(4)), "25积分:   舞狮");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_prizes.itemData(i).toInt(), i + 1);
}

TEST_F(Riddles, LoadShowsTheServersRiddle)
{
    const struct Case
    {
        const char *name;
        int index, points;
        std::string riddle;
        std::array<std::string, 3> captions;
        bool enabled;
    } cases[] = {
            {"first of the day", 0, 0, "谜面1", {"甲1", "乙1", "丙1"}, true},
            {"third, with points", 2, 2, "谜面3", {"甲3", "乙3", "丙3"}, true},
            {"all five used", 5, 4, "每天限制只能猜5次灯谜!", {"", "", ""}, false},
            {"past the limit", 7, 4, "每天限制只能猜5次灯谜!", {"", "", ""}, false},
    };
    // Index 2 shows the third riddle. Index 5 equals the length of the list and, like 7, gives the
    // limit text with blank captions.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edit([&](StandIn::GameRiddles &r) { r = dayOfRiddles(c.index, c.points); });
        // Starts each case with the buttons in the opposite state, so that the load itself has to
        // switch them and a leftover state can't pass.
        for (QPushButton &b : m_options)
            b.setEnabled(!c.enabled);
        OnLoadRiddlesClick();
        EXPECT_EQ(str(m_riddle.toPlainText()), c.riddle);
        EXPECT_EQ(captions(), c.captions);
        EXPECT_EQ(allOptionsEnabled(), c.enabled);
        EXPECT_EQ(anyOptionEnabled(), c.enabled);
        EXPECT_EQ(str(m_points.text()), std::to_string(c.points));
        // The server's index is kept as it came, even past the limit: 7 stays 7.
        EXPECT_EQ(Session::g_player.topic_id, c.index);
        EXPECT_TRUE(m_load.isEnabled());
    }
}

// The right answers are 2, 3, 1, 2, 3 and the presses are 2, 1, 1, 3, 3, so riddles 1, 3 and 5 are
// right and the points go from 3 through 4, 4, 5, 5 to 6.
TEST_F(Riddles, AnsweringTheDayToTheLimit)
{
    edit([](StandIn::GameRiddles &r) { r = dayOfRiddles(0, 3); });
    LoadRiddles();
    ASSERT_EQ(str(m_points.text()), "3");

    // Riddle 1's answer is option 2: right. Riddle 2's is option 3: wrong.
    OnRiddleAnswer2Click();
    EXPECT_EQ(str(m_points.text()), "4");
    EXPECT_EQ(str(m_riddle.toPlainText()), "谜面2");
    EXPECT_EQ(captions(), (std::array<std::string, 3>{"甲2", "乙2", "丙2"}));
    EXPECT_TRUE(allOptionsEnabled());
    OnRiddleAnswer1Click();
    EXPECT_EQ(str(m_points.text()), "4");
    // The newest entry stands on top, and only the right answer carries the praise and the +1.
    EXPECT_EQ(str(m_history.toPlainText()),
              "---------------------------------------------\n题目：谜面2\n\n正确答案: 丙2\n"
              "---------------------------------------------\n题目：谜面1\n\n正确答案: 乙1 恭喜你答对了! +1\n");
    OnRiddleAnswer1Click(); // right
    OnRiddleAnswer3Click(); // wrong
    // Four answers given, so the zero-based index 4 now points at the fifth and last riddle.
    EXPECT_EQ(Session::g_player.topic_id, 4);
    // The fifth answer ends at the limit from the stored list, without asking for it again.
    OnRiddleAnswer3Click();
    EXPECT_EQ(m_servers.count("game_1", kQuestions), 1);
    EXPECT_EQ(m_servers.count("game_1", kAnswer), 5);
    EXPECT_EQ(str(m_riddle.toPlainText()), "每天限制只能猜5次灯谜!");
    EXPECT_EQ(captions(), (std::array<std::string, 3>{"", "", ""}));
    EXPECT_FALSE(anyOptionEnabled());
    EXPECT_EQ(Session::g_player.topic_id, 5);
    EXPECT_EQ(str(m_points.text()), "6");
    EXPECT_EQ(riddles().points, 6);
    // The second button must send 2, not its zero-based place 1.
    const auto answers = m_servers.requests("game_1", kAnswer);
    EXPECT_EQ(answers[0].body,
              "{\"answerid\":2,\"openkey\":\"KEY0\",\"tok\":\"T0K3N\",\"openid\":\"OID0\",\"fbtok\":\"4242|0\"}");
}

// The reply's answer may be a number or a text; 1 and 2 name the first two options and whatever
// else is tried here falls to the third. The first case picks option 1 and is told 1, yet gets no
// praise: totalPoint stays at 0, so a matching option alone does not earn the +1 line.
TEST_F(Riddles, TheAnswerNamesAnOption)
{
    const struct Case
    {
        const char *name;
        std::string answer; // raw JSON of "answer"; empty leaves it out
        std::string named;
    } cases[] = {
            {"1", "\"1\"", "甲1"}, {"2 as a number", "2", "乙1"}, {"3", "\"3\"", "丙1"},
            {"0", "\"0\"", "丙1"},  {"4", "4", "丙1"},             {"text", "\"x\"", "丙1"},
            {"absent", "", "丙1"}, {"an object", "{\"a\":1}", "丙1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The history grows with each answer, so it is emptied to let the whole text be compared.
        m_history.clear();
        m_points.setText(QStringLiteral("0"));
        // The raw reply moves the program on to riddle 2 while the server stays at index 0, so
        // this load brings riddle 1 back for the next case.
        LoadRiddles();
        // The comma belongs to the member, so leaving the answer out still gives valid JSON.
        const std::string member = c.answer.empty() ? "" : ",\"answer\":" + c.answer;
        edit([&](StandIn::GameRiddles &r) { r.rawAnswers = {"{\"res\":0" + member + ",\"topicIndex\":1,\"totalPoint\":0}"}; });
        AnswerRiddle("1");
        EXPECT_EQ(str(m_history.toPlainText()), "---------------------------------------------\n题目：谜面1\n\n正确答案: " + c.named + "\n");
        EXPECT_EQ(str(m_riddle.toPlainText()), "谜面2");
    }
}

// A refusal makes AnswerRiddle ask for the questions again by itself, hence two question requests
// after one explicit load. The server's index 3 then shows 谜面4, and the refused answer leaves no
// trace in the history.
TEST_F(Riddles, RefusedAnswerLoadsAgain)
{
    LoadRiddles();
    // The server moved on meanwhile (another client answered): the reload shows its riddle.
    edit([](StandIn::GameRiddles &r) {
        r.index = 3;
        r.rawAnswers = {"{\"res\":-3,\"msg\":\"x\"}"};
    });
    AnswerRiddle("1");
    EXPECT_EQ(m_servers.count("game_1", kQuestions), 2);
    EXPECT_EQ(str(m_riddle.toPlainText()), "谜面4");
    EXPECT_TRUE(allOptionsEnabled());
    EXPECT_TRUE(m_history.toPlainText().isEmpty());

    // The reload failing too leaves the options off until a load succeeds.
    edit([](StandIn::GameRiddles &r) { r.rawAnswers = {"{\"res\":-3}"}; });
    // The fault meets the reload that follows the refusal, since AnswerRiddle asks for the
    // questions only then. It is used up by that one request, and the later click loads normally.
    m_servers.inject("game_1", kQuestions, StandIn::Fault::Garbage);
    AnswerRiddle("2");
    EXPECT_FALSE(anyOptionEnabled());
    // The old riddle stays readable although its options are off.
    EXPECT_EQ(str(m_riddle.toPlainText()), "谜面4");
    OnLoadRiddlesClick();
    EXPECT_TRUE(allOptionsEnabled());
}

// The points shown and the chosen prize decide whether a request is made; the price is left to the
// server. With 3 points and the third prize the request still goes out, is refused, and changes
// neither points nor cash. With "0" shown nothing is sent, even though the server holds 30.
TEST_F(Riddles, Exchange)
{
    const struct Case
    {
        const char *name;
        int serverPoints;
        const char *shown; // 标签36 before
        int item;          // -1: no current item
        bool sent;
        std::string pointsAfter, cashAfter;
        std::vector<std::string> log;
        // Stands last with a default so that only the row about large sums has to give it:
        // 2147483647 + 5000 = 2147488647, which does not fit a 32-bit int.
        const char *cashBefore = "52300";
    } cases[] = {
        {"gold adds to the cash shown", 3, "3", 0, true, "2", "57300", {"元宵猜灯谜积分兑换 获得  金币+5000"}},
        {"gold beyond the int range", 3, "3", 0, true, "2", "2147488647", {"元宵猜灯谜积分兑换 获得  金币+5000"},
            "2147483647"},
        {"fuel only logs", 7, "7", 1, true, "2", "52300", {"元宵猜灯谜积分兑换 获得  加速燃料x1"}},
        {"lantern", 20, "20", 3, true, "0", "52300", {"元宵猜灯谜积分兑换 获得  花灯x1"}},
        {"lion dance", 30, "30", 4, true, "5", "52300", {"元宵猜灯谜积分兑换 获得  舞狮x1"}},
        {"not enough points", 3, "3", 2, true, "3", "52300", {}},
        {"no points shown", 30, "0", 0, false, "0", "52300", {}},
        {"no prize chosen", 30, "30", -1, false, "30", "52300", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearRequests();
        m_log.clear();
        m_cash.setText(QString::fromUtf8(c.cashBefore));
        edit([&](StandIn::GameRiddles &r) { r.points = c.serverPoints; });
        // Set by hand because no load runs here, which also lets the label differ from the
        // server's points.
        m_points.setText(QString::fromUtf8(c.shown));
        m_prizes.setCurrentIndex(c.item);

        OnExchangeRiddlePointsClick();

        EXPECT_EQ(m_servers.count("game_1", kExchange), c.sent ? 1 : 0);
        EXPECT_EQ(str(m_points.text()), c.pointsAfter);
        EXPECT_EQ(str(m_cash.text()), c.cashAfter);
        EXPECT_EQ(log(), c.log);
        EXPECT_TRUE(m_exchange.isEnabled());
        // A refusal for lack of points must not be taken for a lost session and start a repair.
        EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo), 0);
    }
}

TEST_F(Riddles, ExchangeOnALostSessionRepairsWithoutRepeating)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts[kQq].sessionLost = true;
    }
    m_points.setText(QStringLiteral("9"));
    m_prizes.setCurrentIndex(1);
    OnExchangeRiddlePointsClick();
    // One exchange only: sending it again after the repair could spend the points twice. The user
    // has to click again, so the button must be back on.
    EXPECT_EQ(m_servers.count("game_1", kExchange), 1);
    EXPECT_GT(m_servers.count("qq_appsupport", kOpenInfo), 0);
    EXPECT_EQ(str(m_points.text()), "9");
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(m_exchange.isEnabled());
}

TEST_F(Riddles, SearchSendsTheRiddleAsOneValue)
{
    OpenedUrls opened;
    // No riddle shown: nothing is opened.
    for (QPushButton &b : m_options)
        b.setEnabled(false);
    // There is text in the box, but with the options off it does not count as a riddle on show.
    m_riddle.setPlainText(QStringLiteral("谜面"));
    OnSearchRiddleClick();
    EXPECT_TRUE(opened.urls.empty());

    // Characters that would break an address if put in as they are: "&" would start a second
    // parameter, "#" would cut the rest off, and "+" would be read as a space.
    const std::vector<std::string> texts = {
            "谜面1",
            "a&wd=other#frag",
            "100% + 50%?",
            "<script>alert(1)</script> \"x\"",
            "line1\nline2",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        edit([&](StandIn::GameRiddles &r) { r.list[0].topic = text; });
        LoadRiddles();
        // Emptied after the load, so that only what the search does is counted.
        opened.urls.clear();
        m_servers.clearRequests();
        OnSearchRiddleClick();
        ASSERT_EQ(opened.urls.size(), 1u);
        EXPECT_TRUE(m_search.isEnabled());
        const QUrl &url = opened.urls[0];
        EXPECT_EQ(str(url.host()) + ":" + std::to_string(url.port()), m_servers.host("search"));
        EXPECT_EQ(str(url.path()), "/s");
        // Sends the caught address for real, so the server's own decoding shows what arrives as
        // wd.
        Common::HttpRequestText(url.toEncoded().toStdString(), "GET");
        const auto asked = m_servers.requests("search", "/s");
        ASSERT_EQ(asked.size(), 1u);
        // What goes out is the riddle as shown (the reply read with its escapes kept).
        EXPECT_EQ(asked[0].param("wd"), str(m_riddle.toPlainText()));
        EXPECT_EQ(asked[0].target.find('#'), std::string::npos);
    }
}

TEST_F(Riddles, BadRepliesChangeNothingAndNeverCrash)
{
    LoadRiddles();
    const std::string shown = str(m_riddle.toPlainText());
    // 200000 open brackets, deep enough to exhaust the stack of a parser that recurses without a
    // limit.
    const std::string huge = "{\"res\":0,\"topicIndex\":0,\"Quesses\":[" + std::string(200000, '[') + "]}";
    const struct Case
    {
        const char *name;
        std::string raw;
        // Read only when inject is set; the Delay in the other rows is a filler.
        StandIn::Fault fault;
        bool inject;
    } refused[] = {
            {"empty", "", StandIn::Fault::Empty, true},
            {"not JSON", "", StandIn::Fault::Garbage, true},
            {"truncated", "{\"res\":0,\"topicIndex\":1,\"Quesses\":[{\"topic\":\"t", StandIn::Fault::Delay, false},
            {"res as a text", "{\"res\":\"0\",\"topicIndex\":1}", StandIn::Fault::Delay, false},
            {"no res", "{\"topicIndex\":1}", StandIn::Fault::Delay, false},
            {"an array", "[{\"res\":0}]", StandIn::Fault::Delay, false},
            {"huge nesting", huge, StandIn::Fault::Delay, false},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        m_servers.clearFaults();
        edit([&](StandIn::GameRiddles &r) { r.rawQuestions = c.raw; });
        if (c.inject)
            m_servers.inject("game_1", kQuestions, c.fault);
        LoadRiddles();
        // A refused reply leaves the earlier riddle on show and its options usable.
        EXPECT_EQ(str(m_riddle.toPlainText()), shown);
        EXPECT_TRUE(allOptionsEnabled());
        EXPECT_EQ(str(m_points.text()), "0");
    }

    // Accepted but odd: whatever shows, nothing crashes and the answer path still runs.
    const std::vector<std::string> odd = {
            "{\"res\":0}",
            "{\"res\":0,\"topicIndex\":-1,\"Quesses\":[]}",
            "{\"res\":0,\"topicIndex\":3,\"Quesses\":[{\"topic\":\"t\"}]}",
            "{\"res\":0,\"topicIndex\":\"0\",\"Quesses\":{\"0\":1}}",
            "{\"res\":0,\"topicIndex\":0,\"Quesses\":[{\"topic\":[1],\"options\":[null,7]}]}",
            "{\"res\":0,\"topicIndex\":99999999999,\"totalPoint\":{}}",
    };
    // There is no expectation in this loop: it passes by running to the end. The answer's reply
    // has members of the wrong types as well.
    for (const std::string &raw : odd) {
        SCOPED_TRACE(raw);
        m_servers.clearFaults();
        edit([&](StandIn::GameRiddles &r) {
            r.rawQuestions = raw;
            r.rawAnswers = {"{\"res\":0,\"answer\":[],\"topicIndex\":null,\"totalPoint\":\"abc\"}"};
        });
        LoadRiddles();
        AnswerRiddle("1");
        // Points above zero and a chosen prize, or the exchange would stop before it reads the
        // cut-off reply set below.
        m_points.setText(QStringLiteral("5"));
        m_prizes.setCurrentIndex(0);
        edit([](StandIn::GameRiddles &r) { r.rawExchange = "{\"res\":0,\"totalPoint\":[1,2]"; });
        OnExchangeRiddlePointsClick();
    }
}

// Has no SetUp of its own, so no loose widgets stand in for the window's controls.
class RiddlesWindow : public Testing::SignedIn
{
};

TEST_F(RiddlesWindow, ThePageIsWired)
{
    StandIn::GamePlayer player;
    player.riddles = dayOfRiddles(1, 2);
    enterGame(player);

    // Has to be added before the window is opened, so that the page is wired up as part of that.
    Session::add_main_window_installer(install_riddle_handlers);
    openMainWindow();
    const auto find = [&](const char *name) { return control<QWidget>(name); };
    auto *combo = qobject_cast<QComboBox *>(find("组合框2"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(str(qobject_cast<QPushButton *>(find("按钮24"))->text()), "当前题目上网求助!");

    // The server's index 1 shows the second riddle.
    QTest::mouseClick(qobject_cast<QPushButton *>(find("按钮23")), Qt::LeftButton);
    EXPECT_EQ(str(qobject_cast<QPlainTextEdit *>(find("编辑框6"))->toPlainText()), "谜面2");
    EXPECT_EQ(str(qobject_cast<QLabel *>(find("标签36"))->text()), "2");
    // Riddle 2's answer is option 3.
    QTest::mouseClick(qobject_cast<QPushButton *>(find("按钮15")), Qt::LeftButton);
    EXPECT_EQ(str(qobject_cast<QLabel *>(find("标签36"))->text()), "3");
    EXPECT_EQ(str(qobject_cast<QPlainTextEdit *>(find("编辑框6"))->toPlainText()), "谜面3");
    // The view is global and would otherwise keep pointing at this window's controls after the
    // test.
    set_riddle_view({});
}

} // namespace

#include "test_riddles.moc"
