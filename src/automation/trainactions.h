#pragma once
// The buttons that act on the player's trains and routes: leaving routes (picked or filtered), inviting
// friends, withdrawing requests, upgrading a train, adding a stranger, and the first page's reload,
// confirm and route-page buttons.
//
// Threads: GUI thread only. Every request waits with window events handled, so the table and the lists
// may be rebuilt under a running handler; handlers read the lists item by item and check every table
// row they are given against the table in use.

#include <cstdint>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include "common/runtime.h"

namespace Session {
class MainWindow;
}

namespace Automation {

inline constexpr std::string_view kCreateDoneMessage = "添加成功!";
inline constexpr std::string_view kCreateFailedMessage = "添加失败!";
inline constexpr std::string_view kRefreshBusyQuestion
    = "列车小镇正在操作列车!如果进行此项操作可能掉线! 是否取消执行? 【是】";
inline constexpr std::string_view kNoRouteDataMessage
    = "数据是未读取的 所以 你突破也没用 没法显示(需要登录时勾选线程管理)";
// The train whose details the hidden test button asks for.
inline constexpr std::string_view kDetailsTestTrain = "1272511";
// The route page's index in 选择夹1.
inline constexpr int kRoutePage = 6;

// The request bodies, members in the order the game server expects.
std::string leave_body(std::string_view sid, std::string_view oid);
std::string extend_body(std::string_view fbuid, std::string_view oid);
std::string detail_remove_body(std::string_view fbuid, std::string_view oid);
std::string upgrade_body(std::string_view sid, std::string_view oid, std::string_view ct, std::string_view pid);
std::string create_body();

// The success tests of the replies.
bool leave_succeeded(std::string_view reply);
bool request_succeeded(std::string_view reply); // TrainExtend, TrainDetailRemove, TrainUpgrade
// TrainCreate: the "stranger" of a successful reply (json_to_text, to_int), or nothing.
bool create_succeeded(std::string_view reply, std::int32_t &stranger);

// TrainLeave; on success logs "删除[owner]的路线成功!".
bool LeaveRoute(const std::string &sid, const std::string &oid, const std::string &owner);
// TrainExtend: asks friend fbuid to join the route of train oid.
bool ExtendTrainRoute(const std::string &fbuid, const std::string &oid);
// TrainDetailRemove: withdraws the request of player fbuid to join train oid.
bool RemoveTrainRoute(const std::string &fbuid, const std::string &oid);
// TrainUpgrade to the car type picked in 组合框_列车. An upgrade must never make a train worse, so a
// target with less room or less speed (or no target) sends nothing. The main lists call it.
bool UpgradeTrain(const std::string &oid, const std::string &ct, const std::string &sid, const std::string &name,
                  std::int32_t capacity, std::int32_t kph);

// The route page's filters. Each ticked one keeps routes still worth having (run lately, well loaded,
// shared by many); a route is left only when no ticked filter keeps it.
struct PruneFilters
{
    bool byDays = false;  // 选择框13, days from 编辑框3 (0 keeps nothing)
    int days = 0;
    bool byLoad = false;  // 选择框15, load from 编辑框5
    int load = 0;
    bool byCount = false; // 选择框14, count from 编辑框4
    int count = 0;
};
// Whether the route with these column texts of the second detail list is to be left: lastDeparture
// (column 10), load (column 4) and routeCount (column 6).
bool route_to_prune(const PruneFilters &filters, std::string_view lastDeparture, std::string_view load,
                    std::string_view routeCount, Common::DateTime now);

// Whether an item of the first detail list is a train friends may be asked for: column 0 (oid),
// column 9 (player_id) and column 6 (线路数).
bool train_open_for_friends(std::string_view oid, std::string_view pendingId, std::string_view routeCount);
// The texts of columns 8 and 6 once a friend was asked (added) or a waiting request withdrawn (removed).
std::string friend_ids_added(std::string_view friendIds, std::string_view uid);
std::string friend_ids_removed(std::string_view friendIds, std::string_view pid);
std::string route_count_text(std::string_view friendIds);

// The controls the actions read and write; any may be null.
struct TrainActionsView
{
    QPointer<QWidget> window; // its tag: "真" while route management is on
    QPointer<QTabWidget> 选择夹1;
    QPointer<QTabWidget> 选择夹3;
    QPointer<QTableWidget> 超级列表框_详细列车1;
    QPointer<QTableWidget> 超级列表框_详细列车2;
    QPointer<QListWidget> 选择列表框_好友1;
    QPointer<QComboBox> 组合框_列车;
    QPointer<QCheckBox> 选择框13;
    QPointer<QLineEdit> 编辑框3;
    QPointer<QCheckBox> 选择框15;
    QPointer<QLineEdit> 编辑框5;
    QPointer<QCheckBox> 选择框14;
    QPointer<QLineEdit> 编辑框4;
    QPointer<QPushButton> 按钮10;
    QPointer<QPushButton> 按钮7;
    QPointer<QPushButton> 按钮_不显示;
    QPointer<QPushButton> 按钮1;
    QPointer<QPushButton> 按钮12;
    QPointer<QPushButton> 按钮_刷新信息;
    QPointer<QPushButton> 按钮_确认线路;
    QPointer<QPushButton> 按钮29;
    QPointer<QPushButton> 按钮30;
    QPointer<QLabel> 标签38;
    QPointer<QLabel> status; // the status bar's statusPart(3)
};
void set_train_actions_view(const TrainActionsView &view);
const TrainActionsView &train_actions_view();

// The handlers.
void OnDetailTabChanged(int page);
void OnReloadTrainListsClick();
void LeaveSelectedRoutes();
void OnPruneRoutesClick();
void OnAddToRoutesClick();
void OnRemovePendingRoutesClick();
void OnCreateTrainClick();
void OnRefreshInfoClick();
void OnRefreshInfo2Click();
void OnConfirmRoutesClick();
void OnRouteManagementClick();
void OnDetailsTestClick();

// Binds a main window's route-page buttons, the side panel's stranger buttons and the first page's
// buttons, and registers UpgradeTrain with the main lists. Called once for each main window.
void install_train_action_handlers(Session::MainWindow &window);

} // namespace Automation
