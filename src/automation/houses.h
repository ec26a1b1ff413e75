#pragma once
// The player's houses, the passenger sources of safe-mode loading. The list is built from the player's
// items and the industry definitions; automatic upgrades happen during that build because it is the
// one place that sees each house with its definition and the cash. Also the house priority order,
// kept in step with the two house controls of the settings page.
//
// Threads: GUI thread only. A rebuild builds a new vector and replaces g_houses in one step; a holder of
// a copy of the vector (or of one house) keeps those houses alive and valid across rebuilds. Positions
// (1-based into g_houses) keep their meaning only while the player's houses come in the same order.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include "session/gamedefs.h"
#include "session/playerdata.h"

namespace Session {
class MainWindow;
}

namespace Automation {

// Cargo ids of the collection characters that every known house can yield, appended in this order
// after the definition's own.
inline constexpr std::array<std::int32_t, 11> kCollectionCargoIds = {86, 89, 91, 88, 85, 87, 38, 44, 81, 80, 83};

struct HouseInfo
{
    std::int32_t id = 0; // of the item; requests name the house by it
    std::string spare_text; // carried, never read
    std::string name; // name and level come from the definition
    std::int32_t level = 0;
    std::int32_t hc = 0; // harvest counter, one up per passenger taken away
    std::int32_t capacity = 0; // cap on the passengers of one visit
    float production_rate = 0; // seconds to produce one passenger
    std::int32_t ht = 0; // last harvest, Unix seconds on the server's clock
    std::int32_t def_index = 0; // into g_industry_defs.nodes, 1-based
    std::vector<std::int32_t> cargo_ids; // the definition's kinds, then kCollectionCargoIds
    std::vector<std::string> spare_list; // carried, never read
};

using HouseList = std::vector<std::shared_ptr<HouseInfo>>;

// 1-based in the logic: house k is g_houses[k - 1]. In the order of the player's items. GUI thread.
extern HouseList g_houses;

// The safe-mode order: 1-based positions in g_houses, as many as g_houses has houses after every
// rebuild of the order. GUI thread.
extern std::vector<int> g_house_priority;

// The controls this module reads and writes; the main window registers its own (tests may register
// widgets of their own). Any may be null: a missing check box reads unticked, a missing cash box 0.
struct HouseView
{
    QPointer<QCheckBox> 选择框5;      // automatic house upgrades
    QPointer<QLineEdit> 编辑框_金钱; // the cash; each upgrade test takes its price off
    QPointer<QLineEdit> 编辑框_名字;  // its tag carries the "UP" signal
    QPointer<QComboBox> 组合框_房屋;  // houses without priority
    QPointer<QListWidget> 列表框_房屋; // houses with priority, in their order
};
void set_house_view(const HouseView &view);
const HouseView &house_view();

// The signal an upgrade leaves on the tag of 编辑框_名字.
inline constexpr std::string_view kUpgradeSignal = "UP";
bool upgrade_signalled();
void clear_upgrade_signal();

// Whether an item of the player's list is a house: ("iu" above 0 and x above 0) or y above 0.
bool is_house(const Session::PlayerItem &item);

// Rebuilds g_houses from g_player's items, upgrading due houses when 选择框5 is ticked. Houses whose
// item has no usable id (Session::has_item_id) are left out. The old list stays in place until the
// new one replaces it.
void RebuildHouseList();

// The record of the item at a 1-based position of g_player's items, from its definition; may upgrade
// the house first. Id, hc and ht are left to the caller. An item whose definition is unknown gives a
// zero record.
HouseInfo MakeHouseInfo(int itemPosition);

// Upgrades one house on the game server (ItemUpgrade, then IndustriesUpdate to put the new item where
// the old one stood); on success logs it, lowers the cash shown by cost and signals "UP".
void UpgradeHouse(std::string_view ct, std::string_view pt, const Session::PlayerItem &item,
                  const Session::IndustryNodeDef &next, Session::ItemPos pos, std::string_view name,
                  std::string_view level, std::string_view cost);

// The answer to the "UP" signal: while it is set, reloads the player data, clears it and rebuilds the
// house list.
void RebuildHouseListWhileUpgrading();

// The text of a house's item in the two priority controls: name + "Lv" + level.
std::string house_item_text(const HouseInfo &house);

// The id of the house at a 1-based position of g_houses as decimal text; "" when there is none.
std::string house_id_text(int position);

// Rebuilds g_house_priority: the list box's item values top to bottom, then the combo box's; the
// natural order 1..n when the two do not hold one item per house.
void RebuildHousePriority();

// The buttons of the priority group: 按钮4 加入列表, 按钮5 删除选中, 按钮6 清空列表.
void OnAddPriorityHouseClick();
void OnRemovePriorityHouseClick();
void OnClearPriorityHousesClick();

// What each refresh of the main lists does with the priority controls: the first time (the combo
// box's tag empty) fills them from g_houses and the saved order 房屋优先级 and marks the combo box;
// every time rebuilds g_house_priority and selects the combo box's first item.
void FillHousePriorityControls();

// Registers the main window's house controls and the settings page's id lookup, and connects the
// three priority buttons. Called once for each main window as it is built.
void install_house_handlers(Session::MainWindow &window);

} // namespace Automation
