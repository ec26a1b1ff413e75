/*
 * Lets the player dig the mine floor cell by cell and claim what a box holds. A click goes through
 * OnDigClick and dig to ChooseDigCell, which updates the anchor and the record of dug cells before
 * the request is sent; show_box or show_small_find then adjusts that shared state for the next
 * dig. A box leaves an index as the tag of each reward button it fills, and ClaimMiningReward
 * sends that tag back and asks for the next floor. LoadTreasureConfig brings the pickaxe count,
 * floor and buttons in line with the server. The handlers work on g_view, so
 * install_treasure_handlers registers the controls before connecting them.
 */
#include "automation/treasure.h"

#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

std::array<std::string, 4> g_dig_state;
// Emptied here when a box is found, and when a random cell is wanted but all 25 are recorded.
std::string g_dug_cells;

namespace {

using Common::ButtonBusy;
using Common::child;
using Common::qstr;
using Common::set_enabled;

TreasureView g_view;
bool g_digging = false;

// Looked for verbatim in the raw reply, so it has to keep this exact wording, grammar included.
constexpr std::string_view kNoSilver = "You have no enough silver";

void set_rewards_enabled(bool enabled)
{
    for (const auto &button : g_view.rewards)
        set_enabled(button, enabled);
}

std::string cell_key(MineCell cell)
{
    return Common::to_text(cell.x) + "," + Common::to_text(cell.y);
}

// Neighbours of a cell on the edge can have a coordinate of 0 or 6; this turns them away.
bool inside(MineCell cell)
{
    return cell.x >= 1 && cell.x <= kMineSize && cell.y >= 1 && cell.y <= kMineSize;
}

bool floor_full()
{
    for (int x = 1; x <= kMineSize; ++x) {
        for (int y = 1; y <= kMineSize; ++y) {
            if (!cell_dug({x, y}))
                return false;
        }
    }
    return true;
}

// Makes the cell the anchor and records it in one step. This happens before the request, so a dig
// that fails still counts its cell as tried.
void take(MineCell cell)
{
    g_dig_state[0] = Common::to_text(cell.x);
    g_dig_state[1] = Common::to_text(cell.y);
    g_dug_cells += cell_key(cell) + "|";
}

MineCell random_free_cell()
{
    // Every cell tried without a box means the record no longer matches the server's floor (a run
    // before this one dug there); starting the record again keeps the draws from looping for ever.
    if (floor_full())
        g_dug_cells.clear();
    MineCell cell;
    // Draws again until a free cell turns up; this ends because the check above guarantees at
    // least one.
    do {
        cell.x = Common::random_int(1, kMineSize);
        cell.y = Common::random_int(1, kMineSize);
    } while (cell_dug(cell));
    return cell;
}

// What a box entry offers, as the reward button shows it; empty when the entry names nothing known.
std::string describe_box_entry(const Common::JsonValue &entry, const std::string &caption)
{
    using namespace Common;
    const std::string text = json_to_text(entry);
    // The caption passed in stays when none of the three keys is found. The checks below are not
    // exclusive: cash overrides exp, and exp overrides its.
    std::string out = caption;
    if (text_contains(text, "its")) {
        const JsonValue first = json_array_get_item(json_get_member(entry, "its"), 0);
        const std::string pt = json_text_unquoted(json_get_member(first, "pt"));
        const int pid = to_int(json_text_unquoted(json_get_member(first, "pid")));
        // The pid is looked up among the cars when pt is "1" and among the industries otherwise.
        out = pt == "1" ? Session::CarDefNameById(pid) : Session::IndustryDefNameById(pid);
    }
    if (text_contains(text, "exp"))
        out = "经验+" + json_text_unquoted(json_get_member(entry, "exp"));
    if (text_contains(text, "cash"))
        out = "金币+" + json_text_unquoted(json_get_member(entry, "cash"));
    return out;
}

void show_box(const Common::JsonValue &root)
{
    using namespace Common;
    set_rewards_enabled(true);
    const JsonValue box = json_get_member(root, "box");
    const int length = json_array_length(box);
    // A box may list more rewards than the page has buttons; those past the last button go unshown.
    for (int k = 1; k <= length && k <= int(g_view.rewards.size()); ++k) {
        QPushButton *button = g_view.rewards[std::size_t(k - 1)];
        if (!button)
            continue;
        const std::string caption = describe_box_entry(json_array_get_item(box, k - 1), button->text().toStdString());
        button->setText(qstr(caption));
        // The tag is the 0-based index the claim sends: with five entries and three buttons, the
        // tags are 0, 1 and 2.
        set_tag_text(button, to_text(k - 1));
    }
    // A box ends the search on this floor, so the next dig starts with no anchor and an empty
    // record.
    g_dig_state = {};
    g_dug_cells.clear();
}

void show_small_find(const Common::JsonValue &root)
{
    using namespace Common;
    const int near = to_int(json_to_text(json_get_member(root, "isNearBy")));
    // Zero drops the anchor, so the next dig is random. Any other value keeps it, and the next dig
    // tries the cells around the one just dug.
    if (near == 0) {
        g_dig_state[0].clear();
        g_dig_state[1].clear();
        set_rewards_enabled(false);
    } else {
        AppendLog("挖矿获得:宝物在附近自动调整位置!");
    }
    const std::string cash = json_text_unquoted(json_get_member(root, "cash"));
    const std::string exp = json_text_unquoted(json_get_member(root, "exp"));
    // Cash is looked at first, so a find with both cash and exp logs the cash alone.
    if (to_int(cash) != 0) {
        AppendLog("挖矿获得:金币+" + cash);
        set_rewards_enabled(false);
    } else if (to_int(exp) != 0) {
        AppendLog("挖矿获得:经验+" + exp);
        set_rewards_enabled(false);
    } else {
        AppendLog("挖矿获得:什么都没获得!");
    }
}

void dig()
{
    using namespace Common;
    const MineCell cell = ChooseDigCell();
    const std::string reply = Session::PostGameClientText(kMineDigOperation, mine_dig_body(cell));
    JsonValue root = json_init();
    // A reply cut short is a failed dig.
    if (json_parse(root, reply) && text_contains(reply, "\"res\":0,")) {
        if (text_contains(reply, "\"box"))
            show_box(root);
        else
            show_small_find(root);
    }
    // Checked apart from success, because this text can come in a reply that is not a successful
    // dig.
    if (text_contains(reply, kNoSilver)) {
        set_enabled(g_view.按钮42, false);
        LoadTreasureConfig();
        AppendLog("挖矿获得:银铁镐已经用完了!");
    }
}

} // namespace

void set_treasure_view(const TreasureView &view)
{
    g_view = view;
}

const TreasureView &treasure_view()
{
    return g_view;
}

// A plain substring search is exact while coordinates have one digit. With a floor of 10 or more,
// "1,1" would also be found inside "11,1".
bool cell_dug(MineCell cell)
{
    return Common::text_contains(g_dug_cells, cell_key(cell));
}

MineCell ChooseDigCell()
{
    g_dig_state[2].clear();
    g_dig_state[3].clear();
    if (!g_dig_state[0].empty()) {
        const MineCell anchor{Common::to_int(g_dig_state[0]), Common::to_int(g_dig_state[1])};
        // Tried in this order. With the anchor at 1,1 and nothing else dug, 0,1 and 1,0 lie
        // outside, so 1,2 is taken and becomes the new anchor.
        const MineCell neighbours[] = {
            {anchor.x - 1, anchor.y}, {anchor.x, anchor.y - 1}, {anchor.x, anchor.y + 1}, {anchor.x + 1, anchor.y}};
        for (const MineCell next : neighbours) {
            if (inside(next) && !cell_dug(next)) {
                take(next);
                return next;
            }
        }
        // No neighbour is free, so the anchor is of no more use and the choice falls back to a
        // random cell.
        g_dig_state[0].clear();
        g_dig_state[1].clear();
    }
    const MineCell cell = random_free_cell();
    take(cell);
    return cell;
}

std::string mine_body()
{
    return Session::JsonBody().text("tok", Session::g_player.tok).openkey().fbtok().openid().str();
}

std::string mine_dig_body(MineCell cell)
{
    return Session::JsonBody()
            .text("tok", Session::g_player.tok)
            .number("shovel", 0)
            .number("x", cell.x - 1)
            .openid()
            .number("y", cell.y - 1)
            .openkey()
            .fbtok()
            .str();
}

std::string mine_take_out_body(std::string_view index)
{
    return Session::JsonBody().text("tok", Session::g_player.tok).openkey().fbtok().openid().bare("index", index).str();
}

void LoadTreasureConfig()
{
    using namespace Common;
    const ButtonBusy busy(g_view.按钮40_挖宝);
    const std::string reply = Session::PostGameClientText(kMineConfigOperation, mine_body());
    // A failed or incomplete reply leaves the labels and buttons as they were.
    if (text_contains(reply, "\"res\":0,") && Session::reply_is_whole(reply)) {
        set_enabled(g_view.按钮41, text_contains(reply, "\"isGetFreeShovel\":\"0\""));
        if (g_view.标签45)
            g_view.标签45->setText(qstr("银铁镐:" + TextBetween(reply, "argentDigTimes\":\"", "\"")));
        // The quotes around the 0 are part of the match, so a count of "10" does not disable
        // digging.
        set_enabled(g_view.按钮42, !text_contains(reply, "\"argentDigTimes\":\"0\""));
        if (g_view.标签46)
            g_view.标签46->setText(qstr("当前在第" + TextBetween(reply, "mapIndex\":\"", "\"") + "层"));
    }
}

void OnMiningTabClick()
{
    const Common::ButtonBusy busy(g_view.按钮39);
    LoadTreasureConfig();
    Common::do_events();
    if (g_view.选择夹1)
        g_view.选择夹1->setCurrentIndex(kMinePage);
}

void OnGetShovelClick()
{
    const std::string reply = Session::PostGameClientText(kMineShovelOperation, mine_body());
    if (Common::text_contains(reply, "\"res\":0,")) {
        Common::message_box("获取一把银铁镐成功!", Common::MessageBoxKind::OkTopMost);
        set_enabled(g_view.按钮41, false);
        set_enabled(g_view.按钮42, true);
        LoadTreasureConfig();
    } else {
        Common::message_box("获取失败!", Common::MessageBoxKind::OkTopMost);
    }
}

void OnDigClick()
{
    // The search state is shared by every dig; a click that arrives while a request waits would
    // choose its cell from a state the first dig has not finished with.
    if (g_digging)
        return;
    g_digging = true;
    dig();
    g_digging = false;
}

void ClaimMiningReward(QPushButton *button)
{
    using namespace Common;
    // Events run while the requests wait, so the button may be destroyed meanwhile; the guard then
    // reads as null.
    const QPointer<QPushButton> guard(button);
    // Done before the first request, so that no second reward can be clicked while this one waits.
    set_rewards_enabled(false);
    const std::string reply = Session::PostGameClientText(kMineTakeOutOperation, mine_take_out_body(tag_text(button)));
    if (text_contains(reply, "\"res\":0,"))
        AppendLog("挖矿奖励:" + (guard ? guard->text().toStdString() : std::string()));
    else
        AppendLog("挖矿奖励:操作失败!");
    // The next floor is asked for even when taking the reward failed. The closing brace in the
    // match means res has to be the last key of the reply.
    if (text_contains(Session::PostGameClientText(kMineNextMapOperation, mine_body()), "\"res\":0}"))
        AppendLog("挖矿奖励: 进入下一层!");
    // Runs after the log line above, which still needs the reward's caption.
    for (const auto &reward : g_view.rewards) {
        if (reward)
            reward->setText(QStringLiteral("-"));
    }
    LoadTreasureConfig();
}

void OnMiningReward1Click() { ClaimMiningReward(g_view.rewards[0]); }
void OnMiningReward2Click() { ClaimMiningReward(g_view.rewards[1]); }
void OnMiningReward3Click() { ClaimMiningReward(g_view.rewards[2]); }

void install_treasure_handlers(Session::MainWindow &window)
{
    TreasureView view;
    KOVREL_FIND_CHILD(window, view, 选择夹1);
    KOVREL_FIND_CHILD(window, view, 按钮39);
    KOVREL_FIND_CHILD(window, view, 按钮40_挖宝);
    KOVREL_FIND_CHILD(window, view, 按钮41);
    KOVREL_FIND_CHILD(window, view, 按钮42);
    view.rewards = {child<QPushButton>(window, "按钮43"), child<QPushButton>(window, "按钮44"),
                    child<QPushButton>(window, "按钮45")};
    KOVREL_FIND_CHILD(window, view, 标签45);
    KOVREL_FIND_CHILD(window, view, 标签46);
    set_treasure_view(view);

    // The button is also the connection's context object, so the connection ends when the button
    // is destroyed. Missing buttons are skipped.
    const auto connect = [](QPushButton *button, void (*handler)()) {
        if (button)
            QObject::connect(button, &QPushButton::clicked, button, Common::session_handler(handler));
    };
    connect(view.按钮39, OnMiningTabClick);
    connect(view.按钮40_挖宝, LoadTreasureConfig);
    connect(view.按钮41, OnGetShovelClick);
    connect(view.按钮42, OnDigClick);
    connect(view.rewards[0], OnMiningReward1Click);
    connect(view.rewards[1], OnMiningReward2Click);
    connect(view.rewards[2], OnMiningReward3Click);
}

} // namespace Automation
