#pragma once
// A virtual report list that serves its cells on demand: the program gives a fill routine (or binds
// a database query) and an item count, and the list asks for the text of each cell only when that
// cell is painted. Nothing is stored per row, so a list of any length costs only its visible rows.
// All per-list state (routines, database flag) lives on the list widget itself, so any number of
// lists may share a parent, and the list keeps serving after the helper object is gone.
// GUI thread only; routines are called while the list paints and must not wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

class QTableView;
class QWidget;

namespace Common {

// What a fill routine is asked for and may change.
struct CellRequest
{
    std::int32_t row = 0; // item index, 0-based
    std::int32_t column = 0; // sub-item index
    std::int32_t image = -1; // in and out; -1 means no image
    std::int32_t itemData = 0; // in and out
};

// Called with the request, a zeroed buffer of kCellTextSize bytes for the cell text (ends at its
// first zero byte) and 0.
using FillRoutine = std::function<void(CellRequest *request, char *text, int reserved)>;
// Called with the clicked row and column (-1 when the click was on no item) and 0.
using ClickRoutine = std::function<void(int row, int column, int reserved)>;

inline constexpr int kCellTextSize = 1024;
// GetItemText reads into a buffer of this size, so a cell text longer than 259 bytes is cut.
inline constexpr int kItemTextSize = 260;

// Model roles beside the display text: the image index a fill routine set (absent when it left -1),
// and the item data it set.
inline constexpr int kCellImageRole = 0x0100 + 1; // Qt::UserRole + 1
inline constexpr int kCellItemDataRole = 0x0100 + 2;

// Names of the properties that carry a list's state.
inline constexpr char kFillRoutineProperty[] = "填充表项子程序";
inline constexpr char kClickProperty[] = "事件_NM_CLICK";
inline constexpr char kDoubleClickProperty[] = "事件_NM_DBLCLK";
inline constexpr char kRightClickProperty[] = "事件_NM_RCLICK";
inline constexpr char kBoundDatabaseProperty[] = "绑定数据库";

struct DbConnection;
struct DbRecordset;

class ListViewHelper
{
public:
    ListViewHelper();
    // Releases the database connection and query; the list itself and its state stay.
    ~ListViewHelper();
    // Copies handle the same list and share the same connection and query.
    ListViewHelper(const ListViewHelper &other);
    ListViewHelper &operator=(const ListViewHelper &other);
    ListViewHelper Copy() const;

    bool IsValid() const;
    QTableView *GetHwnd(); // null once the list is gone

    // Creates the list as a visible child of parent at (x, y) with the given size. False when this
    // helper already has a live list or there is no parent.
    bool Create(QWidget *parent, int x, int y, int width, int height, bool noHeader = false);

    // An empty routine removes the stored one. The click setters are false when there is no list.
    void SetFillHandler(FillRoutine routine);
    bool SetClickHandler(ClickRoutine routine);
    bool SetDoubleClickHandler(ClickRoutine routine);
    bool SetRightClickHandler(ClickRoutine routine);

    // With an argument the style is set or cleared first; the result is whether it is on.
    bool FullRowSelect(std::optional<bool> on = std::nullopt);
    bool GridLines(std::optional<bool> on = std::nullopt);
    bool SingleSelection(std::optional<bool> on = std::nullopt);

    int ColumnCount();
    void DeleteColumn(int index);
    // index -1 (or any negative) appends; alignment 1 centre, 2 right, anything else left; image -1
    // for none. The result is the new column's index, -1 without a list.
    int InsertColumn(int index, const std::string &title, int width = 50, int alignment = 0, int image = -1,
        bool imageOnRight = false);
    int InsertColumn(const std::string &title) { return InsertColumn(-1, title); }
    void SetColumnTitle(int index, const std::string &title);
    void SetColumnWidth(int index, int width);
    void SetColumnImage(int index, int image);

    // The virtual row count; no cell is asked for while it is 0.
    void SetItemCount(int count);
    int GetItemCount();
    void ClearItems();

    int GetSelectedIndex(); // meaningful in single-selection mode only (-1 otherwise)
    bool SetSelectedIndex(int index); // likewise; false in other modes
    bool SelectItem(int index); // -1 selects every row
    void DeselectItem(int index); // -1 deselects every row
    int GetHotItem(); // the row under the mouse, -1 when none

    std::string GetItemText(int row, int column);
    int GetItemData(int row);
    void EnsureVisible(int row);
    // Asks again for the cells of the rows on screen only (top through top + count per page).
    void RedrawVisibleItems();
    int GetTopIndex();
    int GetCountPerPage();

    // Serves the list from query over the database file: with an SQLite file directly, otherwise
    // through ODBC with the Access driver. Any earlier binding is undone first. False when there is no
    // list, the file does not exist, the query is empty, the database cannot be opened or the query
    // fails; the list is then unbound, without rows.
    bool BindDatabase(const std::string &file, const std::string &password, const std::string &query);
    void UnbindDatabase();
    // The named field of the query's current record, "" when there is none.
    std::string GetFieldValue(const std::string &fieldName);

private:
    QPointer<QTableView> m_list;
    std::shared_ptr<DbConnection> m_connection;
    std::shared_ptr<DbRecordset> m_recordset;
};

// The table of database bindings: set up at start-up, released at shutdown.
void InitListViewGlobals();
void FreeListViewGlobals();
int DbBindingCount();

} // namespace Common
