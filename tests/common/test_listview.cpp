// The virtual list: cells asked for only while visible, lists sharing a parent, columns, selection,
// clicks, redraw of the visible rows, and the database binding over an SQLite file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "common/ui/listview.h"

using namespace Common;

namespace {

// A fill routine that writes "<prefix><row>:<column>" and remembers every cell it was asked for.
struct Recorder
{
    explicit Recorder(std::string textPrefix = {})
        : prefix(std::move(textPrefix))
    {
    }
    // The routine keeps a pointer to this recorder, so the recorder must stay at the same address
    // for as long as a list may ask it for cells.
    FillRoutine routine()
    {
        return [this](CellRequest *request, char *text, int) {
            asked.emplace_back(request->row, request->column);
            std::snprintf(text, kCellTextSize, "%s%d:%d", prefix.c_str(), request->row, request->column);
        };
    }
    // Gives -1 when nothing was asked. An upper bound on the row would then pass without proving
    // anything, so the tests first check that the record is not empty.
    int maxRow() const
    {
        int most = -1;
        for (const auto &cell : asked)
            most = std::max(most, cell.first);
        return most;
    }
    int minRow() const
    {
        // Rows count from 0, so -1 can mark that no row has been seen yet. Starting from 0 would
        // make the result 0 whatever was asked.
        int least = -1;
        for (const auto &cell : asked)
            least = least < 0 ? cell.first : std::min(least, cell.first);
        return least;
    }
    std::string prefix;
    std::vector<std::pair<int, int>> asked;
};

// Reads through the model instead of the helper, so the text is not subject to the length limit of
// GetItemText. It also works for rows that are not on screen.
std::string cellText(QTableView *list, int row, int column)
{
    return list->model()->index(row, column).data().toString().toStdString();
}

void addColumns(ListViewHelper &helper, int count)
{
    // Index -1 appends, so the columns stand in the order in which they are made.
    for (int i = 0; i < count; ++i)
        helper.InsertColumn(-1, "列" + std::to_string(i), 100);
}

class ListViewTest : public ::testing::Test
{
protected:
    // The globals are set up before a test creates its first list. TearDown frees them after the
    // test's local helpers are gone, but while parent and the lists in it still exist.
    void SetUp() override
    {
        InitListViewGlobals();
        parent.resize(420, 320);
    }
    void TearDown() override { FreeListViewGlobals(); }

    // ASSERT_TRUE returns from this function only. If the window is never exposed, the failure is
    // recorded and the calling test carries on.
    void showAndPaint()
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        settle();
    }
    static void settle()
    {
        // Several rounds are run because handling one event can post another, such as a repaint
        // that follows a layout or scroll change.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The centre of a cell in viewport coordinates.
    static QPoint cellPoint(QTableView *list, int row, int column)
    {
        return list->visualRect(list->model()->index(row, column)).center();
    }

    // The lists are its children, so they live until the fixture is destroyed, even when the
    // helper that made them has gone earlier.
    QWidget parent;
};

TEST_F(ListViewTest, AsksOnlyForCellsOnScreen)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 3);
    Recorder recorder;
    helper.SetFillHandler(recorder.routine());
    helper.SetItemCount(100000);
    showAndPaint();

    const int perPage = helper.GetCountPerPage();
    // The limits below are multiples of the page size; with a tiny or zero page they would say
    // little about a painted list.
    ASSERT_GT(perPage, 5);
    ASSERT_FALSE(recorder.asked.empty()) << "nothing painted";
    // One paint of the visible rows, or two at most; 100,000 rows must cost nothing.
    EXPECT_LE(recorder.asked.size(), static_cast<size_t>(2 * (perPage + 1) * 3));
    // With perPage whole rows on screen, row perPage is the one that may be partly visible at the
    // bottom. That is why the cell limit above counts perPage + 1 rows in three columns: a page of
    // 9 rows allows 2 * 10 * 3 = 60 requests.
    EXPECT_LE(recorder.maxRow(), perPage);
    EXPECT_EQ(cellText(helper.GetHwnd(), 0, 2), "0:2");

    // Forgets the first page, so that what is recorded from here on was caused by the scroll
    // alone.
    recorder.asked.clear();
    helper.EnsureVisible(99999);
    settle();
    const int top = helper.GetTopIndex();
    // The last row has to be within the page: with 9 rows to a page, top must be at least 99990.
    EXPECT_GT(top, 99999 - perPage - 1);
    ASSERT_FALSE(recorder.asked.empty());
    // No row above the new top may be asked for, so the list must not fill the rows it jumps over.
    EXPECT_GE(recorder.minRow(), top);
    EXPECT_LE(recorder.asked.size(), static_cast<size_t>(2 * (perPage + 1) * 3));

    // Rows off screen are still served on request.
    EXPECT_EQ(helper.GetItemText(54321, 2), "54321:2");
    // Row 100000 is one past the last. Rows out of range give an empty text instead of reaching
    // the fill routine.
    EXPECT_EQ(helper.GetItemText(100000, 0), "");
    EXPECT_EQ(helper.GetItemText(-1, 0), "");
}

TEST_F(ListViewTest, CellTextLimits)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 2);
    helper.SetItemCount(3);
    // Column 0 tests the byte limit of GetItemText, column 1 the end of the buffer handed to the
    // routine.
    helper.SetFillHandler([](CellRequest *request, char *text, int) {
        if (request->column == 0) {
            // 200 three-byte characters: more than GetItemText's 259 bytes.
            std::string wide;
            for (int i = 0; i < 200; ++i)
                wide += "字";
            std::snprintf(text, kCellTextSize, "%s", wide.c_str());
        } else {
            // The whole buffer is overwritten, so a reader that relied on a terminating zero would
            // run past its end.
            std::fill(text, text + kCellTextSize, 'x'); // no terminating zero at all
        }
    });
    const std::string cut = helper.GetItemText(0, 0);
    // 86 characters of three bytes make 258. The next one would end at 261, beyond the limit of
    // 259, so it is dropped whole instead of being split.
    EXPECT_EQ(cut.size(), 258u) << "cut on a character boundary within 259 bytes";
    EXPECT_EQ(cut.substr(0, 3), "字");
    // Read through the model, because GetItemText would shorten it. The length must equal the
    // buffer size exactly, with nothing lost and nothing read beyond it.
    EXPECT_EQ(cellText(helper.GetHwnd(), 0, 1).size(), static_cast<size_t>(kCellTextSize));
}

TEST_F(ListViewTest, ListsOnOneParentKeepTheirOwnCells)
{
    ListViewHelper first;
    // Kept on the heap so that this helper can be destroyed in the middle of the test while its
    // list stays in the window.
    auto second = std::make_unique<ListViewHelper>();
    ASSERT_TRUE(first.Create(&parent, 0, 0, 200, 300));
    // The last argument creates the list without a visible header, which is checked further down.
    ASSERT_TRUE(second->Create(&parent, 210, 0, 200, 300, true));
    EXPECT_FALSE(first.Create(&parent, 0, 0, 100, 100)) << "already has a list";
    ListViewHelper orphan;
    EXPECT_FALSE(orphan.Create(nullptr, 0, 0, 100, 100));
    // Both refused calls must leave nothing behind: the parent still has exactly the two lists
    // created above.
    EXPECT_EQ(parent.findChildren<QTableView *>().size(), 2);

    addColumns(first, 2);
    addColumns(*second, 2);
    // The prefixes show which routine filled a cell, so a mix-up between the lists appears in the
    // text and not only in the row numbers.
    Recorder a("A"), b("B");
    first.SetFillHandler(a.routine());
    second->SetFillHandler(b.routine());
    first.SetItemCount(10000);
    second->SetItemCount(5);
    showAndPaint();

    ASSERT_FALSE(a.asked.empty());
    ASSERT_FALSE(b.asked.empty());
    EXPECT_LE(b.maxRow(), 4) << "the second list has five rows; its routine was asked for the first's";
    EXPECT_EQ(cellText(first.GetHwnd(), 7, 1), "A7:1");
    EXPECT_EQ(cellText(second->GetHwnd(), 3, 0), "B3:0");
    EXPECT_TRUE(second->GetHwnd()->horizontalHeader()->isHidden());
    EXPECT_FALSE(first.GetHwnd()->horizontalHeader()->isHidden());

    // A copy works on the same list.
    ListViewHelper copy = first.Copy();
    // Setting one character is enough for the text to be exactly "C", so the buffer has to arrive
    // filled with zeros. The routine set through the copy replaces the one that was set through
    // first.
    copy.SetFillHandler([](CellRequest *, char *text, int) { text[0] = 'C'; });
    EXPECT_EQ(first.GetItemText(0, 0), "C");

    // The list keeps serving once its helper is gone.
    QPointer<QTableView> secondList = second->GetHwnd();
    second.reset();
    // A QPointer becomes null when its object is deleted, so this proves that the list outlived
    // its helper.
    ASSERT_TRUE(secondList);
    // The routine set through the destroyed helper is still in use here, so whatever it refers to
    // must live as long as the list, not just as long as the helper.
    EXPECT_EQ(cellText(secondList, 2, 1), "B2:1");

    // A list that is gone leaves a helper that answers 0 or false.
    delete first.GetHwnd();
    // The helper notices that its list was deleted from outside. Its methods then report failure
    // in their own way: null, 0, false, or -1 from InsertColumn.
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(first.GetHwnd(), nullptr);
    EXPECT_EQ(first.GetItemCount(), 0);
    EXPECT_FALSE(first.SetClickHandler([](int, int, int) {}));
    EXPECT_EQ(first.InsertColumn("x"), -1);
    EXPECT_TRUE(first.Create(&parent, 0, 0, 100, 100)) << "a helper whose list is gone may create another";
}

TEST_F(ListViewTest, ImageAndItemData)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 2);
    helper.SetItemCount(20);
    std::vector<std::pair<int, int>> incoming;
    // The request's fields are recorded before the routine changes them, to show what state each
    // call starts from.
    helper.SetFillHandler([&incoming](CellRequest *request, char *text, int reserved) {
        incoming.emplace_back(request->image, request->itemData);
        EXPECT_EQ(reserved, 0);
        if (request->column == 1)
            request->image = 3;
        request->itemData = request->row * 10;
        text[0] = 'v';
    });
    QAbstractItemModel *model = helper.GetHwnd()->model();
    // The routine sets an image only in column 1, so column 0 shows that the preset -1 reaches the
    // model as no value at all, not as image number -1.
    EXPECT_FALSE(model->index(4, 0).data(kCellImageRole).isValid()) << "image left at -1: no image";
    EXPECT_EQ(model->index(4, 1).data(kCellImageRole), QVariant(3));
    EXPECT_EQ(model->index(4, 1).data(kCellItemDataRole), QVariant(40));
    // Item data is not stored per row: it is whatever the fill routine puts into the request, here
    // row * 10. For a row outside the list the answer is 0.
    EXPECT_EQ(helper.GetItemData(7), 70);
    EXPECT_EQ(helper.GetItemData(20), 0);
    ASSERT_FALSE(incoming.empty());
    // Every request starts fresh with image -1 and item data 0. If one request were reused without
    // being cleared, the 3 or 40 set for an earlier cell would appear here.
    for (const auto &[image, itemData] : incoming) {
        EXPECT_EQ(image, -1);
        EXPECT_EQ(itemData, 0);
    }
}

TEST_F(ListViewTest, Columns)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    // Rows are set before there are any columns, and the columns added later must still have
    // cells; the alignment check below reads row 1.
    helper.SetItemCount(2);
    helper.SetFillHandler([](CellRequest *, char *text, int) { text[0] = 'x'; });

    // The row with width 50 also selects which overload is called, so that value must not be used
    // for another row.
    struct Insert
    {
        int index;
        const char *title;
        int width;
        int alignment;
        int expectedIndex;
    };
    // Inserting at 0 moves the three earlier columns right by one. Index 99 then lands at 4,
    // because positions beyond the end are brought back to the end.
    const Insert inserts[] = {
        {-1, "好友", 50, 0, 0}, // default width, left
        {-1, "等级", 80, 1, 1}, // centre
        {-1, "金币", 60, 2, 2}, // right
        {0, "编号", 70, 5, 0}, // unknown alignment: left; goes first
        {99, "备注", 40, 2, 4}, // beyond the last: appended
    };
    for (const Insert &insert : inserts) {
        SCOPED_TRACE(insert.title);
        // The overload that takes only a title has to supply the width 50 and left alignment by
        // itself.
        const int at = insert.width == 50
            ? helper.InsertColumn(insert.title)
            : helper.InsertColumn(insert.index, insert.title, insert.width, insert.alignment);
        EXPECT_EQ(at, insert.expectedIndex);
    }

    struct Expected
    {
        const char *title;
        int width;
        Qt::Alignment alignment;
    };
    const Expected expected[] = {
        {"编号", 70, Qt::AlignLeft},
        {"好友", 50, Qt::AlignLeft},
        {"等级", 80, Qt::AlignHCenter},
        {"金币", 60, Qt::AlignRight},
        {"备注", 40, Qt::AlignRight},
    };
    QTableView *list = helper.GetHwnd();
    QAbstractItemModel *model = list->model();
    ASSERT_EQ(helper.ColumnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString().toStdString(), expected[i].title);
        EXPECT_EQ(list->horizontalHeader()->sectionSize(i), expected[i].width);
        const int header = model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        const int cell = model->index(1, i).data(Qt::TextAlignmentRole).toInt();
        // The stored alignment may also hold vertical flags, so only the horizontal part is
        // compared. Header and cells must agree on it.
        EXPECT_EQ(header & Qt::AlignHorizontal_Mask, static_cast<int>(expected[i].alignment));
        EXPECT_EQ(cell & Qt::AlignHorizontal_Mask, static_cast<int>(expected[i].alignment));
    }

    // Column 1 is renamed and widened before column 0 is deleted. Title and width must both move
    // with it to index 0.
    helper.SetColumnTitle(1, "好友名");
    helper.SetColumnWidth(1, 120);
    helper.DeleteColumn(0);
    // An index outside the range is ignored; the count drops from 5 to 4, for the first deletion
    // only.
    helper.DeleteColumn(17);
    ASSERT_EQ(helper.ColumnCount(), 4);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("好友名"));
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 120);
}

TEST_F(ListViewTest, StylesAndSelection)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 2);
    helper.SetItemCount(50);

    // Called without an argument these report the setting; with one they change it and return the
    // new state, not the previous one.
    EXPECT_FALSE(helper.FullRowSelect());
    EXPECT_FALSE(helper.GridLines());
    EXPECT_TRUE(helper.FullRowSelect(true));
    EXPECT_TRUE(helper.GridLines(true));
    EXPECT_FALSE(helper.FullRowSelect(false));
    EXPECT_TRUE(helper.GridLines()) << "grid lines do not follow full-row selection";
    EXPECT_FALSE(helper.GridLines(false));
    EXPECT_FALSE(helper.FullRowSelect());

    EXPECT_FALSE(helper.SingleSelection());
    EXPECT_FALSE(helper.SingleSelection(false));
    EXPECT_TRUE(helper.SelectItem(5));
    EXPECT_TRUE(helper.SelectItem(6));
    // GetSelectedIndex and SetSelectedIndex work in single-selection mode only. Two rows are
    // selected here and the answer is still -1.
    EXPECT_EQ(helper.GetSelectedIndex(), -1) << "without single selection";
    EXPECT_FALSE(helper.SetSelectedIndex(3));
    QItemSelectionModel *selection = helper.GetHwnd()->selectionModel();
    // selectedRows counts a row only if all its columns are selected, so SelectItem selects whole
    // rows even while full-row selection is off.
    EXPECT_EQ(selection->selectedRows().size(), 2);

    EXPECT_TRUE(helper.SingleSelection(true));
    EXPECT_TRUE(helper.SetSelectedIndex(7));
    EXPECT_EQ(helper.GetSelectedIndex(), 7);
    // In this mode selecting another row replaces the selection instead of adding to it, so one
    // row remains.
    EXPECT_TRUE(helper.SelectItem(9));
    EXPECT_EQ(helper.GetSelectedIndex(), 9);
    EXPECT_EQ(selection->selectedRows().size(), 1);
    // There are 50 rows, so 50 is one past the last. The refused call must leave the current
    // selection alone.
    EXPECT_FALSE(helper.SelectItem(50));
    EXPECT_EQ(helper.GetSelectedIndex(), 9);
    helper.DeselectItem(9);
    EXPECT_EQ(helper.GetSelectedIndex(), -1);
    EXPECT_FALSE(helper.SingleSelection(false));
}

TEST_F(ListViewTest, ClickRoutinesGetTheClickedCell)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 3);
    Recorder recorder;
    helper.SetFillHandler(recorder.routine());
    helper.SetItemCount(8); // leaves empty space below the rows
    helper.SingleSelection(true);
    showAndPaint();

    using Call = std::tuple<std::string, int, int>;
    std::vector<Call> calls;
    // Starts at -2 because -1 already means no selection; a routine that never ran can thus be
    // told from one that saw nothing selected.
    int selectedSeen = -2;
    ASSERT_TRUE(helper.SetClickHandler([&](int row, int column, int) {
        calls.emplace_back("click", row, column);
        // The selection is read inside the routine, since the point is that it is already updated
        // when the routine runs, not just after the click is over.
        selectedSeen = helper.GetSelectedIndex();
    }));
    ASSERT_TRUE(
        helper.SetDoubleClickHandler([&](int row, int column, int) { calls.emplace_back("double", row, column); }));
    ASSERT_TRUE(
        helper.SetRightClickHandler([&](int row, int column, int) { calls.emplace_back("right", row, column); }));

    QWidget *viewport = helper.GetHwnd()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellPoint(helper.GetHwnd(), 3, 1));
    EXPECT_EQ(calls, (std::vector<Call> {{"click", 3, 1}}));
    EXPECT_EQ(selectedSeen, 3) << "the routine sees the clicked row selected";
    EXPECT_EQ(helper.GetHotItem(), 3);

    // A double click as the system delivers it: press, release, double click, release.
    calls.clear();
    const QPoint cell42 = cellPoint(helper.GetHwnd(), 4, 2);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell42);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell42);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, cell42);
    // The whole list is compared, so a second click reported for the double click would fail as
    // surely as a missing call.
    EXPECT_EQ(calls, (std::vector<Call> {{"click", 4, 2}, {"double", 4, 2}}));

    calls.clear();
    QTest::mouseClick(viewport, Qt::RightButton, {}, cellPoint(helper.GetHwnd(), 5, 0));
    // Five pixels above the bottom edge lies below the eight rows. A click there still reaches the
    // routine, with -1 for row and column, so routines must expect that.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(calls, (std::vector<Call> {{"right", 5, 0}, {"click", -1, -1}}));
    // The click on empty space clears the hot item that earlier clicks had set.
    EXPECT_EQ(helper.GetHotItem(), -1);

    // Without a routine a click does nothing.
    calls.clear();
    // A null routine removes the old one; the call is accepted and later clicks find nothing to
    // run.
    helper.SetClickHandler(nullptr);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellPoint(helper.GetHwnd(), 1, 1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ListViewTest, RedrawAsksAgainForVisibleRowsOnly)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    addColumns(helper, 3);
    Recorder recorder;
    helper.SetFillHandler(recorder.routine());
    helper.SetItemCount(100000);
    showAndPaint();

    helper.EnsureVisible(5000);
    settle();
    const int top = helper.GetTopIndex();
    const int perPage = helper.GetCountPerPage();
    // The list must be well away from the top, or a redraw that wrongly started at row 0 would ask
    // for the same rows as a correct one.
    ASSERT_GT(top, perPage) << "scrolled beyond the first page";
    ASSERT_LE(top, 5000);
    ASSERT_GE(top + perPage, 5000);

    // The spy is attached before the redraw and read at the very end, so it covers both the redraw
    // and the emptying and refilling.
    QSignalSpy resets(helper.GetHwnd()->model(), &QAbstractItemModel::modelAboutToBeReset);
    recorder.asked.clear();
    helper.RedrawVisibleItems();
    settle();
    ASSERT_FALSE(recorder.asked.empty());
    EXPECT_GE(recorder.minRow(), top);
    EXPECT_LE(recorder.maxRow(), top + perPage);
    // Every wholly visible row must be asked for again in all three columns. The partly visible
    // row after them is allowed by the limit above but not required.
    for (int row = top; row < top + perPage; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NE(
                std::find(recorder.asked.begin(), recorder.asked.end(), std::pair(row, column)), recorder.asked.end())
                << row << ":" << column << " not asked again";

    // Emptying and refilling the list changes row counts without a model reset.
    helper.ClearItems();
    EXPECT_EQ(helper.GetItemCount(), 0);
    helper.SetItemCount(300);
    settle();
    EXPECT_EQ(helper.GetItemCount(), 300);
    // A model reset would make the view drop its selection and current cell, so changes in the
    // number of rows have to go through row insertion and removal.
    EXPECT_EQ(resets.count(), 0);
}

// ---------------------------------------------------------------------------------------------------

class ListViewDatabaseTest : public ListViewTest
{
protected:
    void SetUp() override
    {
        // The window and the list globals come first, as for the other tests; the database is
        // added to that.
        ListViewTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("friends.db")).toStdString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("listview_setup"));
            db.setDatabaseName(QString::fromStdString(m_file));
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE friends (uin INTEGER, name TEXT, level INTEGER)")));
            // One transaction for all inserts saves SQLite from committing each of the 250 rows to
            // disk separately.
            db.transaction();
            query.prepare(QStringLiteral("INSERT INTO friends VALUES (?, ?, ?)"));
            // Row i holds the number 10000 + i, a name ending in i, and the level i % 10, so
            // expected texts can be worked out from the row number. Each level occurs 25 times.
            for (int i = 0; i < kRows; ++i) {
                query.addBindValue(10000 + i);
                query.addBindValue(QStringLiteral("好友%1").arg(i));
                query.addBindValue(i % 10);
                ASSERT_TRUE(query.exec());
            }
            db.commit();
            db.close();
        }
        // The connection may be removed only when no QSqlDatabase or QSqlQuery object uses it any
        // more, which is why both live in the inner block.
        QSqlDatabase::removeDatabase(QStringLiteral("listview_setup"));
    }

    // Has to stay a multiple of 10, since a test expects kRows / 10 rows for one level, and the
    // last row is written out there as 249.
    static constexpr int kRows = 250;
    // The ordering makes list row i the record i inserted above; without it SQL promises no order.
    static constexpr char kQuery[] = "SELECT uin, name, level FROM friends ORDER BY uin";
    QTemporaryDir m_dir;
    std::string m_file;
};

TEST_F(ListViewDatabaseTest, BoundListShowsTheQuery)
{
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    ASSERT_TRUE(helper.BindDatabase(m_file, "", kQuery));
    QTableView *list = helper.GetHwnd();
    // The property on the list shows whether it is bound, while DbBindingCount counts bindings
    // across all lists; both have to follow every bind and unbind.
    EXPECT_EQ(list->property(kBoundDatabaseProperty).toInt(), 1);
    EXPECT_EQ(DbBindingCount(), 1);
    // The columns come from the query: three fields give three columns, titled with the field
    // names and 100 wide, without a call to InsertColumn.
    ASSERT_EQ(helper.ColumnCount(), 3);
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 100);
    EXPECT_EQ(helper.GetItemCount(), kRows);
    showAndPaint();
    EXPECT_EQ(cellText(list, 0, 1), "好友0");
    EXPECT_EQ(helper.GetItemText(249, 0), "10249");
    // GetFieldValue takes no row, so it depends on the read just before it. Processing events in
    // between could paint other rows and make another record the current one.
    EXPECT_EQ(helper.GetFieldValue("name"), "好友249") << "the record last read is the current one";
    EXPECT_EQ(helper.GetFieldValue("nothing"), "");
    EXPECT_EQ(helper.GetItemText(3, 2), "3");

    // A second list bound at the same time serves its own query.
    ListViewHelper other;
    ASSERT_TRUE(other.Create(&parent, 0, 0, 100, 100));
    ASSERT_TRUE(other.BindDatabase(m_file, "", "SELECT name FROM friends WHERE level = 9 ORDER BY uin"));
    EXPECT_EQ(DbBindingCount(), 2);
    // Level 9 belongs to records 9, 19, 29 and so on: 25 rows, the first of which is number 9.
    EXPECT_EQ(other.GetItemCount(), kRows / 10);
    EXPECT_EQ(other.GetItemText(0, 0), "好友9");
    // Reading the second list must not have moved or replaced the first list's query.
    EXPECT_EQ(helper.GetItemText(0, 1), "好友0");

    helper.UnbindDatabase();
    // Only the first list's binding goes; the other list stays bound. Columns and rows that came
    // from the query disappear with it.
    EXPECT_EQ(DbBindingCount(), 1);
    EXPECT_EQ(helper.ColumnCount(), 0);
    EXPECT_EQ(helper.GetItemCount(), 0);
    EXPECT_EQ(list->property(kBoundDatabaseProperty).toInt(), 0);
    // Lets any pending repaint run on the emptied list, which must cope without its query.
    settle();
}

TEST_F(ListViewDatabaseTest, FailedBindingLeavesTheListUnbound)
{
    // This file exists and can be read, so binding fails because of its content and not because it
    // is missing.
    QFile notDatabase(m_dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notDatabase.open(QIODevice::WriteOnly));
    notDatabase.write("plain text, not a database\n");
    notDatabase.close();

    struct Case
    {
        const char *name;
        std::string file;
        std::string query;
    };
    const Case cases[] = {
        {"bad SQL", m_file, "SELEKT uin FROM friends"},
        {"missing table", m_file, "SELECT * FROM enemies"},
        {"missing file", m_dir.filePath(QStringLiteral("none.db")).toStdString(), kQuery},
        {"empty query", m_file, ""},
        {"not a database (ODBC, no Access driver)", notDatabase.fileName().toStdString(), kQuery},
    };
    ListViewHelper helper;
    ASSERT_TRUE(helper.Create(&parent, 0, 0, 400, 300));
    showAndPaint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every round binds successfully first. A failed attempt must therefore also undo the
        // earlier binding, not just refrain from making a new one.
        ASSERT_TRUE(helper.BindDatabase(m_file, "", kQuery)) << "bound before";
        EXPECT_FALSE(helper.BindDatabase(c.file, "", c.query));
        EXPECT_EQ(helper.GetHwnd()->property(kBoundDatabaseProperty).toInt(), 0);
        EXPECT_EQ(helper.ColumnCount(), 0);
        EXPECT_EQ(helper.GetItemCount(), 0);
        EXPECT_EQ(DbBindingCount(), 0);
        // No record of the earlier binding may remain readable after the failure.
        EXPECT_EQ(helper.GetFieldValue("name"), "");
        // The window is on screen, so this paints the list in its unbound state before the next
        // round.
        settle();
    }

    // A query without rows binds, with neither rows nor columns.
    EXPECT_TRUE(helper.BindDatabase(m_file, "", "SELECT * FROM friends WHERE level > 100"));
    // Levels run from 0 to 9, so the query is valid but matches nothing. Binding succeeds, and
    // callers cannot take a column count of 0 as a sign of failure.
    EXPECT_EQ(helper.ColumnCount(), 0);
    EXPECT_EQ(helper.GetItemCount(), 0);

    ListViewHelper noList;
    // This helper never created a list, so even a good file and query have nothing to be bound to.
    EXPECT_FALSE(noList.BindDatabase(m_file, "", kQuery));
}

} // namespace
