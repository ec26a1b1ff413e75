// The house controls of the real main window: the three priority buttons and the save of the settings
// page, then a new window that shows the saved order again; the auto-upgrade box and the cash box are
// the window's own.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "automation/houses.h"
#include "common/ini.h"
#include "common/ui/messagebox.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

using Common::qstr;
using Testing::expect_child;

// Works on the real window's widgets, found by object name, so it also covers the wiring that the
// tests with loose widgets bypass.
class HouseControlsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Session::g_ini_path = m_home.iniPath();
        Session::g_session = Session::SessionInfo();
        Session::g_session.qq = "30001";
        // Begun before a window exists and ended again in TearDown, so the script does not carry
        // over into other tests.
        Common::MessageBoxScript::begin();
        g_houses.clear();
        for (int id : {7, 12, 30}) {
            auto house = std::make_shared<HouseInfo>();
            house->id = id;
            house->name = "房" + std::to_string(id);
            house->level = 1;
            g_houses.push_back(house);
        }
    }
    void TearDown() override
    {
        set_house_view({});
        Session::set_house_id_lookup({});
        Common::MessageBoxScript::end();
        g_houses.clear();
        g_house_priority.clear();
        Session::g_ini_path.clear();
    }
    // Sends a real left click, so the handler runs only if install_house_handlers or the window
    // itself connected it.
    static void click(Session::MainWindow &window, const char *button)
    {
        QTest::mouseClick(expect_child<QPushButton>(window, button), Qt::LeftButton);
    }
    static std::vector<std::string> listTexts(Session::MainWindow &window)
    {
        std::vector<std::string> out;
        auto *list = expect_child<QListWidget>(window, "列表框_房屋");
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }

    Testing::TempHome m_home;
};

TEST_F(HouseControlsWindow, ButtonsSaveAndNewStart)
{
    {
        // The inner block destroys this window before the second one is made, so the order can
        // reach the new window only through the ini file.
        Session::MainWindow window;
        install_house_handlers(window);
        EXPECT_EQ(house_view().选择框5.data(), expect_child<QCheckBox>(window, "选择框5"));
        EXPECT_EQ(house_view().编辑框_金钱.data(), expect_child<QLineEdit>(window, "编辑框_金钱"));
        EXPECT_EQ(house_view().编辑框_名字.data(), expect_child<QLineEdit>(window, "编辑框_名字"));

        FillHousePriorityControls();
        auto *combo = expect_child<QComboBox>(window, "组合框_房屋");
        // Houses 7, 12 and 30 stand at positions 1 to 3. Adding index 2 and then index 0 lists 30
        // and 7, and 12 follows as the rest: {3, 1, 2}.
        combo->setCurrentIndex(2);
        click(window, "按钮4");
        combo->setCurrentIndex(0);
        click(window, "按钮4");
        EXPECT_EQ(listTexts(window), (std::vector<std::string>{"房30Lv1", "房7Lv1"}));
        EXPECT_EQ(g_house_priority, (std::vector<int>{3, 1, 2}));

        auto *list = expect_child<QListWidget>(window, "列表框_房屋");
        // Row 1 is house 7, which goes behind 12 in the combo box.
        list->setCurrentRow(1);
        click(window, "按钮5");
        EXPECT_EQ(g_house_priority, (std::vector<int>{3, 2, 1}));
        click(window, "按钮6");
        EXPECT_EQ(list->count(), 0);
        // Clearing puts 30 behind 12 and 7, so the combo box order gives {2, 1, 3}.
        EXPECT_EQ(g_house_priority, (std::vector<int>{2, 1, 3}));

        // Index 2 is now 30 and index 0 is 12, so the saved value differs from the first choice of
        // 30 and 7.
        combo->setCurrentIndex(2);
        click(window, "按钮4");
        combo->setCurrentIndex(0);
        click(window, "按钮4");
        click(window, "按钮3"); // save the settings page
        // The value is stored in the section named after the account number.
        EXPECT_EQ(Common::ini_read(m_home.iniPath(), "30001", "房屋优先级", "-"), "30☆12☆");
    }
    // The view's pointers become null when their widgets are destroyed, so no call to clear the
    // view is needed here.
    EXPECT_EQ(house_view().组合框_房屋.data(), nullptr) << "the closed window's controls are not kept";

    Session::MainWindow window;
    install_house_handlers(window);
    FillHousePriorityControls();
    EXPECT_EQ(listTexts(window), (std::vector<std::string>{"房30Lv1", "房12Lv1"}));
    // 30 and 12 come from the saved value, and house 7 follows as the one not chosen.
    EXPECT_EQ(g_house_priority, (std::vector<int>{3, 2, 1}));
}

} // namespace
