/*
 * Turns the player's items and the industry definitions into the list of houses, and keeps the
 * priority order in step with a list box and a combo box. RebuildHouseList matches items to
 * definitions and, where the settings allow, sends upgrade requests on the way; each success
 * lowers the cash shown and leaves a signal on a text box's tag. RebuildHouseListWhileUpgrading
 * answers that signal with fresh player data and another rebuild, since records built beside an
 * upgrade still show the old level. The priority code addresses houses by 1-based position, so the
 * house list has to be built before it runs.
 */
#include "automation/houses.h"

#include <utility>

#include <QPushButton>

#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/settings.h"

namespace Automation {

HouseList g_houses;
std::vector<int> g_house_priority;

namespace {

using Common::child;
using Common::qstr;

// A QPointer turns null when its widget is destroyed, so a view kept past its window holds no
// dangling pointers.
HouseView g_view; // GUI thread only

std::string cashText()
{
    return g_view.编辑框_金钱 ? g_view.编辑框_金钱->text().toStdString() : std::string();
}

bool autoUpgradeOn()
{
    return g_view.选择框5 && g_view.选择框5->isChecked();
}

// The record of one item against a definition list; may upgrade the house first.
HouseInfo makeHouseInfo(const Session::PlayerItem &item, const std::vector<Session::IndustryNodeDef> &defs)
{
    HouseInfo info;
    const int pid = Common::to_int(item.pid);
    std::size_t j = 0;
    // Ids are compared as numbers and the first match wins.
    while (j < defs.size() && Common::to_int(defs[j].id) != pid)
        ++j;
    // def_index stays 0 here, a value no matched house gets, as theirs starts at 1.
    if (j == defs.size())
        return info;
    const Session::IndustryNodeDef &match = defs[j];

    // A definition does not name the level above it. The definitions list a building's levels in
    // order, so the record after the match is what an upgrade turns the house into; the last has none.
    const std::int32_t due = match.harvest_point_to_next_level;
    // With 50 due, an hc of 49 waits and 50 passes; a due value of 0 or less rules the upgrade
    // out. The last definition is excluded because j + 1 would run past the end.
    if (autoUpgradeOn() && due > 0 && item.hc >= due && j + 1 < defs.size()) {
        const Session::IndustryNodeDef &next = defs[j + 1];
        // The cash is read from the box afresh for each house, as UpgradeHouse lowers it there:
        // with 1000 shown and two upgrades of 600, the first leaves 400 and the second is passed
        // over.
        if (Common::to_int(cashText()) >= Common::to_int(next.soft_cost))
            UpgradeHouse("2", item.pt, item, next, item.pos, match.name, match.level, next.soft_cost);
    }

    // These fields come from the old definition even when an upgrade has just gone through; the
    // signal it left leads to the reload that brings the new level.
    info.level = Common::to_int(match.level);
    info.capacity = Common::to_int(match.capacity);
    // The factor 60 gives seconds: a definition's 3 becomes 180.
    info.production_rate = static_cast<float>(Common::to_int(match.production_rate) * 60.0);
    info.def_index = static_cast<std::int32_t>(j + 1);
    info.name = match.name;
    info.cargo_ids.reserve(match.cargo_ids.size() + kCollectionCargoIds.size());
    for (const Session::CargoSlot &slot : match.cargo_ids)
        info.cargo_ids.push_back(Common::to_int(slot.cargo_def_id));
    info.cargo_ids.insert(info.cargo_ids.end(), kCollectionCargoIds.begin(), kCollectionCargoIds.end());
    return info;
}

int itemValue(const QVariant &data)
{
    return data.toInt();
}

} // namespace

void set_house_view(const HouseView &view)
{
    g_view = view;
}

const HouseView &house_view()
{
    return g_view;
}

bool upgrade_signalled()
{
    return g_view.编辑框_名字 && Common::tag_text(g_view.编辑框_名字) == kUpgradeSignal;
}

void clear_upgrade_signal()
{
    Common::set_tag_text(g_view.编辑框_名字, "");
}

bool is_house(const Session::PlayerItem &item)
{
    // A positive y is enough by itself, while x counts only together with iu: iu 0 at (5, 0) is no
    // house, iu 0 at (0, 3) is one.
    return (Common::to_int(item.iu) > 0 && item.pos.x > 0) || item.pos.y > 0;
}

HouseInfo MakeHouseInfo(int itemPosition)
{
    const auto &items = Session::g_player.items;
    // A position outside 1..size gives the same zero record as an unknown definition.
    if (itemPosition < 1 || itemPosition > int(items.size()))
        return {};
    // Copies: the upgrade requests let other handlers replace the player data and the definitions.
    const Session::PlayerItem item = items[static_cast<std::size_t>(itemPosition - 1)];
    const std::vector<Session::IndustryNodeDef> defs = Session::g_industry_defs.nodes;
    return makeHouseInfo(item, defs);
}

void RebuildHouseList()
{
    // The old list stays in place until the new one is whole, so handlers that run during the upgrade
    // requests still find one. Items and definitions are copied as in MakeHouseInfo.
    const std::vector<Session::PlayerItem> items = Session::g_player.items;
    const std::vector<Session::IndustryNodeDef> defs = Session::g_industry_defs.nodes;
    HouseList houses;
    for (const Session::PlayerItem &item : items) {
        // Its harvests would be reported under another id (0 for most), which the server refuses.
        if (!is_house(item) || !Session::has_item_id(item))
            continue;
        auto house = std::make_shared<HouseInfo>(makeHouseInfo(item, defs));
        house->hc = item.hc;
        house->ht = Common::to_int(item.ht);
        house->id = Common::to_int(item.id);
        houses.push_back(std::move(house));
    }
    g_houses = std::move(houses);
}

void UpgradeHouse(std::string_view ct, std::string_view pt, const Session::PlayerItem &item,
                  const Session::IndustryNodeDef &next, Session::ItemPos pos, std::string_view name,
                  std::string_view level, std::string_view cost)
{
    // Copied because handlers that run during the first request may replace g_player; both
    // requests must carry the same tok.
    const std::string tok = Session::g_player.tok;
    const std::string upgradeBody = Session::JsonBody()
                                        .bare("ct", ct)
                                        .bare("pt", pt)
                                        .openkey()
                                        .bare("item_id", item.id)
                                        .bare("pid", next.id)
                                        .fbtok()
                                        .text("tok", tok)
                                        .openid()
                                        .str();
    const std::string upgradeReply = Session::PostGame("ItemUpgrade", upgradeBody);
    // The upgraded house comes back under a new item id, which the second request needs to place
    // it. Without one, the cash, log and signal stay as they were.
    const std::string newId = Common::json_string_after(upgradeReply, "\"item_id\":\"");
    if (newId.empty())
        return;

    const std::string place = Common::to_text(pos.x) + "," + Common::to_text(pos.y);
    const std::string updateBody =
        Session::JsonBody()
            .object("ins", Session::JsonBody().object(newId, Session::JsonBody().text("str", place)))
            .fbtok()
            .openkey()
            .text("tok", tok)
            .openid()
            .str();
    const std::string updateReply = Session::PostGame("IndustriesUpdate", updateBody);
    // Log, cash and signal wait for this second answer; when the marker is not found, none of them
    // changes.
    if (Common::text_find(updateReply, "\"res\":0,") <= 0)
        return;

    Common::AppendLog("升级 [" + std::string(name) + "] Lv" + std::string(level) + "→ Lv"
        + Common::to_text(std::int64_t(Common::to_int(level)) + 1) + "金币-" + std::string(cost));
    if (g_view.编辑框_金钱) {
        // Subtracted in 64 bits so that extreme values cannot overflow; 5000 shown and a cost of
        // 1200 leave 3800, which the next house's test then reads.
        const std::int64_t left = std::int64_t(Common::to_int(cashText())) - Common::to_int(cost);
        g_view.编辑框_金钱->setText(qstr(Common::to_text(left)));
    }
    Common::set_tag_text(g_view.编辑框_名字, kUpgradeSignal);
}

void RebuildHouseListWhileUpgrading()
{
    // The signal is cleared before the rebuild because the rebuild may upgrade again and set it
    // anew; clearing afterwards would lose that. The loop ends after a pass without a successful
    // upgrade, or when the work session ends.
    while (upgrade_signalled() && !Common::work_session_ended()) {
        Session::RefreshPlayerData();
        clear_upgrade_signal();
        RebuildHouseList();
    }
}

std::string house_item_text(const HouseInfo &house)
{
    return house.name + "Lv" + Common::to_text(house.level);
}

std::string house_id_text(int position)
{
    if (position < 1 || position > int(g_houses.size()))
        return {};
    return Common::to_text(g_houses[static_cast<std::size_t>(position - 1)]->id);
}

void RebuildHousePriority()
{
    g_house_priority.clear();
    if (QListWidget *list = g_view.列表框_房屋) {
        for (int i = 0; i < list->count(); ++i)
            g_house_priority.push_back(itemValue(list->item(i)->data(Qt::UserRole)));
    }
    if (QComboBox *combo = g_view.组合框_房屋) {
        for (int i = 0; i < combo->count(); ++i)
            g_house_priority.push_back(itemValue(combo->itemData(i)));
    }
    // Only the counts are compared: three houses but two items give 1, 2, 3. Missing controls
    // count as empty and end here too.
    if (g_house_priority.size() != g_houses.size()) {
        g_house_priority.resize(g_houses.size());
        for (std::size_t i = 0; i < g_house_priority.size(); ++i)
            g_house_priority[i] = static_cast<int>(i + 1);
    }
}

void OnAddPriorityHouseClick()
{
    QComboBox *combo = g_view.组合框_房屋;
    QListWidget *list = g_view.列表框_房屋;
    if (!combo || !list)
        return;
    const int index = combo->currentIndex();
    if (index < 0)
        return;
    // The house's position travels with the text as user data, since RebuildHousePriority reads
    // the order from that value.
    auto *item = new QListWidgetItem(combo->itemText(index));
    item->setData(Qt::UserRole, combo->itemData(index));
    list->addItem(item);
    combo->removeItem(index);
    RebuildHousePriority();
    combo->setCurrentIndex(0);
}

void OnRemovePriorityHouseClick()
{
    QComboBox *combo = g_view.组合框_房屋;
    QListWidget *list = g_view.列表框_房屋;
    if (!combo || !list)
        return;
    const int row = list->currentRow();
    if (row < 0)
        return;
    const QListWidgetItem *item = list->item(row);
    combo->addItem(item->text(), item->data(Qt::UserRole));
    // takeItem hands the item over to the caller, so it is deleted here, after its text and value
    // have been copied to the combo box.
    delete list->takeItem(row);
    RebuildHousePriority();
}

void OnClearPriorityHousesClick()
{
    QComboBox *combo = g_view.组合框_房屋;
    QListWidget *list = g_view.列表框_房屋;
    if (!combo || !list)
        return;
    for (int i = 0; i < list->count(); ++i)
        combo->addItem(list->item(i)->text(), list->item(i)->data(Qt::UserRole));
    // Deletes the items, so it has to follow the loop that copies them.
    list->clear();
    RebuildHousePriority();
}

void FillHousePriorityControls()
{
    QComboBox *combo = g_view.组合框_房屋;
    QListWidget *list = g_view.列表框_房屋;
    // An empty tag means not filled yet; later calls skip this block and so keep the order the
    // user has arranged since.
    if (combo && list && Common::tag_text(combo).empty()) {
        combo->clear();
        for (std::size_t i = 0; i < g_houses.size(); ++i)
            combo->addItem(qstr(house_item_text(*g_houses[i])), static_cast<int>(i + 1));
        const std::string saved = Session::account_setting("房屋优先级", "");
        // The saved order holds house ids, while the controls hold positions. With ids 11, 22, 33
        // and "33☆11" saved, the list box gets positions 3 and 1, the combo box keeps 2, and the
        // priority becomes 3, 1, 2. An id that matches no remaining house is skipped.
        for (const std::string &piece : Common::text_split(saved, "☆")) {
            if (piece.empty())
                continue;
            for (int i = 0; i < combo->count(); ++i) {
                const int position = itemValue(combo->itemData(i));
                if (house_id_text(position) != piece)
                    continue;
                auto *item = new QListWidgetItem(qstr(house_item_text(*g_houses[std::size_t(position - 1)])));
                item->setData(Qt::UserRole, position);
                list->addItem(item);
                combo->removeItem(i);
                // Removing the entry shifts those after it, so the scan stops here and the next id
                // starts again from the top.
                break;
            }
        }
        Common::set_tag_text(combo, " ");
    }
    g_house_priority.clear();
    RebuildHousePriority();
    if (combo)
        combo->setCurrentIndex(0);
}

void install_house_handlers(Session::MainWindow &window)
{
    HouseView view;
    KOVREL_FIND_CHILD(window, view, 选择框5);
    KOVREL_FIND_CHILD(window, view, 编辑框_金钱);
    KOVREL_FIND_CHILD(window, view, 编辑框_名字);
    KOVREL_FIND_CHILD(window, view, 组合框_房屋);
    KOVREL_FIND_CHILD(window, view, 列表框_房屋);
    set_house_view(view);
    // Lets the settings code turn a position into a house id without depending on this module.
    Session::set_house_id_lookup(house_id_text);

    const std::pair<const char *, void (*)()> buttons[] = {
        {"按钮4", OnAddPriorityHouseClick},
        {"按钮5", OnRemovePriorityHouseClick},
        {"按钮6", OnClearPriorityHousesClick},
    };
    for (const auto &[name, handler] : buttons) {
        // The window as context object ends the connection when it is destroyed; a button that is
        // not found is skipped.
        if (QPushButton *button = child<QPushButton>(window, name))
            QObject::connect(button, &QPushButton::clicked, &window, Common::session_handler(handler));
    }
}

} // namespace Automation
