/*
 * Fills a list of cargo kinds from a downloaded JSON file and, when a kind is clicked, lists the
 * industry definitions that produce it. The cargo id travels as item data on the first cell of a
 * kinds row: the refill writes it, and the worker reads it back by row number. Click handlers and
 * worker share g_view and the tag on the kinds list, which marks a running fill.
 * install_atlas_handlers has to come first, because the click handlers find their controls through
 * g_view.
 */
#include "automation/atlas.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStringList>
#include <QTableWidgetItem>

#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/guicall.h"
#include "session/mainwindow.h"

namespace Automation {

namespace {

using Common::ButtonBusy;
using Common::qstr;
using Common::set_enabled;

// Replaced as a whole by set_atlas_view. Its pointers turn null when a widget is destroyed, so
// they are tested before use, and the worker reads them only inside call_on_gui_thread.
AtlasView g_view;

constexpr std::string_view kBusyTag = " ";

// Truncated towards zero; ids out of the int range (or not numbers) give 0 rather than an undefined cast.
int truncated_id(double value)
{
    // The bounds lie one beyond the int range because the cast drops the fraction: 2147483647.9
    // still gives 2147483647, while 2147483648.0 gives 0.
    if (!std::isfinite(value) || value >= double(std::numeric_limits<int>::max()) + 1.0
        || value <= double(std::numeric_limits<int>::min()) - 1.0)
        return 0;
    return int(value);
}

void set_cell(QTableWidget &list, int row, int column, std::string_view text)
{
    // The table takes ownership of the new item and deletes the one it replaces.
    list.setItem(row, column, new QTableWidgetItem(qstr(text)));
}

int append_row(QTableWidget &list)
{
    const int row = list.rowCount();
    list.insertRow(row);
    return row;
}

void set_columns(QTableWidget *list, const QStringList &titles)
{
    if (!list)
        return;
    // The column count comes first, since labels are applied only to columns that exist.
    list->setColumnCount(int(titles.size()));
    list->setHorizontalHeaderLabels(titles);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
}

} // namespace

void set_atlas_view(const AtlasView &view)
{
    g_view = view;
}

const AtlasView &atlas_view()
{
    return g_view;
}

void prepare_atlas_lists(const AtlasView &view)
{
    set_columns(view.超级列表框_图谱查询_乘客列表, {QStringLiteral("序号"), QStringLiteral("乘客名称"), QStringLiteral("EXP")});
    set_columns(view.超级列表框_建筑物, {QStringLiteral("序号"), QStringLiteral("建筑物")});
}

std::optional<std::vector<CargoDef>> parse_cargo_defs(std::string_view file)
{
    using namespace Common;
    const std::optional<JsonValue> defs = Session::definition_file_list(file, "cargo_defs", JsonType::Object);
    if (!defs)
        return std::nullopt;
    std::vector<CargoDef> out;
    const std::vector<std::string> names = json_get_member_names(*defs);
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const JsonValue def = json_get_member(*defs, names[i]);
        CargoDef cargo;
        cargo.id = truncated_id(to_double(json_text_unquoted(json_get_member(def, "id"))));
        cargo.display_name = json_text_unquoted(json_get_member(def, "display_name"));
        cargo.xp = json_text_unquoted(json_get_member(def, "xp"));
        out.push_back(std::move(cargo));
        // A 1 ms pause after every hundredth entry: 250 entries pause twice, after 100 and after
        // 200.
        if ((i + 1) % 100 == 0)
            sleep_ms(1);
    }
    return out;
}

std::vector<CargoDef> read_cargo_defs(std::string_view file)
{
    // A failed parse and an empty "cargo_defs" look the same here; RefreshCargoAtlas needs the
    // difference and calls parse_cargo_defs itself.
    return parse_cargo_defs(file).value_or(std::vector<CargoDef>());
}

bool industry_produces(const Session::IndustryNodeDef &def, int cargoId)
{
    // The commas on both sides make whole ids match: 8 is searched as ",8," and does not hit
    // ",86,". This test ignores def, so for cargo 86 buildings_for_cargo returns every definition.
    if (Common::text_find(kHouseFixedCargoIds, "," + Common::to_text(cargoId) + ",") > 0)
        return true;
    for (const Session::CargoSlot &slot : def.cargo_ids) {
        if (std::fabs(Common::to_double(slot.cargo_def_id) - double(cargoId)) <= 0.0000001)
            return true;
    }
    return false;
}

std::vector<std::string> buildings_for_cargo(const std::vector<Session::IndustryNodeDef> &defs, int cargoId)
{
    std::vector<std::string> out;
    for (const Session::IndustryNodeDef &def : defs) {
        // A definition is added once however many of its slots match, but two definitions with the
        // same name give two entries.
        if (industry_produces(def, cargoId))
            out.push_back(def.name);
    }
    return out;
}

void RefreshCargoAtlas(QTableWidget *list)
{
    const QPointer<QTableWidget> guard(list);
    if (!guard)
        return;
    // The kinds shown stay until a whole file replaces them: a download that fails keeps them.
    const std::optional<std::vector<CargoDef>> fresh = parse_cargo_defs(Session::GetGame(kCargoDefsPath));
    // The list may have gone, or been refilled by another click, while the file downloaded.
    if (!guard || !fresh)
        return;
    const std::vector<CargoDef> &defs = *fresh;
    // Removing the rows also deletes their items and the ids stored on them. A whole file without
    // any kinds gets this far too and leaves the list empty.
    guard->setRowCount(0);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const int row = append_row(*guard);
        auto *number = new QTableWidgetItem(qstr(Common::to_text(int(i + 1))));
        number->setData(kCargoIdRole, defs[i].id);
        guard->setItem(row, 0, number);
        set_cell(*guard, row, 1, defs[i].display_name);
        set_cell(*guard, row, 2, defs[i].xp);
    }
}

void OnRefreshAtlasClick()
{
    // Lives until the handler returns, so it spans the download, during which further events are
    // handled.
    const ButtonBusy busy(g_view.按钮_刷新图谱查询);
    RefreshCargoAtlas(g_view.超级列表框_图谱查询_乘客列表);
}

void OnAtlasTabClick()
{
    // Downloads only while the list is empty, so later visits reuse the kinds shown and a failed
    // download is tried again on the next click. The page is switched after the download has
    // returned.
    QTableWidget *kinds = g_view.超级列表框_图谱查询_乘客列表;
    if (kinds && kinds->rowCount() == 0)
        OnRefreshAtlasClick();
    if (g_view.选择夹1)
        g_view.选择夹1->setCurrentIndex(kAtlasPage);
}

void OnAtlasCargoSelected()
{
    const QPointer<QTableWidget> kinds = g_view.超级列表框_图谱查询_乘客列表;
    if (!kinds)
        return;
    // The current row can outlast the selection, so the selection is asked first; -1 stands for
    // nothing selected.
    const int row = kinds->selectionModel() && kinds->selectionModel()->hasSelection() ? kinds->currentRow() : -1;
    if (Common::tag_text(kinds) == kBusyTag || row < 0)
        return;
    // Set here as well as by the worker: a second click arriving before the worker's first step
    // must already find the list busy.
    Common::set_tag_text(kinds, kBusyTag);
    if (g_view.标签_Lodaing)
        g_view.标签_Lodaing->show();
    int handle = 0;
    // The worker needs the GUI thread for its reads and its output, so the wait has to keep
    // serving those calls; a plain blocking join here would leave both threads waiting for each
    // other.
    if (Common::StartThread(FillBuildingsForCargoEntry, row, handle))
        Common::WaitForThread(handle);
    if (g_view.标签_Lodaing)
        g_view.标签_Lodaing->hide();
    // Reached even when the thread did not start; a tag left busy would make every later click be
    // dropped.
    if (kinds)
        Common::set_tag_text(kinds, "");
}

int FillBuildingsForCargoEntry(int row)
{
    return FillBuildingsForCargo(row);
}

int FillBuildingsForCargo(int row)
{
    // The worker reads a copy of the definitions taken on the GUI thread, so a reload of the
    // definitions meanwhile cannot pull them from under it.
    auto defs = std::make_shared<std::vector<Session::IndustryNodeDef>>();
    // Shared pointers captured by value keep these results alive for as long as the closure
    // exists, even beyond this function.
    auto cargoId = std::make_shared<int>(0);
    auto found = std::make_shared<bool>(false);
    const bool ready = Session::call_on_gui_thread([defs, cargoId, found, row] {
        QTableWidget *kinds = g_view.超级列表框_图谱查询_乘客列表;
        if (kinds)
            Common::set_tag_text(kinds, kBusyTag);
        // Cleared before the search, so a kind without producers, or a row that no longer exists,
        // shows an empty list.
        if (g_view.超级列表框_建筑物)
            g_view.超级列表框_建筑物->setRowCount(0);
        *defs = Session::g_industry_defs.nodes;
        // The row number was taken before the worker started, so it is checked against the list as
        // it is now.
        if (kinds && row >= 0 && row < kinds->rowCount() && kinds->item(row, 0)) {
            *cargoId = kinds->item(row, 0)->data(kCargoIdRole).toInt();
            *found = true;
        }
    });
    if (!ready)
        return 0;
    const int count = int(defs->size());
    // A row that vanished (the list refilled meanwhile) lists nothing.
    if (!*found)
        return count;
    auto names = std::make_shared<std::vector<std::string>>(buildings_for_cargo(*defs, *cargoId));
    Session::call_on_gui_thread([names] {
        QTableWidget *buildings = g_view.超级列表框_建筑物;
        if (!buildings)
            return;
        for (const std::string &name : *names) {
            // The new row's index is the old row count, so the first building lands in row 0 and
            // is numbered 1.
            const int row = append_row(*buildings);
            set_cell(*buildings, row, 0, Common::to_text(row + 1));
            set_cell(*buildings, row, 1, name);
        }
    });
    return count;
}

void install_atlas_handlers(Session::MainWindow &window)
{
    AtlasView view;
    KOVREL_FIND_CHILD(window, view, 选择夹1);
    KOVREL_FIND_CHILD(window, view, 超级列表框_图谱查询_乘客列表);
    KOVREL_FIND_CHILD(window, view, 超级列表框_建筑物);
    KOVREL_FIND_CHILD(window, view, 标签_Lodaing);
    KOVREL_FIND_CHILD(window, view, 按钮_刷新图谱查询);
    KOVREL_FIND_CHILD(window, view, 按钮16);
    // Stored before the connections below, so that the first click already finds its controls.
    set_atlas_view(view);
    prepare_atlas_lists(view);

    using Common::session_handler;
    // Connects only the controls that were found. A second call for the same window would connect
    // them again, and each click would then run its handler twice.
    if (view.按钮_刷新图谱查询)
        QObject::connect(
            view.按钮_刷新图谱查询, &QPushButton::clicked, view.按钮_刷新图谱查询, session_handler(OnRefreshAtlasClick));
    if (view.按钮16)
        QObject::connect(view.按钮16, &QPushButton::clicked, view.按钮16, session_handler(OnAtlasTabClick));
    // The clicked cell's row and column are not passed on; OnAtlasCargoSelected reads the selected
    // row from the list itself.
    if (view.超级列表框_图谱查询_乘客列表)
        QObject::connect(view.超级列表框_图谱查询_乘客列表, &QTableWidget::cellClicked, view.超级列表框_图谱查询_乘客列表,
            session_handler(OnAtlasCargoSelected));
}

} // namespace Automation
