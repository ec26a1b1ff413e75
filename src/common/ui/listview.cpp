/*
 * Shows a table whose cells are not stored: the model keeps a row count and the columns, and
 * FillItem fetches a cell when it is painted or read. For an ordinary list it calls the fill
 * routine; for a bound one it reads a SQL query through an entry in the shared binding table.
 * Routines and the bound flag travel from ListViewHelper to the widget as dynamic properties, so
 * copies of a helper act on the same list. Create has to succeed before the other calls have a
 * list to work on.
 */
#include "common/ui/listview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <QAbstractTableModel>
#include <QDynamicPropertyChangeEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>

namespace Common::ListViewDetail {

// Routines travel in properties; a shared pointer lets the list call a routine that replaces itself.
struct FillSlot
{
    std::shared_ptr<const FillRoutine> routine;
};
struct ClickSlot
{
    std::shared_ptr<const ClickRoutine> routine;
};

} // namespace Common::ListViewDetail

// QVariant::fromValue and value need these declarations to carry the slots, and the macro has to
// stand outside any namespace, before the first use.
Q_DECLARE_METATYPE(Common::ListViewDetail::FillSlot)
Q_DECLARE_METATYPE(Common::ListViewDetail::ClickSlot)

namespace Common {

using ListViewDetail::ClickSlot;
using ListViewDetail::FillSlot;

// ---------------------------------------------------------------------------------------------------
// Database side: a named Qt SQL connection and a scrollable query on it.

struct DbConnection
{
    // The counter gives each object its own connection name ("..._1", then "..._2"), so two lists
    // never share or close each other's connection.
    DbConnection()
        : name(QStringLiteral("kovrel_listview_%1").arg(++s_counter))
    {
    }
    // Qt wants no QSqlDatabase copy or query alive when a connection is removed. close() uses only
    // a temporary copy, and DbRecordset holds a shared pointer to this object, so its query goes
    // first.
    ~DbConnection()
    {
        close();
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    }
    // The destructor removes the connection by name; a copy with the same name would remove it
    // from under the other object.
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    bool open(const QString &driver, const QString &databaseName)
    {
        close();
        // A connection keeps its driver for life, so a change of driver means removing it and
        // adding it again. The temporary in the condition is gone before removeDatabase runs.
        if (QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).driverName() != driver)
            QSqlDatabase::removeDatabase(name);
        // The false argument keeps Qt from opening the connection as a side effect of looking it
        // up; the database name is not set yet.
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(databaseName);
        return db.open();
    }
    void close()
    {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::database(name, false).close();
    }
    bool isOpen() const { return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen(); }
    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    const QString name;
    static inline std::atomic<int> s_counter = 0;
};

struct DbRecordset
{
    // Declared before the query so that the query goes first.
    std::shared_ptr<DbConnection> connection;
    std::unique_ptr<QSqlQuery> query;

    bool open(const std::shared_ptr<DbConnection> &on, const QString &sql)
    {
        // Drops the old query before the connection it ran on is replaced.
        close();
        connection = on;
        query = std::make_unique<QSqlQuery>(on->database());
        // Cells are painted and read in any row order, so the query must be able to move
        // backwards. Qt wants this set before exec.
        query->setForwardOnly(false);
        return query->exec(sql);
    }
    void close()
    {
        query.reset();
        connection.reset();
    }
    // May leave the query on its last record, so a caller that cares about the position must set
    // it again, as BindDatabase does with first().
    int recordCount()
    {
        if (!query || !query->isActive() || !query->isSelect())
            return 0;
        // Drivers that know the size answer at once; a size of -1, meaning not known, becomes 0.
        if (query->driver() && query->driver()->hasFeature(QSqlDriver::QuerySize))
            return std::max(0, query->size());
        // Other drivers, SQLite among them, have to walk to the end: with three records at() is 2
        // there, which gives 3. An empty result makes last() fail and gives 0.
        return query->last() ? query->at() + 1 : 0;
    }
    int fieldCount() const { return query ? query->record().count() : 0; }
    std::string text(int field) const
    {
        // Off any record, for instance after a seek that failed, the text is empty instead of a
        // read from an invalid position.
        if (!query || !query->isValid())
            return {};
        return query->value(field).toString().toStdString();
    }
};

namespace {

// Ties a list to the query that feeds it. The connection is declared before the recordset, so the
// recordset is destroyed first.
struct DbBinding
{
    // Becomes null when the widget dies, so a new list that happens to get the same address cannot
    // match an old entry.
    QPointer<QTableView> list;
    std::shared_ptr<DbConnection> connection;
    std::shared_ptr<DbRecordset> recordset;
    int fieldCount = 0;
    // The row FillItem last moved the query to; -1 makes the first fill seek whatever row it asks
    // for.
    int currentRow = -1;
};

// Never destroyed: releasing Qt SQL connections during static destruction is not safe, so
// FreeListViewGlobals empties it while Qt still runs.
std::vector<DbBinding> &bindings()
{
    static auto *table = new std::vector<DbBinding>;
    return *table;
}

DbBinding *findBinding(const QTableView *list)
{
    // The returned pointer points into the vector and holds only until an entry is added or
    // erased, so use it at once and do not keep it.
    for (DbBinding &binding : bindings())
        if (binding.list && binding.list.data() == list)
            return &binding;
    return nullptr;
}

bool isSqliteFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The length is given because the signature's sixteenth byte is a zero, which a plain C string
    // would drop. A file shorter than 16 bytes cannot match.
    static const QByteArray magic("SQLite format 3\0", 16);
    return file.read(16) == magic;
}

// ---------------------------------------------------------------------------------------------------
// The list widget and its model.

struct Column
{
    QString title;
    Qt::Alignment alignment = Qt::AlignLeft;
    int image = -1;
    bool imageOnRight = false;
};

// The defaults describe a blank cell, which is what FillItem returns when there is nothing to ask.
struct FilledCell
{
    std::string text;
    int image = -1;
    int itemData = 0;
};

class ListView;

// Declared here because the model calls it, while its body needs the complete ListView further
// down.
FilledCell FillItem(ListView &list, int row, int column);

// A flat table model without cell data: each request for text, image or item data goes to
// FillItem, so a change of data needs only a repaint, not an update here.
class ListModel final : public QAbstractTableModel
{
public:
    explicit ListModel(ListView *list);

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        // Alignment belongs to the column, so it is answered without running the fill routine.
        if (role == Qt::TextAlignmentRole)
            return alignment(index.column());
        if (!needsFill(role))
            return {};
        return cellValue(FillItem(*m_list, index.row(), index.column()), role);
    }

    // Item delegates ask for all their roles at once: one fill serves them all.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
            for (QModelRoleData &roleData : roleDataSpan)
                roleData.clearData();
            return;
        }
        // The fill routine may be costly, so it is skipped when the view asks only for roles that
        // it does not supply. Roles left unanswered must be cleared, as the span may hold old
        // values.
        const bool fill = std::any_of(roleDataSpan.begin(), roleDataSpan.end(),
            [](const QModelRoleData &roleData) { return needsFill(roleData.role()); });
        FilledCell cell;
        if (fill)
            cell = FillItem(*m_list, index.row(), index.column());
        for (QModelRoleData &roleData : roleDataSpan) {
            if (roleData.role() == Qt::TextAlignmentRole)
                roleData.setData(alignment(index.column()));
            else if (fill && needsFill(roleData.role()))
                roleData.setData(cellValue(cell, roleData.role()));
            else
                roleData.clearData();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return m_columns[static_cast<size_t>(section)].title;
        if (role == Qt::TextAlignmentRole)
            return alignment(section);
        return {};
    }

    // Reports only the difference, so selection and scroll position survive for the rows that
    // stay. Going from 5 to 8 inserts rows 5 to 7, going back removes the same three, and an equal
    // count emits nothing.
    void setCount(int count)
    {
        count = std::max(0, count);
        if (count > m_count) {
            beginInsertRows({}, m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < m_count) {
            beginRemoveRows({}, count, m_count - 1);
            m_count = count;
            endRemoveRows();
        }
    }

    // Expects at between 0 and the column count; InsertColumn brings it into that range. The begin
    // and end calls must enclose the change, since the header adds its section from them.
    void insertListColumn(int at, Column column)
    {
        beginInsertColumns({}, at, at);
        m_columns.insert(m_columns.begin() + at, std::move(column));
        endInsertColumns();
    }
    void removeListColumn(int at)
    {
        beginRemoveColumns({}, at, at);
        m_columns.erase(m_columns.begin() + at);
        endRemoveColumns();
    }
    // Does no range check, so callers compare the index with columnCount() first. The reference
    // holds only until a column is inserted or removed.
    Column &column(int index) { return m_columns[static_cast<size_t>(index)]; }
    void columnChanged(int index) { emit headerDataChanged(Qt::Horizontal, index, index); }

    // The cells of these rows are asked for again when next painted.
    void rowsChanged(int first, int last)
    {
        // Without rows or columns there is no valid index to report, and the clamps below would
        // get an upper bound under their lower one.
        if (m_count == 0 || m_columns.empty())
            return;
        // Callers may pass a range past the end: with 10 rows, 8 to 14 becomes 8 to 9.
        first = std::clamp(first, 0, m_count - 1);
        last = std::clamp(last, first, m_count - 1);
        emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
    }

private:
    // Lists the roles whose value comes from FillItem; a new one must be added here and in
    // cellValue together.
    static bool needsFill(int role)
    {
        return role == Qt::DisplayRole || role == kCellImageRole || role == kCellItemDataRole;
    }
    QVariant alignment(int column) const
    {
        return (m_columns[static_cast<size_t>(column)].alignment | Qt::AlignVCenter).toInt();
    }
    static QVariant cellValue(const FilledCell &cell, int role)
    {
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(cell.text);
        case kCellImageRole:
            // An image of -1 means none and becomes an empty variant, so that the role reads as
            // not set.
            return cell.image != -1 ? QVariant(cell.image) : QVariant();
        case kCellItemDataRole:
            return cell.itemData;
        default:
            return {};
        }
    }

    // Not owned: the list is this model's parent and outlives it.
    ListView *m_list;
    int m_count = 0;
    std::vector<Column> m_columns;
};

// Without full-row selection only the first column shows the selection, as a report list does.
class ListDelegate final : public QStyledItemDelegate
{
public:
    ListDelegate(ListView *list);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    ListView *m_list;
};

class ListView final : public QTableView
{
public:
    explicit ListView(QWidget *parent)
        : QTableView(parent)
        , m_model(new ListModel(this))
    {
        // The view takes ownership of neither model nor delegate; both are freed because the list
        // is their parent.
        setModel(m_model);
        setItemDelegate(new ListDelegate(this));
        setWindowTitle(QStringLiteral("ListViewHelper"));
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // With scrolling per item the vertical bar's value is a row number, which EnsureVisible
        // relies on.
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setShowGrid(false);
        setWordWrap(false);
        setSortingEnabled(false);
        setCornerButtonEnabled(false);
        setTabKeyNavigation(false);
        verticalHeader()->hide();
        // All rows share one fixed height, which GetCountPerPage divides by. The minimum is
        // lowered first so that the style's own minimum cannot raise the height set below.
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setHighlightSections(false);
        // Without tracking, mouse moves arrive only while a button is held, and the hot row would
        // not follow the pointer.
        viewport()->setMouseTracking(true);
    }

    ListModel *listModel() const { return m_model; }
    std::shared_ptr<const FillRoutine> fillRoutine() const { return m_fill; }
    bool bound() const { return m_bound; }
    bool fullRowSelect() const { return m_fullRowSelect; }
    // Only the painting depends on this flag, through ListDelegate, so a repaint is enough and the
    // selection stays as it is.
    void setFullRowSelect(bool on)
    {
        m_fullRowSelect = on;
        viewport()->update();
    }
    // The remembered row may have been removed since the last mouse move; it then counts as no
    // row.
    int hotRow() const { return m_hotRow < m_model->rowCount() ? m_hotRow : -1; }
    int rowHeight() const { return verticalHeader()->defaultSectionSize(); }
    // Scroll ranges follow row and column changes only after a delayed layout; operations that read
    // or set the scroll position need them now.
    void layoutNow()
    {
        executeDelayedItemsLayout();
        updateGeometries();
    }

protected:
    // Qt sends this event from within setProperty, so the cached routine and flag are current as
    // soon as a helper's call returns. FillItem reads these copies for every cell and is spared a
    // property lookup.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange) {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
            if (name == kFillRoutineProperty)
                m_fill = property(kFillRoutineProperty).value<FillSlot>().routine;
            else if (name == kBoundDatabaseProperty)
                m_bound = property(kBoundDatabaseProperty).toInt() == 1;
        }
        return QTableView::event(event);
    }

    bool viewportEvent(QEvent *event) override
    {
        const char *click = nullptr;
        QPoint at;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            // rowAt gives -1 below the last row, which also means no hot row.
            m_hotRow = rowAt(static_cast<QMouseEvent *>(event)->position().toPoint().y());
            break;
        case QEvent::Leave:
            m_hotRow = -1;
            break;
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                click = kDoubleClickProperty;
                // Qt sends press, release, double-click, release. This flag silences the second
                // release, so a double-click runs the click routine once and the double-click
                // routine once.
                m_releaseEndsDoubleClick = true;
            }
            at = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && !m_releaseEndsDoubleClick)
                click = kClickProperty;
            else if (mouse->button() == Qt::RightButton)
                click = kRightClickProperty;
            if (mouse->button() == Qt::LeftButton)
                m_releaseEndsDoubleClick = false;
            at = mouse->position().toPoint();
            break;
        }
        default:
            break;
        }
        // Selection has changed on the press already, so a click routine sees the clicked row
        // selected. The routine runs last: it may well delete this list.
        const bool handled = QTableView::viewportEvent(event);
        // Only locals are used from here on, apart from the call itself, because the list may no
        // longer exist when dispatchClick returns.
        if (click)
            dispatchClick(click, at);
        return handled;
    }

private:
    void dispatchClick(const char *property, QPoint at)
    {
        // The local pointer keeps the routine alive while it runs, even if it deletes the list
        // that holds the property.
        const std::shared_ptr<const ClickRoutine> routine = this->property(property).value<ClickSlot>().routine;
        if (!routine || !*routine)
            return;
        int row = rowAt(at.y());
        int column = row < 0 ? -1 : columnAt(at.x());
        // A click right of the last column counts as a click on no row, so the routine gets either
        // a real cell or -1 for both.
        if (column < 0)
            row = -1;
        (*routine)(row, column, 0);
    }

    ListModel *m_model;
    std::shared_ptr<const FillRoutine> m_fill;
    bool m_bound = false;
    bool m_fullRowSelect = false;
    bool m_releaseEndsDoubleClick = false;
    int m_hotRow = -1;
};

// The list owns its model.
ListModel::ListModel(ListView *list)
    : QAbstractTableModel(list)
    , m_list(list)
{
}

ListDelegate::ListDelegate(ListView *list)
    : QStyledItemDelegate(list)
    , m_list(list)
{
}

void ListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The selection model still holds whole rows; only the painted state is dropped for the other
    // columns.
    if (!m_list->fullRowSelect() && index.column() != 0)
        option->state &= ~QStyle::State_Selected;
}

// The single source of cell contents, for painting as well as for GetItemText and GetItemData. It
// returns a blank cell when a list has neither binding nor routine.
FilledCell FillItem(ListView &list, int row, int column)
{
    FilledCell cell;
    if (list.bound()) {
        DbBinding *binding = findBinding(&list);
        if (!binding || !binding->recordset || !binding->recordset->query)
            return cell;
        // The cells of one row tend to be asked for together: painting row 3 with five columns
        // seeks once and reads five times. It also leaves the query on that row, and GetFieldValue
        // reads from there.
        if (binding->currentRow != row) {
            binding->currentRow = row;
            binding->recordset->query->seek(row);
        }
        cell.text = binding->recordset->text(column);
        return cell;
    }
    // Held for the whole call, so the routine may install another one while it runs.
    const std::shared_ptr<const FillRoutine> fill = list.fillRoutine();
    if (!fill || !*fill)
        return cell;
    CellRequest request;
    request.row = row;
    request.column = column;
    // Starts zeroed, so a routine that writes nothing yields an empty text.
    char text[kCellTextSize] = {};
    (*fill)(&request, text, 0);
    // strnlen stops at the buffer's end even when the routine filled it without a closing zero.
    cell.text.assign(text, strnlen(text, sizeof text));
    cell.image = request.image;
    cell.itemData = request.itemData;
    return cell;
}

// Cuts text to at most limit bytes without splitting a UTF-8 character.
std::string cutText(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    // Bytes of the form 10xxxxxx continue a character. Cutting "abé" (4 bytes) to 3 finds such a
    // byte at index 3 and steps back to the é's first byte at 2, which leaves "ab".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

ListViewHelper::ListViewHelper() = default;
ListViewHelper::~ListViewHelper() = default;
ListViewHelper::ListViewHelper(const ListViewHelper &other) = default;
ListViewHelper &ListViewHelper::operator=(const ListViewHelper &other) = default;

// The copy refers to the same widget and, if already made, the same connection and recordset; no
// second list appears.
ListViewHelper ListViewHelper::Copy() const
{
    return *this;
}

namespace {
// The static cast holds because Create is where m_list gets its widget, and it makes a ListView.
ListView *asList(const QPointer<QTableView> &list)
{
    return static_cast<ListView *>(list.data());
}
} // namespace

bool ListViewHelper::IsValid() const
{
    return !m_list.isNull();
}

QTableView *ListViewHelper::GetHwnd()
{
    return m_list.data();
}

bool ListViewHelper::Create(QWidget *parent, int x, int y, int width, int height, bool noHeader)
{
    // A helper handles one list at a time. Once that widget is destroyed its pointer turns null,
    // and Create works again.
    if (IsValid() || !parent)
        return false;
    // The parent owns the widget, so destroying the helper leaves the list on screen.
    auto *list = new ListView(parent);
    list->setGeometry(x, y, width, height);
    if (noHeader)
        list->horizontalHeader()->hide();
    list->show();
    m_list = list;
    return true;
}

// An empty routine is stored as a null pointer, which takes the old one away and makes FillItem
// return blank cells.
void ListViewHelper::SetFillHandler(FillRoutine routine)
{
    if (QTableView *list = m_list.data())
        list->setProperty(kFillRoutineProperty,
            QVariant::fromValue(
                FillSlot {routine ? std::make_shared<const FillRoutine>(std::move(routine)) : nullptr}));
}

namespace {
// Shared by the three click setters, which differ only in the property name that viewportEvent
// later picks by mouse event. False means that there is no list.
bool setClickRoutine(QTableView *list, const char *property, ClickRoutine routine)
{
    if (!list)
        return false;
    list->setProperty(property,
        QVariant::fromValue(ClickSlot {routine ? std::make_shared<const ClickRoutine>(std::move(routine)) : nullptr}));
    return true;
}
} // namespace

bool ListViewHelper::SetClickHandler(ClickRoutine routine)
{
    return setClickRoutine(m_list.data(), kClickProperty, std::move(routine));
}

bool ListViewHelper::SetDoubleClickHandler(ClickRoutine routine)
{
    return setClickRoutine(m_list.data(), kDoubleClickProperty, std::move(routine));
}

bool ListViewHelper::SetRightClickHandler(ClickRoutine routine)
{
    return setClickRoutine(m_list.data(), kRightClickProperty, std::move(routine));
}

// Without a value this only reads the setting; either way it returns the state now in force, or
// false when there is no list. GridLines and SingleSelection work the same way.
bool ListViewHelper::FullRowSelect(std::optional<bool> on)
{
    ListView *list = asList(m_list);
    if (!list)
        return false;
    if (on)
        list->setFullRowSelect(*on);
    return list->fullRowSelect();
}

bool ListViewHelper::GridLines(std::optional<bool> on)
{
    ListView *list = asList(m_list);
    if (!list)
        return false;
    if (on)
        list->setShowGrid(*on);
    return list->showGrid();
}

bool ListViewHelper::SingleSelection(std::optional<bool> on)
{
    ListView *list = asList(m_list);
    if (!list)
        return false;
    if (on)
        list->setSelectionMode(*on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    return list->selectionMode() == QAbstractItemView::SingleSelection;
}

int ListViewHelper::ColumnCount()
{
    ListView *list = asList(m_list);
    return list ? list->listModel()->columnCount() : 0;
}

void ListViewHelper::DeleteColumn(int index)
{
    ListView *list = asList(m_list);
    if (list && index >= 0 && index < list->listModel()->columnCount())
        list->listModel()->removeListColumn(index);
}

int ListViewHelper::InsertColumn(
    int index, const std::string &title, int width, int alignment, int image, bool imageOnRight)
{
    ListView *list = asList(m_list);
    if (!list)
        return -1;
    const int count = list->listModel()->columnCount();
    // An index out of range appends: with three columns, both -1 and 9 become 3.
    const int at = index < 0 || index > count ? count : index;
    Column column;
    column.title = QString::fromUtf8(title);
    // 1 centres, 2 aligns right, and any other number falls back to left.
    column.alignment = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
    column.image = image;
    column.imageOnRight = imageOnRight;
    list->listModel()->insertListColumn(at, std::move(column));
    // Must follow the insertion, because the header has no section at this position before. A
    // negative width becomes 0.
    list->horizontalHeader()->resizeSection(at, std::max(0, width));
    return at;
}

void ListViewHelper::SetColumnTitle(int index, const std::string &title)
{
    ListView *list = asList(m_list);
    if (!list || index < 0 || index >= list->listModel()->columnCount())
        return;
    list->listModel()->column(index).title = QString::fromUtf8(title);
    // The title was changed behind the header's back, so it has to be told to ask again.
    list->listModel()->columnChanged(index);
}

void ListViewHelper::SetColumnWidth(int index, int width)
{
    ListView *list = asList(m_list);
    if (list && index >= 0 && index < list->listModel()->columnCount())
        list->horizontalHeader()->resizeSection(index, std::max(0, width));
}

void ListViewHelper::SetColumnImage(int index, int image)
{
    ListView *list = asList(m_list);
    if (!list || index < 0 || index >= list->listModel()->columnCount())
        return;
    list->listModel()->column(index).image = image;
    list->listModel()->columnChanged(index);
}

void ListViewHelper::SetItemCount(int count)
{
    ListView *list = asList(m_list);
    if (!list)
        return;
    // An unchanged count emits no signal, which is why the repaint below is asked for explicitly.
    list->listModel()->setCount(count);
    // Every row may show other data now.
    list->viewport()->update();
}

int ListViewHelper::GetItemCount()
{
    ListView *list = asList(m_list);
    return list ? list->listModel()->rowCount() : 0;
}

void ListViewHelper::ClearItems()
{
    SetItemCount(0);
}

int ListViewHelper::GetSelectedIndex()
{
    ListView *list = asList(m_list);
    if (!list || !SingleSelection())
        return -1;
    // Ranges come in no fixed order, so the topmost row is searched for: ranges 5 to 7 and 2 to 2
    // give 2. With none selected the result stays -1.
    int first = -1;
    for (const QItemSelectionRange &range : list->selectionModel()->selection())
        if (first < 0 || range.top() < first)
            first = range.top();
    return first;
}

// Works in single selection only. There SelectItem refuses -1, so use DeselectItem(-1) to clear
// the selection.
bool ListViewHelper::SetSelectedIndex(int index)
{
    if (!SingleSelection())
        return false;
    return SelectItem(index);
}

bool ListViewHelper::SelectItem(int index)
{
    ListView *list = asList(m_list);
    if (!list)
        return false;
    ListModel *model = list->listModel();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    // Without columns a row has no model index, so it cannot be selected.
    if (columns == 0 || index < -1 || index >= rows)
        return false;
    // -1 stands for all rows, which makes sense only with multiple selection; otherwise nothing
    // changes and the result is false.
    if (index == -1) {
        if (rows > 0 && !SingleSelection())
            list->selectionModel()->select(
                QItemSelection(model->index(0, 0), model->index(rows - 1, columns - 1)), QItemSelectionModel::Select);
        return rows > 0 && !SingleSelection();
    }
    // Qt does not apply the view's selection mode to changes made through the selection model, so
    // single selection has to clear the old row itself.
    const auto mode = SingleSelection() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
    list->selectionModel()->select(model->index(index, 0), mode | QItemSelectionModel::Rows);
    return true;
}

void ListViewHelper::DeselectItem(int index)
{
    ListView *list = asList(m_list);
    if (!list)
        return;
    ListModel *model = list->listModel();
    // As in SelectItem, -1 means every row, but here it works in both selection modes.
    if (index == -1)
        list->selectionModel()->clearSelection();
    else if (index >= 0 && index < model->rowCount() && model->columnCount() > 0)
        list->selectionModel()->select(
            model->index(index, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

int ListViewHelper::GetHotItem()
{
    ListView *list = asList(m_list);
    return list ? list->hotRow() : -1;
}

std::string ListViewHelper::GetItemText(int row, int column)
{
    ListView *list = asList(m_list);
    // Column 0 is accepted even before any column exists, so a fill routine can be asked for a
    // row's main text.
    if (!list || row < 0 || row >= list->listModel()->rowCount() || column < 0
        || column >= std::max(1, list->listModel()->columnCount()))
        return {};
    // Runs a fresh fill each time and leaves room for a closing zero within kItemTextSize. On a
    // bound list it also moves the query to this row.
    return cutText(FillItem(*list, row, column).text, kItemTextSize - 1);
}

int ListViewHelper::GetItemData(int row)
{
    ListView *list = asList(m_list);
    if (!list || row < 0 || row >= list->listModel()->rowCount())
        return 0;
    // Item data belongs to the row and is taken from the fill of column 0. A bound list supplies
    // none, so the result there is 0.
    return FillItem(*list, row, 0).itemData;
}

void ListViewHelper::EnsureVisible(int row)
{
    ListView *list = asList(m_list);
    if (!list || row < 0 || row >= list->listModel()->rowCount())
        return;
    // After a recent SetItemCount the bar still has its old range, and setValue would be cut to
    // it.
    list->layoutNow();
    const int top = GetTopIndex();
    const int perPage = std::max(1, GetCountPerPage());
    QScrollBar *bar = list->verticalScrollBar();
    if (row < top) {
        bar->setValue(row);
    } else if (row >= top + perPage) {
        // A row that shows in part is visible enough.
        const bool partlyShown = list->rowViewportPosition(row) < list->viewport()->height();
        // Scrolls just far enough to make the row the last whole one: with 5 rows per page, row 20
        // puts row 16 on top.
        if (!partlyShown)
            bar->setValue(row - perPage + 1);
    }
}

void ListViewHelper::RedrawVisibleItems()
{
    ListView *list = asList(m_list);
    if (!list)
        return;
    const int top = GetTopIndex();
    // The range includes one row beyond the whole ones, which covers a row cut off at the lower
    // edge. rowsChanged trims it to the rows that exist.
    list->listModel()->rowsChanged(top, top + GetCountPerPage());
}

int ListViewHelper::GetTopIndex()
{
    ListView *list = asList(m_list);
    if (!list)
        return 0;
    list->layoutNow();
    // rowAt gives -1 for an empty list, which becomes 0.
    return std::max(0, list->rowAt(0));
}

int ListViewHelper::GetCountPerPage()
{
    ListView *list = asList(m_list);
    if (!list)
        return 0;
    // Counts whole rows only: a viewport 105 pixels high with rows of 20 gives 5.
    return list->viewport()->height() / std::max(1, list->rowHeight());
}

void ListViewHelper::UnbindDatabase()
{
    ListView *list = asList(m_list);
    if (!list || !list->bound())
        return;
    // Comes first, so that a cell asked for during the teardown no longer goes to the query being
    // closed.
    list->setProperty(kBoundDatabaseProperty, 0);
    SetItemCount(0);
    // The count is taken once and the front column removed that many times, so no index has to
    // follow the shrinking list.
    for (int n = ColumnCount(); n > 0; --n)
        DeleteColumn(0);
    auto &table = bindings();
    const auto it = std::find_if(table.begin(), table.end(),
        [list](const DbBinding &binding) { return binding.list && binding.list.data() == list; });
    // The entry is closed as well as this helper's own members, since a copy of the helper may
    // have made the binding. Queries close before their connections.
    if (it != table.end()) {
        if (it->recordset)
            it->recordset->close();
        if (it->connection)
            it->connection->close();
        table.erase(it);
    }
    if (m_recordset)
        m_recordset->close();
    if (m_connection)
        m_connection->close();
}

bool ListViewHelper::BindDatabase(const std::string &file, const std::string &password, const std::string &query)
{
    ListView *list = asList(m_list);
    if (!list)
        return false;
    // Runs before the checks, so even a call that fails for a bad file or an empty query ends the
    // earlier binding.
    UnbindDatabase();
    const QString path = QString::fromUtf8(file);
    if (file.empty() || !QFileInfo::exists(path) || query.empty())
        return false;
    if (!m_connection)
        m_connection = std::make_shared<DbConnection>();
    if (!m_recordset)
        m_recordset = std::make_shared<DbRecordset>();

    // The file's content decides the driver, not its extension. A file without the SQLite
    // signature goes to ODBC if that driver exists; otherwise the connection stays closed and the
    // call fails below.
    if (isSqliteFile(path)) {
        m_connection->open(QStringLiteral("QSQLITE"), path);
    } else if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) {
        const std::string text = password.empty()
            ? "DBQ=" + file + ";DRIVER={Microsoft Access Driver (*.mdb)};"
            : "driver={microsoft access driver (*.mdb)};;uid=admin;pwd=" + password + ";dbq=" + file;
        m_connection->open(QStringLiteral("QODBC"), QString::fromUtf8(text));
    }
    if (!m_connection->isOpen())
        return false;

    list->setProperty(kBoundDatabaseProperty, 1);
    // A query that fails leaves nothing bound rather than an empty list that claims success.
    if (!m_recordset->open(m_connection, QString::fromUtf8(query))) {
        list->setProperty(kBoundDatabaseProperty, 0);
        m_recordset->close();
        m_connection->close();
        return false;
    }
    const int count = m_recordset->recordCount();
    // Counting may have left the query at the end. Until a cell is filled, GetFieldValue reads
    // this first record.
    m_recordset->query->first(); // a fresh recordset stands on its first record
    const int fields = m_recordset->fieldCount();
    // A query that succeeds without records gets no columns, yet the list counts as bound and the
    // call returns true.
    if (count > 0) {
        const QSqlRecord record = m_recordset->query->record();
        // Field i becomes column i, and FillItem uses the column number as the field number, so
        // the order must match.
        for (int i = 0; i < fields; ++i)
            InsertColumn(i, record.fieldName(i).toStdString(), 100, 0);
    }
    // The entry has to exist before rows appear, because fills for a bound list without one come
    // out blank.
    bindings().push_back(DbBinding {list, m_connection, m_recordset, fields, -1});
    SetItemCount(count);
    return true;
}

std::string ListViewHelper::GetFieldValue(const std::string &fieldName)
{
    // Reads the record the query stands on: the row last filled by painting, GetItemText or
    // GetItemData, or the first one after binding. To read a certain row, call GetItemText for it
    // just before.
    if (!m_recordset || !m_recordset->query || !m_recordset->query->isValid())
        return {};
    const int index = m_recordset->query->record().indexOf(QString::fromUtf8(fieldName));
    // An unknown field name gives an empty string, the same as an empty field.
    return index < 0 ? std::string() : m_recordset->text(index);
}

void InitListViewGlobals()
{
    bindings().clear();
}

// Call while the application object still exists. A list that is still marked as bound shows blank
// cells afterwards, as FillItem finds no entry for it.
void FreeListViewGlobals()
{
    for (DbBinding &binding : bindings()) {
        // The recordset goes first because its query needs the connection. Helpers that share
        // these objects keep them alive until they let go as well.
        binding.recordset.reset();
        binding.connection.reset();
    }
    bindings().clear();
}

// Counts table entries, which BindDatabase adds and which go through UnbindDatabase or when the
// table is emptied.
int DbBindingCount()
{
    return static_cast<int>(bindings().size());
}

} // namespace Common
