/*
 * Turns button clicks on the train and route pages into game server requests, and writes the
 * results back into the two detail lists. A handler reads its controls through the shared g_view,
 * builds a body with one of the *_body functions, posts it and tests the reply before it changes a
 * cell or logs success. Window events run while a request waits, so the loops fetch the list from
 * g_view again on each pass and look a row up again after the reply. Leaving routes ends in one
 * reload of trains, table and lists; inviting and withdrawing patch the edited row in place.
 * install_train_action_handlers must run first, since it fills g_view and connects the buttons.
 */
#include "automation/trainactions.h"

#include <cmath>
#include <memory>

#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>

#include "automation/mainlists.h"
#include "automation/startup.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/upkeep.h"
#include "common/delay.h"
#include "common/http.h"
#include "common/json.h"
#include "common/servers.h"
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

namespace {

using Common::cell_text;
using Common::child;
using Common::qstr;
using Common::ticked;

// The one set of controls all handlers share. Its members are QPointers, so a destroyed widget
// reads as null here, which is why the handlers test a member before using it, even in the middle
// of a loop.
TrainActionsView g_view;

// Writes a cell only if it lies inside the list, because the list may have shrunk since the caller
// chose the row. An existing item keeps its data roles and only its text changes; a new item
// becomes the property of the list.
void setCell(QTableWidget *list, int row, int column, const std::string &text)
{
    if (!list || row >= list->rowCount() || column >= list->columnCount())
        return;
    if (QTableWidgetItem *item = list->item(row, column))
        item->setText(qstr(text));
    else
        list->setItem(row, column, new QTableWidgetItem(qstr(text)));
}

// A missing box counts as 0. For the days filter that means no route is kept on account of its
// age, see route_to_prune.
int boxNumber(const QLineEdit *box)
{
    return box ? Common::to_int(box->text().toStdString()) : 0;
}

// Hands back the reply's bytes unconverted; request_succeeded and create_succeeded do the
// conversion from UTF-8 themselves.
std::string postClient(std::string_view operation, const std::string &body)
{
    const Common::Bytes reply = Session::PostGameClient(operation, body);
    return std::string(reply.begin(), reply.end());
}

// Leaves the route of the table row an item of the second list names. The table may have been
// rebuilt since the list was filled (a refresh during an earlier request of the same click), and its
// row numbers then name other trains: a row that no longer holds the item's train is skipped.
bool leaveItemRoute(QTableWidget *list, int item)
{
    const QTableWidgetItem *first = list->item(item, 0);
    if (!first)
        return false;
    const int r = first->data(kDetailRowRole).toInt();
    // Row numbers stored in the item start at 1, so 1 means table[0], and with 40 trains 0 and 41
    // are both refused. The train's ids come from this table, while the list supplies only the
    // owner's name for the log.
    const TrainTable table = g_train_table;
    if (r < 1 || std::size_t(r) > table.size())
        return false;
    const TrainRow &row = *table[std::size_t(r - 1)];
    if (first->text().toStdString() != Common::to_text(row.oid))
        return false;
    return LeaveRoute(Common::to_text(row.id), Common::to_text(row.oid), cell_text(list, item, 5));
}

// The first list after a request for the train in row j: null when the list was refilled meanwhile
// and row j now names another train (or is gone), so the train sent is the one edited.
QTableWidget *listStillNaming(int j, const std::string &oid)
{
    QTableWidget *list = g_view.超级列表框_详细列车1;
    if (!list || j >= list->rowCount() || cell_text(list, j, 0) != oid)
        return nullptr;
    return list;
}

// Runs once after a whole batch. The table is built from the trains just loaded and the lists are
// refreshed after it, so the three calls must keep this order.
void reloadAfterLeaving()
{
    // The lists of a session that has ended are about to be replaced.
    if (Common::work_session_ended())
        return;
    LoadTrains();
    RebuildTrainTable(0);
    RefreshMainLists();
    // Folded into a refresh under way, the call above returns with the first list half refilled.
    after_main_lists_refresh(FillTrainDetailList);
}

// One selected cell is enough for its row to count as selected; the empty QModelIndex stands for
// the top level of the table.
bool rowSelected(const QTableWidget *list, int row)
{
    const QItemSelectionModel *selection = list->selectionModel();
    return selection && selection->rowIntersectsSelection(row, QModelIndex());
}

// A button the window lacks is skipped. With context as the receiver, Qt drops the connection when
// that object is destroyed, so no handler is called for a window that is gone.
void bindButton(QPushButton *button, QObject *context, void (*handler)())
{
    if (button)
        QObject::connect(button, &QPushButton::clicked, context, Common::session_handler(handler));
}

// A filter box holds a count of days, passengers or routes: it takes digits and nothing else.
void takeDigitsOnly(QLineEdit *box)
{
    // The pattern also matches an empty text, so the user can clear the box. The box is the
    // validator's parent and deletes it.
    if (box)
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
}

} // namespace

std::string leave_body(std::string_view sid, std::string_view oid)
{
    return Session::JsonBody()
        .openkey()
        .fbtok()
        .openid()
        .text("tok", Session::g_player.tok)
        .bare("sid", sid)
        .bare("oid", oid)
        .str();
}

// Has the same six members as detail_remove_body but in another sequence. The order of the calls
// is the order in the body, so the two can't share one builder.
std::string extend_body(std::string_view fbuid, std::string_view oid)
{
    return Session::JsonBody()
        .fbtok()
        .bare("oid", oid)
        .text("tok", Session::g_player.tok)
        .bare("fbuid", fbuid)
        .openkey()
        .openid()
        .str();
}

std::string detail_remove_body(std::string_view fbuid, std::string_view oid)
{
    return Session::JsonBody()
        .text("tok", Session::g_player.tok)
        .bare("oid", oid)
        .bare("fbuid", fbuid)
        .fbtok()
        .openkey()
        .openid()
        .str();
}

// All four parameters have the same type, so the compiler won't notice a swap. UpgradeTrain takes
// its ids as oid, ct, sid, whereas here sid comes first; pid is the id of the car type to change
// to.
std::string upgrade_body(std::string_view sid, std::string_view oid, std::string_view ct, std::string_view pid)
{
    return Session::JsonBody()
        .openkey()
        .bare("sid", sid)
        .fbtok()
        .bare("oid", oid)
        .bare("ct", ct)
        .text("tok", Session::g_player.tok)
        .openid()
        .bare("pid", pid)
        .str();
}

std::string create_body()
{
    return Session::JsonBody()
        .fbtok()
        .openkey()
        .number("fbuid", 0)
        .openid()
        .text("tok", Session::g_player.tok)
        .str();
}

// Tests the reply as it was received, whereas request_succeeded converts it from UTF-8 first.
bool leave_succeeded(std::string_view reply)
{
    return Session::reply_has_res0(reply);
}

bool request_succeeded(std::string_view reply)
{
    return Session::reply_has_res0(Common::Utf8ToLocal(reply));
}

// Writes stranger only when it returns true; after a reply that can't be parsed or was refused,
// the caller's value is unchanged.
bool create_succeeded(std::string_view reply, std::int32_t &stranger)
{
    Common::JsonValue value;
    if (!Common::json_parse(value, Common::Utf8ToLocal(reply)))
        return false;
    // Only the number 0 says the stranger was added; the text "0" does not.
    if (Common::json_to_text(Common::json_get_member(value, "res")) != "0")
        return false;
    stranger = Common::to_int(Common::json_to_text(Common::json_get_member(value, "stranger")));
    return true;
}

// Reports success only. A refused or failed request returns false without a log line, and the
// callers then don't count the route as left.
bool LeaveRoute(const std::string &sid, const std::string &oid, const std::string &owner)
{
    if (!leave_succeeded(postClient("TrainLeave", leave_body(sid, oid))))
        return false;
    Common::AppendLog("删除[" + owner + "]的路线成功!");
    return true;
}

bool ExtendTrainRoute(const std::string &fbuid, const std::string &oid)
{
    return request_succeeded(postClient("TrainExtend", extend_body(fbuid, oid)));
}

bool RemoveTrainRoute(const std::string &fbuid, const std::string &oid)
{
    return request_succeeded(postClient("TrainDetailRemove", detail_remove_body(fbuid, oid)));
}

// Checks the picked car type against the train's present capacity and kph before anything is sent.
// The main lists reach it through set_train_upgrader, so its parameter order must match what that
// function expects.
bool UpgradeTrain(const std::string &oid, const std::string &ct, const std::string &sid, const std::string &name,
                  std::int32_t capacity, std::int32_t kph)
{
    QComboBox *combo = g_view.组合框_列车;
    const int current = combo ? combo->currentIndex() : -1;
    if (current < 0)
        return false;
    // The combo item carries the car's number counted from 1, so 1 means cars[0]. The range check
    // also catches an item that outlived a reload with fewer definitions.
    const int t = combo->itemData(current).toInt();
    const std::vector<Session::CarDef> &cars = Session::g_car_defs.cars;
    if (t < 1 || std::size_t(t) > cars.size())
        return false;
    // Copies: the definitions may be reloaded while the request waits.
    const Session::CarDef target = cars[std::size_t(t - 1)];
    const std::string targetText = combo->itemText(current).toStdString();
    // Both factors are widened before the multiplication, so the product can't overflow 32 bits.
    // With 10 cars and a bonus of 25 the target holds 250: a train with 260 is refused (-10), one
    // with exactly 250 passes.
    const std::int64_t targetCapacity
        = std::int64_t(Common::to_int(target.max_cars)) * std::int64_t(Common::to_int(target.capacity_bonus));
    if (double(targetCapacity) - double(capacity) < -1e-7)
        return false;
    // Compared as doubles so that a fractional speed isn't rounded up to a pass: 79.5 against 80
    // gives -0.5 and is refused. Equal speeds pass thanks to the small tolerance.
    if (Common::to_double(target.kph) - double(kph) < -1e-7)
        return false;
    if (!request_succeeded(postClient("TrainUpgrade", upgrade_body(sid, oid, ct, target.id))))
        return false;
    Common::AppendLog("升级火车成功! [" + name + "] → [" + targetText + "] 金币 -" + target.soft_cost);
    return true;
}

// Each mark means "this filter doesn't object to leaving the route", and one false mark keeps it.
// A filter that isn't ticked leaves its mark true, so with none ticked the result is true for
// every route.
bool route_to_prune(const PruneFilters &filters, std::string_view lastDeparture, std::string_view load,
                    std::string_view routeCount, Common::DateTime now)
{
    bool mark1 = true;
    bool mark2 = true;
    bool mark3 = true;
    if (filters.byDays) {
        const double days = Common::datetime_diff(now, Common::to_datetime(lastDeparture), Common::TimeUnit::Day);
        // With days set to 3, a difference of 2 gives -1 and keeps the route; a difference of
        // exactly 3 gives 0 and lets it go.
        if (days - filters.days < -1e-7)
            mark1 = false;
        // A setting of 0 overrides the comparison above, so even a departure that yields a
        // negative difference doesn't keep the route.
        if (filters.days == 0)
            mark1 = true;
    }
    // The limit itself doesn't keep a route: with load set to 50, a load of 51 keeps it and 50
    // doesn't.
    if (filters.byLoad && Common::to_int(load) > filters.load)
        mark2 = false;
    if (filters.byCount) {
        // The position counts from 1. In "12/20" the slash is at 3, so the first 2 characters,
        // "12", are compared: a count of 11 keeps the route, 12 doesn't. A text without a slash
        // leaves the mark true.
        const int p = Common::text_find(routeCount, "/");
        if (p > 0 && Common::to_int(routeCount.substr(0, std::size_t(p - 1))) > filters.count)
            mark3 = false;
    }
    return mark1 && mark2 && mark3;
}

// A nonzero id in pendingId is a request still waiting, and such a train isn't offered to another
// friend. The "20" prefix catches a full "20/20" while "2/20" stays open.
bool train_open_for_friends(std::string_view oid, std::string_view pendingId, std::string_view routeCount)
{
    return Common::to_double(oid) > 1e-7 && std::abs(Common::to_double(Common::StripQuotes(pendingId))) <= 1e-7
        && !routeCount.starts_with("20");
}

// Inserts before the closing " ]" and keeps a comma after each id, the form friend_ids_removed
// searches for. Adding 7 to `[ "5", ]` gives `[ "5", "7", ]`, and adding it to `[ ]` gives `[ "7",
// ]`.
std::string friend_ids_added(std::string_view friendIds, std::string_view uid)
{
    return Common::text_replace_all(friendIds, " ]", " \"" + std::string(uid) + "\", ]", 1, 1, true);
}

// Matches the id together with its quotes, so removing 5 doesn't touch 15. From `[ "5", "7", ]` it
// leaves `[ "7", ]`.
std::string friend_ids_removed(std::string_view friendIds, std::string_view pid)
{
    return Common::text_replace_all(friendIds, " \"" + std::string(pid) + "\",", "", 1, 1, true);
}

std::string route_count_text(std::string_view friendIds)
{
    // The ids are the quoted texts: splitting at commas would count an empty list, or one that holds
    // only the friend just asked (`[ "1", ]`), one too many.
    int quotes = 0;
    for (const char c : friendIds)
        quotes += c == '"' ? 1 : 0;
    // Two quotes make one id: `[ "1", "2", ]` has four and gives "2/20", `[ ]` gives "0/20".
    return Common::to_text(quotes / 2) + "/20";
}

void set_train_actions_view(const TrainActionsView &view)
{
    g_view = view;
}

const TrainActionsView &train_actions_view()
{
    return g_view;
}

// The second list floats over the first instead of belonging to a tab page: page 0 hides it and
// any other page lays it on top, which is why it is raised after being shown.
void OnDetailTabChanged(int page)
{
    QTableWidget *second = g_view.超级列表框_详细列车2;
    if (!second)
        return;
    if (page == 0) {
        second->hide();
        return;
    }
    if (QTableWidget *first = g_view.超级列表框_详细列车1) {
        // The two lists may sit on different pages: place the second over the first's spot.
        if (second->parentWidget() == first->parentWidget())
            second->setGeometry(first->geometry());
        else
            second->resize(first->size());
    }
    second->show();
    second->raise();
    // Opened while a refresh waits for an upgrade, the first list is only half refilled.
    after_main_lists_refresh(FillTrainDetailList);
}

void OnReloadTrainListsClick()
{
    const Common::ButtonBusy busy(g_view.按钮_不显示);
    // Emptied before the requests start, so no outdated row is left to act on while the trains
    // load.
    if (QTableWidget *first = g_view.超级列表框_详细列车1)
        first->setRowCount(0);
    LoadTrains();
    RebuildTrainTable(1);
    RefreshMainLists();
}

// Leaving a route doesn't remove its row, so i can simply count upward; the lists are refilled
// once, after the loop. The list is fetched from g_view on each pass because it may be gone or
// refilled after the wait in leaveItemRoute.
void LeaveSelectedRoutes()
{
    const Common::ButtonBusy busy(g_view.按钮1);
    int left = 0;
    for (int i = 0; g_view.超级列表框_详细列车2 && i < g_view.超级列表框_详细列车2->rowCount() && !Common::work_session_ended();
         ++i) {
        QTableWidget *list = g_view.超级列表框_详细列车2;
        if (rowSelected(list, i) && leaveItemRoute(list, i))
            ++left;
    }
    if (left > 0)
        reloadAfterLeaving();
}

void OnPruneRoutesClick()
{
    const Common::ButtonBusy busy(g_view.按钮12);
    // The filters are read once before the loop, so changes the user makes to the boxes while
    // requests are waiting don't affect this run.
    PruneFilters filters;
    filters.byDays = ticked(g_view.选择框13);
    filters.days = boxNumber(g_view.编辑框3);
    filters.byLoad = ticked(g_view.选择框15);
    filters.load = boxNumber(g_view.编辑框5);
    filters.byCount = ticked(g_view.选择框14);
    filters.count = boxNumber(g_view.编辑框4);
    int left = 0;
    for (int i = 0; g_view.超级列表框_详细列车2 && i < g_view.超级列表框_详细列车2->rowCount() && !Common::work_session_ended();
         ++i) {
        QTableWidget *list = g_view.超级列表框_详细列车2;
        // The filter test comes first, so a request goes out only for a route that no ticked
        // filter keeps.
        if (route_to_prune(filters, cell_text(list, i, 10), cell_text(list, i, 4), cell_text(list, i, 6), Common::now())
            && leaveItemRoute(list, i))
            ++left;
    }
    if (left > 0)
        reloadAfterLeaving();
}

void OnAddToRoutesClick()
{
    const Common::ButtonBusy busy(g_view.按钮10);
    // Every friend and train is a request of the session: its end ends the loop.
    for (int f = 0; g_view.选择列表框_好友1 && f < g_view.选择列表框_好友1->count() && !Common::work_session_ended(); ++f) {
        const QListWidgetItem *friendItem = g_view.选择列表框_好友1->item(f);
        if (!friendItem || friendItem->checkState() != Qt::Checked)
            continue;
        // The friend's id and name are copied now because the item may be deleted while a request
        // in the inner loop waits.
        const std::string uid = Common::to_text(std::int64_t(friendItem->data(Qt::UserRole).toLongLong()));
        const std::string friendName = friendItem->text().toStdString();
        for (int j = 0; g_view.超级列表框_详细列车1 && j < g_view.超级列表框_详细列车1->rowCount() && !Common::work_session_ended();
             ++j) {
            QTableWidget *list = g_view.超级列表框_详细列车1;
            const std::string oid = cell_text(list, j, 0);
            const std::string trainName = cell_text(list, j, 2);
            // An accepted invitation puts the uid in column 9, which closes the train to the
            // friends after it. With friends 11 and 12 ticked, a train that 11 was asked for is
            // passed over for 12 unless the list was refilled in between.
            if (train_open_for_friends(oid, cell_text(list, j, 9), cell_text(list, j, 6))
                && ExtendTrainRoute(uid, oid)) {
                // The pointer taken before the request can't be trusted after it, so the list is
                // looked up again. If the row has changed, the cells are left alone and only the
                // log records the invitation.
                if ((list = listStillNaming(j, oid))) {
                    const std::string ids = friend_ids_added(cell_text(list, j, 8), uid);
                    setCell(list, j, 8, ids);
                    setCell(list, j, 9, "\"" + uid + "\"");
                    setCell(list, j, 6, route_count_text(ids));
                }
                Common::AppendLog(
                    "添加[" + friendName + "]到 列车 " + trainName + "[" + Common::to_text(j) + "] 等待确认。");
            }
            // The pause also follows trains that were skipped, so a long list doesn't run through
            // without a break.
            Common::DelayMicroseconds(1000);
        }
        Common::DelayMicroseconds(1000);
    }
}

void OnRemovePendingRoutesClick()
{
    const Common::ButtonBusy busy(g_view.按钮7);
    for (int j = 0; g_view.超级列表框_详细列车1 && j < g_view.超级列表框_详细列车1->rowCount() && !Common::work_session_ended();
         ++j) {
        QTableWidget *list = g_view.超级列表框_详细列车1;
        // Column 9 holds the id in quotes, which must go before it can be read as a number. Rows
        // whose pid or oid isn't a positive number have nothing to withdraw.
        const std::string pid = Common::StripQuotes(cell_text(list, j, 9));
        const std::string oid = cell_text(list, j, 0);
        if (!(Common::to_double(pid) > 1e-7 && Common::to_double(oid) > 1e-7))
            continue;
        const std::string trainName = cell_text(list, j, 2);
        if (!RemoveTrainRoute(pid, oid))
            continue;
        if ((list = listStillNaming(j, oid))) {
            const std::string ids = friend_ids_removed(cell_text(list, j, 8), pid);
            setCell(list, j, 8, ids);
            // Clears the waiting request, so train_open_for_friends can offer the train again. The
            // count in column 6 is made from the shortened id text, not by subtracting one from
            // the old number.
            setCell(list, j, 9, "null");
            setCell(list, j, 6, route_count_text(ids));
        }
        Common::AppendLog("成功删除 " + trainName + "[" + Common::to_text(j) + "] 里的一条未确认路线。");
    }
}

// A stranger value of 1 means none can be added: the handler returns at once, and the button stays
// off at the end. The caption shows one less than the value, so 4 is shown as 3 and 1 as 0.
void OnCreateTrainClick()
{
    if (Session::g_player.stranger == 1)
        return;
    // A QPointer of its own, because the request and the message box both wait and the button may
    // be destroyed before it is switched back on.
    QPointer<QPushButton> button = g_view.按钮29;
    if (button)
        button->setEnabled(false);
    std::int32_t stranger = 0;
    if (create_succeeded(postClient("TrainCreate", create_body()), stranger)) {
        Session::g_player.stranger = stranger;
        if (g_view.标签38)
            g_view.标签38->setText(
                qstr(std::string(kStrangerCaption) + Common::to_text(std::int64_t(stranger) - 1)));
        Common::message_box(kCreateDoneMessage, Common::MessageBoxKind::OkTopMost);
    } else {
        Common::message_box(kCreateFailedMessage, Common::MessageBoxKind::OkTopMost);
    }
    if (button)
        button->setEnabled(Session::g_player.stranger != 1);
}

void OnRefreshInfoClick()
{
    const std::string status = g_view.status ? g_view.status->text().toStdString() : std::string();
    // The question asks whether to cancel, so yes returns without reloading and no goes on.
    if (status != "正在挂机。" && Common::message_box_yes(kRefreshBusyQuestion))
        return;
    const Common::ButtonBusy busy(g_view.按钮_刷新信息);
    // The 0 holds for the first pass only: if the profile check fails, LoginAndStart enters the
    // game again before its next try.
    LoginAndStart(0);
}

// LoginAndStart switches 按钮_刷新信息 on in its last steps, so while that button is off this one does
// nothing. Both buttons are tested before the guard takes hold of 按钮30.
void OnRefreshInfo2Click()
{
    if ((g_view.按钮30 && !g_view.按钮30->isEnabled())
        || (g_view.按钮_刷新信息 && !g_view.按钮_刷新信息->isEnabled()))
        return;
    const Common::ButtonBusy busy(g_view.按钮30);
    OnRefreshInfoClick();
}

void OnConfirmRoutesClick()
{
    const Common::ButtonBusy busy(g_view.按钮_确认线路);
    ProcessPendingStops();
}

void OnRouteManagementClick()
{
    // The same tag decides in LoginAndStart whether the button for this page is enabled. A missing
    // window is treated like missing data.
    if (!g_view.window || Common::tag_text(g_view.window) != "真") {
        Common::message_box(kNoRouteDataMessage, Common::MessageBoxKind::Ok);
        return;
    }
    if (g_view.选择夹1)
        g_view.选择夹1->setCurrentIndex(kRoutePage);
}

void OnDetailsTestClick()
{
    // Fetched once so that both requests go to the same server; the second asks for the profile of
    // the first id in the first reply's "fbuids".
    const std::string base = Common::server_base(Common::Role::Game2);
    const std::string details = Common::HttpRequestText(
        Session::game_url(base, "TrainDetailsList"), "POST", Session::game_header_text(),
        Session::JsonBody()
            .fbtok()
            .openkey()
            .openid()
            .text("tok", Session::g_player.tok)
            .array("oids", {std::string(kDetailsTestTrain)})
            .str());
    const std::string uid = Common::json_string_after(details, "\"fbuids\":[\"");
    // The substr(1) drops the opening brace of the second object so its members continue the
    // first: `{"fbtok":"x"}` becomes `"fbtok":"x"}` after the ids.
    const std::string profiles = Common::HttpRequestText(
        Session::game_url(base, "ProfilesList"), "POST", Session::game_header_text(),
        // "ids" holds the uid as a string even when it is all digits.
        "{\"ids\":[\"" + Common::json_escape(uid) + "\"]," + Session::JsonBody().fbtok().str().substr(1));
    // Read as the request was meant to; nothing is shown or kept.
    (void)Common::TextBetween(Common::UnescapeUnicode(profiles), "\"name\":\"", "\"");
}

// Collects the controls in a local view and publishes it before any button is connected, so no
// handler can run with an empty one. There is a single g_view: a later call for another window
// redirects the handlers to that window's controls.
void install_train_action_handlers(Session::MainWindow &window)
{
    TrainActionsView view;
    view.window = &window;
    KOVREL_FIND_CHILD(window, view, 选择夹1);
    KOVREL_FIND_CHILD(window, view, 选择夹3);
    KOVREL_FIND_CHILD(window, view, 超级列表框_详细列车1);
    KOVREL_FIND_CHILD(window, view, 超级列表框_详细列车2);
    KOVREL_FIND_CHILD(window, view, 选择列表框_好友1);
    KOVREL_FIND_CHILD(window, view, 组合框_列车);
    KOVREL_FIND_CHILD(window, view, 选择框13);
    KOVREL_FIND_CHILD(window, view, 编辑框3);
    KOVREL_FIND_CHILD(window, view, 选择框15);
    KOVREL_FIND_CHILD(window, view, 编辑框5);
    KOVREL_FIND_CHILD(window, view, 选择框14);
    KOVREL_FIND_CHILD(window, view, 编辑框4);
    KOVREL_FIND_CHILD(window, view, 按钮10);
    KOVREL_FIND_CHILD(window, view, 按钮7);
    KOVREL_FIND_CHILD(window, view, 按钮_不显示);
    KOVREL_FIND_CHILD(window, view, 按钮1);
    KOVREL_FIND_CHILD(window, view, 按钮12);
    KOVREL_FIND_CHILD(window, view, 按钮_刷新信息);
    KOVREL_FIND_CHILD(window, view, 按钮_确认线路);
    KOVREL_FIND_CHILD(window, view, 按钮29);
    KOVREL_FIND_CHILD(window, view, 按钮30);
    KOVREL_FIND_CHILD(window, view, 标签38);
    view.status = window.statusPart(3);
    set_train_actions_view(view);
    set_train_upgrader(UpgradeTrain);
    for (QLineEdit *box : {view.编辑框3.data(), view.编辑框4.data(), view.编辑框5.data()})
        takeDigitsOnly(box);

    if (view.选择夹3)
        QObject::connect(view.选择夹3, &QTabWidget::currentChanged, &window, Common::session_handler(OnDetailTabChanged));
    bindButton(view.按钮10, &window, OnAddToRoutesClick);
    bindButton(view.按钮7, &window, OnRemovePendingRoutesClick);
    bindButton(view.按钮_不显示, &window, OnReloadTrainListsClick);
    bindButton(view.按钮1, &window, LeaveSelectedRoutes);
    bindButton(view.按钮12, &window, OnPruneRoutesClick);
    bindButton(view.按钮_刷新信息, &window, OnRefreshInfoClick);
    bindButton(view.按钮_确认线路, &window, OnConfirmRoutesClick);
    // This button and 按钮2 are looked up here and not kept in the view, since no handler reads
    // them.
    bindButton(child<QPushButton>(window, "按钮_线路管理"), &window, OnRouteManagementClick);
    bindButton(view.按钮29, &window, OnCreateTrainClick);
    bindButton(view.按钮30, &window, OnRefreshInfo2Click);
    bindButton(child<QPushButton>(window, "按钮2"), &window, OnDetailsTestClick);
}

} // namespace Automation
