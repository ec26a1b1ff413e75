#pragma once
// The main window's counters and lists, redrawn from the player data, the house list and the train
// table whenever one of them changes. The redraw walks every train anyway, so automatic upgrades are
// made on that same walk.
//
// Threads: GUI thread only. An upgrade waits with window events handled; a refresh asked for meanwhile
// is folded into the one under way, which starts over once it ends.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "automation/traintable.h"

namespace Session {
class MainWindow;
}

namespace Automation {

// The waiting count of the last refresh.
extern int g_house_count;

inline constexpr std::string_view kStrangerCaption = "你还可以添加 : ";

// The controls the refresh writes and reads; any may be null (a null box reads unticked).
struct MainListsView
{
    QPointer<QWidget> window; // its tag: "真" while route management is on
    QPointer<QLineEdit> 编辑框_建筑;
    QPointer<QLineEdit> 编辑框_车站;
    QPointer<QLineEdit> 编辑框_乘客;
    QPointer<QLineEdit> 编辑框_火车;
    QPointer<QLineEdit> 编辑框_待发; // its tag: the waiting count
    QPointer<QTableWidget> 超级列表框_建筑;
    QPointer<QTableWidget> 超级列表框_火车;
    QPointer<QTableWidget> 超级列表框_详细列车1;
    QPointer<QLabel> 标签38;
    QPointer<QPushButton> 按钮29;
    QPointer<QCheckBox> 选择框8;  // 自动升级
    QPointer<QCheckBox> 选择框16; // 包括好友: also trains on friends' routes
    QPointer<QCheckBox> 选择框22; // spare trains whose name begins with "新"
    QPointer<QComboBox> 组合框_列车; // the car type upgrades aim at
};
void set_main_lists_view(const MainListsView &view);
const MainListsView &main_lists_view();

// Upgrades one train (oid, ct, sid, name, capacity, kph); true on success. The train actions register
// theirs; without one nothing is upgraded.
using TrainUpgrader = std::function<bool(const std::string &oid, const std::string &ct, const std::string &sid,
                                         const std::string &name, std::int32_t capacity, std::int32_t kph)>;
void set_train_upgrader(TrainUpgrader upgrader);

// Whether the refresh upgrades the row: automatic upgrades on, a train (not a route) not already of
// the target type, on the player's own route unless friends' trains are included, and not spared.
bool should_upgrade_train(const TrainRow &row, bool autoUpgrade, bool includeFriends, bool spareNew,
                          const std::string &targetName);

// The texts of the train list's item for a row (column 4, the countdown, is the pass's).
std::vector<std::string> train_item_texts(const TrainRow &row);
// Whether the row counts as waiting to be sent at the server time now.
bool train_waiting(const TrainRow &row, std::int64_t serverNow);

// Redraws the lists. An upgrade changes the server's train list, so after any upgrade the trains are
// loaded again and the redraw repeats until one upgrades nothing.
void RefreshMainLists();

// Runs then once no refresh is under way: at once, or when the one under way has ended. What is built
// from the lists must not read them half refilled by a refresh that waits for an upgrade.
void after_main_lists_refresh(std::function<void()> then);

// Registers the main window's controls of the main lists and the train details and titles the lists'
// columns. Called once for each main window as it is built.
void install_main_list_handlers(Session::MainWindow &window);

} // namespace Automation
