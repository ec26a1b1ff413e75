// The reward and treasure pages of the real main window: the installers find their controls and the
// clicks reach the stand-in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "automation/rewards.h"
#include "automation/treasure.h"
#include "common/servers.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

using Common::qstr;

class RewardsWindow : public Testing::SignedIn
{
};

TEST_F(RewardsWindow, GiftAndMinePagesAnswerClicks)
{
    StandIn::GamePlayer player;
    player.rewards.canGetNum = 1;
    player.rewards.giveItems = "[{\"id\":\"31\",\"cash\":500},{\"id\":\"32\",\"wc\":1}]";
    player.mine.shovels = 3;
    player.mine.floor = 2;
    enterGame(player);

    Session::add_main_window_installer(install_reward_handlers);
    Session::add_main_window_installer(install_treasure_handlers);
    Session::MainWindow *window = &openMainWindow();
    auto *tabs = window->findChild<QTabWidget *>(qstr("选择夹1"));
    ASSERT_NE(tabs, nullptr);

    // The automatic pick is on as the window starts; the user picks here.
    auto *autoPick = window->findChild<QCheckBox *>(qstr("选择框20"));
    ASSERT_NE(autoPick, nullptr);
    autoPick->setChecked(false);
    CheckDailyLoginReward();
    EXPECT_EQ(tabs->currentIndex(), kRewardPage);
    auto *second = window->findChild<QPushButton *>(qstr("按钮_奖励_2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text().toStdString(), "x1 极速燃油");
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window->findChild<QLabel *>(qstr("标签9"))->text().toStdString(), "可以选择获得数量:0");
    {
        std::lock_guard lock(m_servers.worldMutex());
        EXPECT_EQ(m_servers.world().players.byQq["30001"].rewards.claimed, std::vector<std::string> {"32"});
    }

    QTest::mouseClick(window->findChild<QPushButton *>(qstr("按钮39")), Qt::LeftButton);
    EXPECT_EQ(tabs->currentIndex(), kMinePage);
    EXPECT_EQ(window->findChild<QLabel *>(qstr("标签45"))->text().toStdString(), "银铁镐:3");
    EXPECT_EQ(window->findChild<QLabel *>(qstr("标签46"))->text().toStdString(), "当前在第2层");
    QTest::mouseClick(window->findChild<QPushButton *>(qstr("按钮42")), Qt::LeftButton);
    EXPECT_EQ(m_servers.count("game_1", "/traindb/digUpTreasureDig"), 1);

    // Without the window the routines find no controls and change nothing.
    delete window;
    CheckDailyLoginReward();
    OnDigClick();
}

// Texts from the game server are shown as their characters on the feature pages: a link or an
// image in them is neither followed nor loaded.
TEST_F(RewardsWindow, ServerTextShowsAsCharacters)
{
    StandIn::GamePlayer player;
    player.rewards.canGetNum = 1;
    player.rewards.conLoginDay = "\"<a href='file:///etc/passwd'>7</a><img src='file:///tmp/x.png'>\"";
    enterGame(player);
    Session::add_main_window_installer(install_reward_handlers);
    Session::MainWindow *window = &openMainWindow();
    auto *autoPick = window->findChild<QCheckBox *>(qstr("选择框20"));
    ASSERT_NE(autoPick, nullptr);
    autoPick->setChecked(false);
    CheckDailyLoginReward();
    auto *label = window->findChild<QLabel *>(qstr("标签8"));
    ASSERT_NE(label, nullptr);
    const std::string shown = label->text().toStdString();
    EXPECT_NE(shown.find("<a href="), std::string::npos) << shown;
    EXPECT_NE(shown.find("<img src="), std::string::npos) << shown;

    // It, and every label of the pages that shows what a reply or a page holds, shows characters.
    for (const char *name : {"标签8", "标签36", "标签41", "标签45", "标签46", "透明标签"}) {
        const auto *other = window->findChild<QLabel *>(qstr(name));
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other->textFormat(), Qt::PlainText) << name;
    }
}

} // namespace
