#pragma once
// The atlas page ("图谱查询") only looks things up; nothing on it changes the game. Finding the
// buildings of a kind walks every industry definition, so it runs on a worker, over a copy of the
// definitions so that a reload meanwhile cannot pull them away, and a click while it runs is dropped
// rather than queued.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "session/gamedefs.h"

namespace Session {
class MainWindow;
}

namespace Automation {

inline constexpr int kAtlasPage = 8; // "图谱查询" of 选择夹1
inline constexpr std::string_view kCargoDefsPath = "/vos/cargo_defs.json?version=12.109";
// The cargo ids every house produces besides its own.
inline constexpr std::string_view kHouseFixedCargoIds = ",86,89,91,88,85,87,38,44,81,80,83,";
// The kinds list's item data (the cargo id) sits on the row's first cell under this role.
inline constexpr int kCargoIdRole = 0x0100; // Qt::UserRole

// The controls this module reads and writes; any may be null.
struct AtlasView
{
    QPointer<QTabWidget> 选择夹1;
    QPointer<QTableWidget> 超级列表框_图谱查询_乘客列表; // the kinds; its tag " " while a fill runs
    QPointer<QTableWidget> 超级列表框_建筑物;
    QPointer<QLabel> 标签_Lodaing;
    QPointer<QPushButton> 按钮_刷新图谱查询;
    QPointer<QPushButton> 按钮16; // on "乘客图谱": leads here
};
void set_atlas_view(const AtlasView &view);
const AtlasView &atlas_view();
// Gives both lists their columns.
void prepare_atlas_lists(const AtlasView &view);

struct CargoDef
{
    int id = 0; // "id" read as a number and truncated; 0 when absent or not a number
    std::string display_name; // unquoted text; "null" when absent
    std::string xp;
};

// The members of "cargo_defs" in the file's order; none when the text does not parse or lacks them.
std::vector<CargoDef> read_cargo_defs(std::string_view file);
// The same, but nothing when the text is no whole JSON with a "cargo_defs" object (a failed download).
std::optional<std::vector<CargoDef>> parse_cargo_defs(std::string_view file);

// Whether the definition produces that cargo: every house produces the fixed ids; otherwise one of its
// slots must name the id (compared as numbers, within 1e-7).
bool industry_produces(const Session::IndustryNodeDef &def, int cargoId);

// The names of the definitions that produce the cargo, in the list's order.
std::vector<std::string> buildings_for_cargo(const std::vector<Session::IndustryNodeDef> &defs, int cargoId);

// Refills the kinds list from the game server's file; a download that brings no whole file keeps the
// kinds shown. GUI thread; events are handled while it waits.
void RefreshCargoAtlas(QTableWidget *list);

void OnRefreshAtlasClick(); // 按钮_刷新图谱查询
void OnAtlasTabClick();     // 按钮16
// A click on the kinds list: fills the building list for the selected kind on a worker thread and
// waits for it. Ignored while a fill runs or when nothing is selected.
void OnAtlasCargoSelected();

// The worker's routine and its work: row is the 0-based row of the kinds list. Widgets and the
// definitions are reached on the GUI thread only. Result: the number of industry definitions.
int FillBuildingsForCargoEntry(int row);
int FillBuildingsForCargo(int row);

// Registers the page's controls and connects them. Once per main window.
void install_atlas_handlers(Session::MainWindow &window);

} // namespace Automation
