#pragma once
// The treasure mine page ("挖宝系统"), dug by hand only. Each click digs one cell of the 5 x 5 floor,
// chosen next to the last near-by hint so that pickaxes are not spent at random, and a found box offers
// its rewards on three buttons. GUI thread; each request waits on a worker while events are handled.

#include <array>
#include <string>
#include <string_view>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace Session {
class MainWindow;
}

namespace Automation {

inline constexpr int kMineSize = 5;
inline constexpr int kMinePage = 12; // "挖宝系统" of 选择夹1

// The controls this module reads and writes; any may be null.
struct TreasureView
{
    QPointer<QTabWidget> 选择夹1;
    QPointer<QPushButton> 按钮39;      // opens the page
    QPointer<QPushButton> 按钮40_挖宝; // refresh
    QPointer<QPushButton> 按钮41;      // free pickaxe
    QPointer<QPushButton> 按钮42;      // dig
    std::array<QPointer<QPushButton>, 3> rewards; // 按钮43, 按钮44, 按钮45
    QPointer<QLabel> 标签45; // pickaxes
    QPointer<QLabel> 标签46; // floor
};
void set_treasure_view(const TreasureView &view);
const TreasureView &treasure_view();

// The search state: x and y of the current cell (the anchor; both empty when there is none), then two
// scratch texts. Cells are 1-based.
extern std::array<std::string, 4> g_dig_state;
// The cells tried on this floor, "x,y|" each, so that none is dug twice.
extern std::string g_dug_cells;

struct MineCell
{
    int x = 0;
    int y = 0;
    friend bool operator==(MineCell, MineCell) = default;
};

bool cell_dug(MineCell cell);
// The next cell to dig: a free neighbour of the anchor, else a random free cell; recorded as dug and
// as the anchor. A floor whose 25 cells are all recorded starts its record again.
MineCell ChooseDigCell();

inline constexpr std::string_view kMineConfigOperation = "digUpTreasureConfig";
inline constexpr std::string_view kMineShovelOperation = "digUpTreasureGetShovel";
inline constexpr std::string_view kMineDigOperation = "digUpTreasureDig";
inline constexpr std::string_view kMineTakeOutOperation = "digUpTreasureTakeOut";
inline constexpr std::string_view kMineNextMapOperation = "digUpTreasureNextMap";

std::string mine_body();                            // config, shovel and next floor
std::string mine_dig_body(MineCell cell);           // x and y sent 0-based
std::string mine_take_out_body(std::string_view index);

void LoadTreasureConfig(); // also the click of 按钮40_挖宝
void OnMiningTabClick();   // 按钮39
void OnGetShovelClick();   // 按钮41
void OnDigClick();         // 按钮42; a click while a dig is under way is ignored
void ClaimMiningReward(QPushButton *button);
void OnMiningReward1Click();
void OnMiningReward2Click();
void OnMiningReward3Click();

// Registers the mine page's controls and connects its buttons. Once per main window.
void install_treasure_handlers(Session::MainWindow &window);

} // namespace Automation
