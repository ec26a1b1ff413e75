// The "乘客图谱" page of the real main window: 按钮8 refreshes the four lists from the stand-in, with the
// window's own check boxes choosing the wanted groups.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "automation/collections.h"
#include "common/servers.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;
using Session::g_player;
using Session::g_session;

namespace {

using Common::qstr;

std::vector<std::string> lines(const QListWidget *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

class CollectionsWindow : public Testing::SignedIn
{
};

TEST_F(CollectionsWindow, RefreshButtonFillsThePage)
{
    StandIn::GamePlayer player = StandIn::demoPlayer();
    player.collection.has[0] = "1";
    const char *const counts[] = {"30", "30", "29", "30", "10", "3", "10", "5", "5"};
    for (int p = 1; p <= 9; ++p) {
        player.collection.items[collection_items_key(1, p)] = counts[p - 1];
        player.collection.items[collection_items_key(2, p)] = "30";
    }
    player.collection.resumePowerTime = "5";
    enterGame(player);
    g_collection_text.clear();

    Session::add_main_window_installer(install_collection_handlers);
    Session::MainWindow *window = &openMainWindow();
    auto *button = window->findChild<QPushButton *>(qstr("按钮8"));
    ASSERT_NE(button, nullptr);
    // The four boxes are ticked as the window starts; 动物乐园 is complete, so only 城市之家 adds.
    for (const char *name : {"选择框11", "选择框12", "选择框6", "选择框21"})
        EXPECT_TRUE(window->findChild<QCheckBox *>(qstr(name))->isChecked()) << name;

    m_servers.inject("game_1", "/traindb/hasCollect", StandIn::Fault::Delay, 1, std::chrono::milliseconds(300));
    bool disabledDuringWait = false;
    QTimer::singleShot(100, [&] { disabledDuringWait = !button->isEnabled(); });
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_TRUE(disabledDuringWait);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(m_servers.count("game_1", "/traindb/hasCollect"), 1);
    EXPECT_EQ(lines(window->findChild<QListWidget *>(qstr("列表框_城市之家"))),
        (std::vector<std::string> {"", "经济型乘客：30/30", "标准型乘客：30/30", "豪华型乘客：29/30", "上流社会：30/30",
            "", "劳动模范：10/10", "疯狂购物者：3/10", "小丑：10/10", "", "驯兽师：5/5", "节日儿童：5/5"}));
    EXPECT_EQ(lines(window->findChild<QListWidget *>(qstr("列表框_动物乐园")))[11], "马：30/5");
    EXPECT_EQ(lines(window->findChild<QListWidget *>(qstr("列表框_中国风")))[1], "老年人：0/50");
    EXPECT_EQ(lines(window->findChild<QListWidget *>(qstr("列表框_动画总动员")))[10], "神笔马良：0/15");
    EXPECT_EQ(g_collection_text, ",27,,28,,81,");
    EXPECT_EQ(g_session.collections.size(), 36u);
    EXPECT_EQ(g_player.resumePowerTime, 300);

    // Unticking 城市之家 leaves nothing wanted: 动物乐园 is complete and the sets after it are closed.
    window->findChild<QCheckBox *>(qstr("选择框11"))->setChecked(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(g_collection_text, "");

    // The window going away takes the page with it; a later refresh from elsewhere still works.
    delete window;
    CheckCollection(1);
    EXPECT_EQ(g_session.collections.size(), 36u);
    EXPECT_EQ(g_collection_text, "");
}

} // namespace
