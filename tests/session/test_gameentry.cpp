// Entering the game against the stand-in: the keys from the application frame (also when it answers
// without them at first), the canvas page's uid and token, the invite link, the banner call with its
// Referer, the log lines; reading canvas pages; and the key loop ending with the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include "common/ending.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/faultwindow.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const char *const kAppframePath = "/cgi-bin/qzapps/appframe.cgi";

// Returns the messages oldest first, so a test can list them in the order in which they were
// logged.
std::vector<std::string> logMessages(const QListWidget &list)
{
    // Newest line on top, each "MM-DD HH:MM:SS message".
    std::vector<std::string> messages;
    for (int i = list.count() - 1; i >= 0; --i) {
        const std::string line = list.item(i)->text().toStdString();
        // The time stamp with its blanks takes 5 + 1 + 8 + 1 = 15 characters. A line that is no
        // longer than this is kept whole, so an odd line shows up in the comparison instead of
        // vanishing.
        messages.push_back(line.size() > 15 ? line.substr(15) : line);
    }
    return messages;
}

class GameEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        {
            std::lock_guard lock(m_servers.worldMutex());
            StandIn::Account &account = m_servers.world().accounts["20001"];
            account.password = "p1";
            // Has to equal the session's g_tk set further down. The frame gives the keys only when
            // the two match; the last test changes this value to get a frame that never does.
            account.gtk = "1784306235";
            account.openid = "8C2B1D0E4F5A69788C2B1D0E4F5A6978";
            account.openkey = "AB12CD34EF56AB12CD34EF56AB12CD34";
            account.pfkey = "f3e2d1c0b9a89786";
            account.uid = "3210987";
            // Contains the escape of the bar in capital and in small letters, so one token shows
            // that the first form is decoded and the second is left alone.
            account.token = "3210987%7C1700000000%7Cb5c6d7%7cx";
            account.inviteTime = "1700000123";
            account.inviteKey = "9f8e7d6c";
        }
        g_session = SessionInfo();
        g_session.qq = "20001";
        g_session.g_tk = "1784306235";
        g_session.server_base = m_servers.base("game_1");
        // A value that entering the game must not touch; the first test checks that it is still 7
        // afterwards.
        g_session.sent_count = 7;
        g_invite_link.clear();
        Common::set_log_list(&m_log);
        Common::set_program_ending(false);
    }

    void TearDown() override
    {
        // The list widget is a member of this fixture, so it has to be withdrawn before it is
        // destroyed. The entry callbacks go for the same reason: they hold references to locals of
        // the test that has just ended.
        Common::set_log_list(nullptr);
        Common::set_program_ending(false);
        set_entry_view({});
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QListWidget m_log;
};

TEST_F(GameEntry, FillsTheSessionAndCallsTheBanner)
{
    std::vector<std::string> shown;
    // Both callbacks write to one list, so the comparison below also covers their order: the
    // server's picture first, then the invite link.
    set_entry_view({[&](bool second) { shown.push_back(second ? "second" : "first"); },
        [&](const std::string &link) { shown.push_back(link); }});

    EnterGame();

    EXPECT_EQ(g_session.openid, "8C2B1D0E4F5A69788C2B1D0E4F5A6978");
    EXPECT_EQ(g_session.openkey, "AB12CD34EF56AB12CD34EF56AB12CD34");
    EXPECT_EQ(g_session.pfkey, "f3e2d1c0b9a89786");
    EXPECT_EQ(g_session.uid, "3210987");
    EXPECT_EQ(g_session.access_token, "3210987|1700000000|b5c6d7%7cx"); // only the capital form is decoded
    EXPECT_EQ(g_session.server_base, m_servers.base("game_1"));
    EXPECT_EQ(g_session.sent_count, 7);
    EXPECT_EQ(g_session.collections.size(), 18u);

    const std::string link = m_servers.base("qzone_home")
        + "/myhome/16641?feed=AddOil&appParams={%22uid%22%3A%223210987%22%2C+%22time%22%3A%221700000123%22%2C+"
          "%22invkey%22%3A%229f8e7d6c%22}";
    EXPECT_EQ(g_invite_link, link);
    EXPECT_EQ(shown, (std::vector<std::string> {"first", link}));

    // The three requests build on each other. The frame's reply supplies openid, openkey and
    // pfkey, these go into the address of the canvas page, and that page supplies the uid and
    // token. The banner call comes last and names a shorter address, with openid and openkey
    // alone, as its Referer.
    const auto requests = m_servers.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].role, "qzone_appframe");
    EXPECT_EQ(requests[0].target,
        std::string(kAppframePath) + "?appid=16641&qz_ver=6&pf=qzone&via=QZ.APPWALL.0&g_tk=1784306235");
    EXPECT_EQ(requests[1].role, "game_1");
    EXPECT_EQ(requests[1].target,
        "/?qz_height=950&qz_width=780&openid=8C2B1D0E4F5A69788C2B1D0E4F5A6978"
        "&openkey=AB12CD34EF56AB12CD34EF56AB12CD34&pf=qzone&pfkey=f3e2d1c0b9a89786"
        "&qz_ver=6&appcanvas=1&params=&via=QZ.APPWALL.0");
    EXPECT_EQ(requests[2].role, "game_1");
    EXPECT_EQ(requests[2].target, "/?act=banner");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].header("Referer"),
        m_servers.base("game_1")
            + "/?openid=8C2B1D0E4F5A69788C2B1D0E4F5A6978&openkey=AB12CD34EF56AB12CD34EF56AB12CD34");

    EXPECT_EQ(logMessages(m_log), (std::vector<std::string> {"获取KEY中...", "登录游戏...", "初始化数据..."}));
}

TEST_F(GameEntry, AsksTheFrameAgainUntilItGivesTheKeys)
{
    m_servers.inject("qzone_appframe", kAppframePath, StandIn::Fault::Empty, 2);
    EnterGame();
    // Two empty answers and then the good one make three requests.
    EXPECT_EQ(m_servers.count("qzone_appframe", kAppframePath), 3);
    EXPECT_EQ(g_session.openid, "8C2B1D0E4F5A69788C2B1D0E4F5A6978");
    // The canvas page and the banner call share the path and differ in their query, which this
    // count does not look at, so one complete entry counts as 2.
    EXPECT_EQ(m_servers.count("game_1", "/"), 2);
}

// A frame that answers garbage for a long while is asked a few times a second at most; once it mends,
// the entry goes on.
TEST_F(GameEntry, FrameDownIsAskedFurtherAndFurtherApart)
{
    // The frame answers garbage for four seconds. The entry has to outlast that inside EnterGame,
    // so the next line but one first makes sure that the window is really over.
    Testing::FaultWindow window(
        m_servers, "qzone_appframe", kAppframePath, StandIn::Fault::Garbage, std::chrono::seconds(4));
    EnterGame();
    ASSERT_TRUE(window.ended());
    EXPECT_GE(window.requests(), 4) << "it kept asking";
    // The lower bound catches an entry that gives up, this upper one a loop that asks without
    // pausing: over four seconds fewer than 20 requests are allowed.
    EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
    EXPECT_EQ(g_session.openid, "8C2B1D0E4F5A69788C2B1D0E4F5A6978");
    EXPECT_EQ(g_session.uid, "3210987");
}

TEST_F(GameEntry, SecondServerShowsTheSecondBitmap)
{
    g_session.server_base = m_servers.base("game_2");
    bool second = false;
    // The second callback is left empty. The entry still produces an invite link, so it has to
    // cope with a callback that is not set.
    set_entry_view({[&](bool s) { second = s; }, {}});
    EnterGame();
    EXPECT_TRUE(second);
    EXPECT_EQ(m_servers.count("game_2", "/"), 2);
    EXPECT_EQ(m_servers.count("game_1", "/"), 0);

    EXPECT_TRUE(server_is_second(m_servers.base("game_2")));
    EXPECT_FALSE(server_is_second(m_servers.base("game_1")));
    EXPECT_FALSE(server_is_second(""));
    // The address is compared as a whole: a trailing slash is enough to make it no match.
    EXPECT_FALSE(server_is_second(m_servers.base("game_2") + "/"));
}

TEST(CanvasPage, ReadsUidTokenAndInviteValues)
{
    struct Case
    {
        const char *name;
        std::string page;
        const char *uid;
        const char *token;
        const char *time;
        const char *invkey;
    };
    // A value runs from its marker to the next &, so one without a closing & counts as missing.
    // The invite values are escaped twice in the page, with %2522 standing for a quote. In the
    // last case the byte 0xff becomes the replacement character, and the literals are split there
    // because the 2 after it would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"all values",
            "x my_fbuid=42&access_token=a%7Cb%7Cc&appParams=%7B%2522time%2522%253A%2522170%2522%252C"
            "%2522invkey%2522%253A%2522k1%2522%257D",
            "42", "a|b|c", "170", "k1"},
        {"lower-case escape kept", "my_fbuid=42&access_token=a%7cb&", "42", "a%7cb", "", ""},
        {"no markers", "<html>登录态已失效</html>", "", "", "", ""},
        {"value without a closing &", "my_fbuid=42&access_token=abc", "42", "", "", ""},
        {"empty page", "", "", "", "", ""},
        {"invalid UTF-8 kept apart",
            "my_fbuid=4\xff"
            "2&access_token=t&",
            "4\xEF\xBF\xBD"
            "2",
            "t", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so a value that is not found shows as empty and not as
        // the one from the case before.
        SessionInfo session;
        read_canvas_page(c.page, session);
        EXPECT_EQ(session.uid, c.uid);
        EXPECT_EQ(session.access_token, c.token);
        // The uid in the link comes from the argument, time and invite key from the page. Missing
        // values leave their places empty, and the link is still built.
        EXPECT_EQ(invite_link("U", c.page),
            Common::server_base(Common::Role::QzoneHome)
                + "/myhome/16641?feed=AddOil&appParams={%22uid%22%3A%22U%22%2C+%22time%22%3A%22" + c.time
                + "%22%2C+%22invkey%22%3A%22" + c.invkey + "%22}");
    }
}

// Values from replies stay one query value each and cannot add header lines.
TEST(EntryAddresses, KeepOddValuesInTheirPlace)
{
    EXPECT_EQ(
        repair_canvas_url("http://g", "a&b=1", "k\r\nX: 1"), "http://g/?openid=a%26b%3D1&openkey=k%0D%0AX%3A%201");
    // The line break inside the key is escaped, while the one at the end is real and closes the
    // header line.
    EXPECT_EQ(banner_header("http://g", "O1", "K\r\n"), "Referer: http://g/?openid=O1&openkey=K%0D%0A\r\n");
}

// A window that refuses to close keeps the program, and with it the entry, running.
class StubbornWindow : public QWidget
{
protected:
    // Closing a window asks it through this event, and an ignored event keeps it open. quit() asks
    // the open windows in the same way and gives up when one refuses.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Runs the application's event loop the way the program does, with the entry asking a frame that
// never gives keys, and ends the program one way or another. A guard ends the loop when the entry
// does not return on its own.
TEST_F(GameEntry, KeyLoopEndsWithTheProgram)
{
    struct Case
    {
        const char *name;
        bool stubborn;
        bool closeWindow; // else quit()
        // Tells whether the entry is expected to return by itself. If not, the guard has to fire,
        // and it then ends both the entry and the event loop.
        bool ends;
    };
    const Case cases[] = {
        {"last window closed", false, true, true},
        {"quit accepted", false, false, true},
        {"quit refused by a window", true, false, false},
    };
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["20001"].gtk = "other";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the flag set. If it stayed so, the entry would stop at once and
        // never reach the repeated requests this case waits for.
        Common::set_program_ending(false);
        m_servers.clearRequests();
        std::unique_ptr<QWidget> window = c.stubborn ? std::make_unique<StubbornWindow>() : std::make_unique<QWidget>();
        window->show();
        bool returned = false;
        bool guardFired = false;
        // Starts the entry from within the running event loop. While it waits between two requests
        // it has to let events through, or neither of the timers below could fire.
        QTimer::singleShot(0, [&] {
            EnterGame();
            returned = true;
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            // In the refused case these two checks are the real test: after the refusal the
            // program is not marked as ending and the entry is still at work. Then the flag is set
            // by hand, so that the entry can return.
            EXPECT_FALSE(Common::program_ending());
            EXPECT_FALSE(returned);
            Common::set_program_ending(true);
            QCoreApplication::exit(0);
        });
        // The program ends once the loop has really asked again, however slow the machine; the guard
        // counts from there.
        QTimer ender;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&ender, &QTimer::timeout, [&] {
            // Waits for a second request to the frame, which proves that the loop is repeating.
            // After 60 seconds the case goes on regardless, and the request count at the end then
            // fails instead of the test hanging.
            if (m_servers.count("qzone_appframe", kAppframePath) < 2 && waited.elapsed() < 60000)
                return;
            ender.stop();
            if (c.closeWindow)
                window->close();
            else
                QCoreApplication::quit();
            // Where the entry should return, the guard is a generous limit of 10 seconds that is
            // not meant to be reached. In the refused case it is meant to fire, so 800 ms of
            // continued asking are enough.
            guard.start(c.ends ? 10000 : 800);
        });
        ender.start(20);
        QCoreApplication::exec();
        // exec() comes back after the entry has returned, since the entry runs inside it. The last
        // check of the loop shows that the entry stopped at the keys and did not open the canvas
        // page without them.
        EXPECT_TRUE(returned);
        EXPECT_EQ(guardFired, !c.ends);
        EXPECT_GE(m_servers.count("qzone_appframe", kAppframePath), 2);
        EXPECT_EQ(m_servers.count("game_1", "/"), 0);
    }
}

} // namespace
