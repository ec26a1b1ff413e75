// The version check: what a reply of the maker's version page announces, and the check itself against
// the stand-in's version page, run on a worker thread as the login window runs it.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/servers.h"
#include "session/mainwindow.h"
#include "session/version.h"
#include "standin/standin.h"
#include "support/testsupport.h"

using namespace Session;

TEST(VersionReply, AnnouncesAnyOtherPublishedVersion)
{
    struct Case
    {
        const char *reply;
        bool announce;
    };
    // A reply counts by its value: 6.90 equals the running 6.9 and stays quiet, while 6.8 is
    // announced although it is lower. Empty text, words and 0 announce nothing, and a trailing
    // line break does no harm.
    const Case cases[] = {
        {"6.9", false}, {"6.90", false}, {"", false}, {"not a number", false}, {"0", false},
        {"7.0", true},  {"6.8", true},   {"6.91", true}, {"7.0\r\n", true},
    };
    for (const Case &c : cases) {
        const VersionVerdict verdict = judge_version_reply(c.reply);
        EXPECT_EQ(verdict.announce, c.announce) << c.reply;
        EXPECT_EQ(verdict.versionText, c.announce ? "6.9(可更新)" : "6.9") << c.reply;
        EXPECT_EQ(verdict.notice.empty(), !c.announce) << c.reply;
    }
    EXPECT_EQ(judge_version_reply("7.0").notice, "Kovrel辅助提醒:   发现新版本! v7.0 beta!");
}

class VersionCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The ini must be written before the reload, which then points the check at this fixture's
        // servers.
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        // Cleared so that a text found after a check was set by that check.
        set_version_text("");
    }

    void publish(const std::string &version)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().makerVersion = version;
    }

    VersionVerdict checkOnWorker()
    {
        VersionVerdict verdict;
        std::thread worker([&verdict] { verdict = CheckVersion(); });
        // Joining orders the worker's write to verdict before the return reads it, so no lock is
        // needed.
        worker.join();
        return verdict;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(VersionCheck, AsksTheVersionPageAndSetsTheVersionText)
{
    publish("7.0");
    EXPECT_TRUE(checkOnWorker().announce);
    EXPECT_EQ(version_text(), "6.9(可更新)");
    // Counted before the second check, so 1 means that a single check sends a single request.
    EXPECT_EQ(m_servers.count("maker", "/setup/banbenVX.html"), 1);

    publish("6.9");
    EXPECT_FALSE(checkOnWorker().announce);
    EXPECT_EQ(version_text(), "6.9");
}

TEST_F(VersionCheck, BadRepliesAnnounceNothing)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        // Without this reset, the 6.9 left by the Empty round would satisfy the Garbage round's
        // expectation.
        set_version_text("");
        m_servers.inject("maker", "/setup/banbenVX.html", fault);
        EXPECT_FALSE(checkOnWorker().announce);
        EXPECT_EQ(version_text(), "6.9");
    }
}
