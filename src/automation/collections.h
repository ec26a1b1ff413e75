#pragma once
// The four collection sets ("图谱"): the server's progress report (hasCollect) with the atlas power it
// carries, the progress lists of the "乘客图谱" page, and the local records and wanted-cargo text that
// let passenger loading favour what is still missing between two reports.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace Session {
class MainWindow;
}

namespace Automation {

// One character of a set: its name and its cargo ids, each written as ",<id>,".
struct CollectionCharacter
{
    std::string_view name;
    std::string_view group;
};

struct CollectionSet
{
    std::string_view member; // of "col" in the reply
    std::string_view name;
    std::array<std::int32_t, 3> targets; // tiers A (positions 1-4), B (5-7), C (8-9)
    std::array<CollectionCharacter, 9> characters;
};

inline constexpr int kCollectionSetCount = 4;
inline constexpr int kCollectionCharacterCount = 9;

// The constant table of the program, in the order of the session's records.
extern const std::array<CollectionSet, kCollectionSetCount> kCollectionSets;

// 0 for tier A, 1 for tier B, 2 for tier C; position 1-based.
int collection_tier(int position);
// The member of "items" that holds the count of a character: 10 x (set - 1) + position; both 1-based.
std::string collection_items_key(int set, int position);

// The groups of the characters still wanted, in table order without separator; empty until the
// first refresh with lists. GUI thread.
extern std::string g_collection_text;

// The main-window controls a refresh with lists reads and writes, in set order; any may be null
// (a null check box reads as unticked, a null list is left out).
struct CollectionView
{
    std::array<QPointer<QListWidget>, kCollectionSetCount> lists;
    std::array<QPointer<QCheckBox>, kCollectionSetCount> checks;
    QPointer<QPushButton> refreshButton; // "按钮8"
};
void set_collection_view(const CollectionView &view); // GUI thread
const CollectionView &collection_view();

inline constexpr std::string_view kHasCollectOperation = "hasCollect";

// The request body: "fbtok", "openkey", "openid" and "tok", each a JSON string.
std::string has_collect_body();

// Fetches the collection progress and keeps its atlas power values in g_player. A non-zero flag also
// redraws the lists and renews the local records and g_collection_text. A broken or refused reply
// leaves everything as it was. GUI thread; events are handled during the request.
void CheckCollection(std::int32_t flag);

// The click handler of "按钮8".
void OnRefreshCollectionClick();

// Binds the collection page of a main window: the view above and the click of "按钮8".
void install_collection_handlers(Session::MainWindow &window);

} // namespace Automation
