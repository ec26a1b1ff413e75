#pragma once
// Per-train route details from the game server: the friends a route passes, a player waiting to join,
// and the names behind those ids. Asking for them takes many batched requests, so they are kept for the
// run and copied into every rebuilt train table; the route page's two detail lists show them. Used only
// with route management on (the main window's tag text "真").
//
// Threads: GUI thread, except the name pass, which runs on a worker over its own copy of the text,
// the friends and the player's name; the results are taken over on the GUI thread once it ends.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>

#include "automation/traintable.h"

namespace Automation {

struct TrainDetail
{
    std::string oid; // the key under "detail"
    std::string fbuids; // the rest as serialised JSON, e.g. [ "1", "2" ], or "null"
    std::string pending_player_id; // (a string keeps its quotes here)
    std::string ids;
    std::string names; // "[name]-[name]...", with "[未知]" for an id nobody matched
};

// Every detail loaded in this run, oldest first; a newer load of an oid replaces its record. GUI thread.
extern std::vector<TrainDetail> g_train_details;
// The serialised details of the last batch, after the names were put in. GUI thread.
extern std::string g_train_details_text;

inline constexpr std::string_view kLoadingDetailsLog
    = "正在读取列车信息...如果列车数量太多 可能会出现假死的现象 请耐心等待!";
inline constexpr std::string_view kOwnRoute = "自己";
inline constexpr std::string_view kUnknownFriend = "[未知]";
inline constexpr int kDetailColumnCount = 11;
// Items of the second detail list keep their train-table row (1-based) under this role of column 0.
inline constexpr int kDetailRowRole = 0x0100; // Qt::UserRole

// The controls the details read and write; any may be null.
struct TrainDetailView
{
    QPointer<QWidget> window;            // its tag: "真" while route management is on
    QPointer<QLineEdit> 编辑框_名字;      // the player's own name
    QPointer<QTableWidget> 超级列表框_详细列车1; // one item per table row
    QPointer<QTableWidget> 超级列表框_详细列车2; // other players' routes the trains are on
};
void set_train_detail_view(const TrainDetailView &view);
const TrainDetailView &train_detail_view();

// Whether route management is on: the registered window's tag reads "真".
bool route_management_on();
// The content of 编辑框_名字, "" without it.
std::string own_name();

// The name pass over a serialised text: each friend's uid (in list order), then the player's own uid,
// replaced wherever its digits occur in the text as received by "[" + name + "]"; names put in are
// not searched again. Pairs are (uid, name).
std::string put_in_names(std::string text, const std::vector<std::pair<std::string, std::string>> &names);
// The (uid, name) pairs of the name pass: every friend with its qzonename, then the own uid and name,
// each escaped as the serialised text writes it.
std::vector<std::pair<std::string, std::string>> detail_name_pairs();

// The names of one detail from its "fbuids" as serialised after the name pass: "[a]-[未知]".
std::string names_from_fbuids(std::string_view namedFbuids);
// The records of one batch: detailText is `"detail": ` + the serialised "detail", namedText the same
// after the name pass.
std::vector<TrainDetail> read_train_details(std::string_view detailText, std::string_view namedText);
// Adds records to g_train_details; an older record of the same oid gives way.
void store_train_details(std::vector<TrainDetail> details);

// Asks the game server for the details of every batch of g_train_oid_batches, names the friends and
// merges the details into the train table. GUI thread; window events are handled while it waits.
void LoadTrainDetails();
// The name pass over g_train_details_text, on the calling thread (it reads the friends and a widget,
// so the GUI thread); LoadTrainDetails runs the same pass on a worker over copies of its inputs.
void CollectDetailNames();
// Copies the details into the rows of g_train_table: each record serves the first row of its oid.
void MergeTrainDetails();

// What to call a player id: our own name, a friend's Qzone or first name (" " when both are empty), or
// "" for a stranger.
std::string PlayerName(std::string_view id);

// The eleven texts of the first detail list's item for a table row at a 1-based position.
std::vector<std::string> detail_item_texts(const TrainRow &row, int position);
// Appends an item of texts to a report list; the item data (when given) goes under kDetailRowRole.
void append_list_item(QTableWidget *list, const std::vector<std::string> &texts, const int *itemData = nullptr);

// Rebuilds the second detail list from the first: the items whose train is at home on another
// player's route, with their last departure time.
void FillTrainDetailList();

} // namespace Automation
