/*
 * Finds the texts of a window that do not fit their widgets or are partly painted over by a
 * sibling. The walk turns every page of the visible tab widgets, picks a check by widget type, and
 * asks the widget's style how much room the text gets. Each check measures the text with the
 * widget's own font and adds a Cut to one shared list when it is too large. Labels, check boxes
 * and radio buttons whose text fits are then tested for siblings lying over it. The list ends up
 * as report lines without repeats. The window must be on screen, since widgets that are not
 * visible are skipped.
 */
#include "support/captions.h"

#include <set>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

namespace Testing {

namespace {

// QLineEdit keeps this much room on each side of its text, and one pixel for the cursor.
constexpr int kLineEditMargin = 2;

// One finding. The widget is borrowed and its name is read only when the report is written, so it
// must outlive the walk.
struct Cut
{
    const QWidget *widget;
    QString text;
    QString why;
};

// horizontalAdvance() does not break lines, so a text with newlines has to be measured line by
// line.
int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

// An empty text counts as one line, and a trailing newline adds one.
int lineCount(const QString &text)
{
    return int(text.count(QLatin1Char('\n'))) + 1;
}

// Where a text of the given width sits in a rectangle, by its horizontal alignment.
QRect placed(const QRect &room, int width, int height, Qt::Alignment alignment)
{
    // QRect::right() is the last pixel inside, hence the + 1. In a room 100 wide starting at 10, a
    // text 30 wide starts at 45 when centred and at 80 when aligned right.
    int x = room.left();
    if (alignment & Qt::AlignHCenter)
        x = room.left() + (room.width() - width) / 2;
    else if (alignment & Qt::AlignRight)
        x = room.right() + 1 - width;
    return QRect(x, room.top() + (room.height() - height) / 2, width, height);
}

// Whether sibling, drawn above a text's widget, paints over a part of it. Labels and group boxes paint
// no background: only their own texts can.
bool paintsOver(const QWidget *sibling, const QRect &part)
{
    // Both rectangles must be in the parent's coordinates, which is what geometry() gives.
    if (!sibling->isVisible() || !sibling->geometry().intersects(part))
        return false;
    if (auto *label = qobject_cast<const QLabel *>(sibling))
        return !label->text().isEmpty() || !label->pixmap().isNull() || label->autoFillBackground();
    return !qobject_cast<const QGroupBox *>(sibling);
}

// The parts of a one-line text that are not blank, as rectangles in the widget's coordinates: a caption
// may leave blanks for a control to sit in.
std::vector<QRect> inkedParts(const QFontMetrics &metrics, const QString &text, const QRect &textRect)
{
    std::vector<QRect> parts;
    qsizetype start = -1;
    // Runs one step past the end, which counts as blank, so that a part reaching the last
    // character is closed too. "ab  cd" gives two parts, characters 0 to 1 and 4 to 5, each placed
    // by the width of the text before it.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text[i].isSpace();
        if (!blank && start < 0)
            start = i;
        if (blank && start >= 0) {
            const int left = metrics.horizontalAdvance(text.left(start));
            const int right = metrics.horizontalAdvance(text.left(i));
            parts.emplace_back(textRect.left() + left, textRect.top(), right - left, textRect.height());
            start = -1;
        }
    }
    return parts;
}

// A sibling drawn above a text cuts it when it paints over some of the text's inked parts but not
// nearly all of them; one that hides nearly all of the text hides its widget on purpose (as the login
// button hides the code's label until a code is asked for).
void checkCovered(const QWidget *widget, const QRect &textRect, const QString &text, std::vector<Cut> &cuts)
{
    const QWidget *parent = widget->parentWidget();
    // inkedParts() lays a text out on one line, so texts with newlines are not looked at.
    if (!parent || text.contains(QLatin1Char('\n')))
        return;
    // The text's rectangle is in the widget's own coordinates; moving it by pos() makes it
    // comparable with the siblings' geometry.
    const std::vector<QRect> parts = inkedParts(widget->fontMetrics(), text, textRect.translated(widget->pos()));
    int inked = 0;
    for (const QRect &part : parts)
        inked += part.width();
    const QObjectList &siblings = parent->children();
    // Qt paints children in list order, so those after the widget lie above it and earlier ones
    // cannot cover it.
    for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(widget)) + 1; i < siblings.size(); ++i) {
        auto *sibling = qobject_cast<const QWidget *>(siblings[i]);
        if (!sibling || sibling->isWindow())
            continue;
        int covered = 0;
        for (const QRect &part : parts) {
            if (paintsOver(sibling, part))
                covered += part.intersected(sibling->geometry()).width();
        }
        // The limit is nine tenths of the inked width, in whole numbers. Of 50 inked pixels, 10
        // covered is a cut (100 < 450), while 45 counts as hidden on purpose (450 < 450 fails).
        // Siblings are judged one at a time, and the first that cuts ends the search.
        if (covered > 0 && covered * 10 < inked * 9) {
            cuts.push_back({widget, text, QStringLiteral("under ") + sibling->objectName()});
            return;
        }
    }
}

void checkLabel(const QLabel *label, std::vector<Cut> &cuts)
{
    const QString text = label->text();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = label->fontMetrics();
    QRect room = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    // A negative indent leaves the choice to QLabel and is not counted here.
    if (label->indent() > 0)
        room.setLeft(room.left() + label->indent());
    int width = 0;
    int height = 0;
    // AutoText is resolved with the test Qt offers for it, so that markup is laid out as a
    // document and its tags are not measured as text.
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // A document has a margin of its own by default, which would make the text look larger
        // than it is.
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label->wordWrap())
            document.setTextWidth(room.width());
        // idealWidth() is the width the text wants without wrapping; fractions round up so that a
        // part of a pixel counts.
        width = qCeil(label->wordWrap() ? document.size().width() : document.idealWidth());
        height = qCeil(document.size().height());
    } else if (label->wordWrap()) {
        // The rectangle is as wide as the room, so lines break there, and very tall, so the height
        // does not limit the result.
        const QRect needed
            = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | label->alignment(), text);
        width = needed.width();
        height = needed.height();
    } else {
        width = widestLine(metrics, text);
        height = metrics.height() * lineCount(text);
    }
    // One finding per label: width comes before height, and covering is tested only when the text
    // fits, since placed() needs a text that lies inside its room.
    if (width > room.width())
        cuts.push_back({label, text, QStringLiteral("%1 px wide in %2").arg(width).arg(room.width())});
    else if (height > room.height())
        cuts.push_back({label, text, QStringLiteral("%1 px high in %2").arg(height).arg(room.height())});
    else
        checkCovered(label, placed(room, width, height, label->alignment()), text, cuts);
}

void checkButton(const QAbstractButton *button, std::vector<Cut> &cuts)
{
    const QString text = button->text();
    if (text.isEmpty() || qobject_cast<const QToolButton *>(button))
        return;
    // The style computes the contents from this option and not from the button alone, so text,
    // icon and icon size must be set before it is asked.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const bool check = qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
    // Check boxes and radio buttons give up room to their indicator, so each has its own contents
    // element.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        element = QStyle::SE_RadioButtonContents;
    const QRect room = button->style()->subElementRect(element, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    // The icon takes its width plus a gap of 4: a text 60 wide with an icon 16 wide needs 80.
    const int width = widestLine(metrics, text) + (option.icon.isNull() ? 0 : option.iconSize.width() + 4);
    const int height = metrics.height() * lineCount(text);
    if (width > room.width())
        cuts.push_back({button, text, QStringLiteral("%1 px wide in %2").arg(width).arg(room.width())});
    else if (height > room.height())
        cuts.push_back({button, text, QStringLiteral("%1 px high in %2").arg(height).arg(room.height())});
    else if (check)
        checkCovered(button, placed(room, width, height, Qt::AlignLeft), text, cuts);
}

void checkLineEdit(const QLineEdit *edit, std::vector<Cut> &cuts)
{
    const QString text = edit->text();
    // Boxes the user types in scroll; the read-only ones show the program's texts.
    if (text.isEmpty() || !edit->isReadOnly() || edit->echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The style takes the frame off the contents, so a box without one must report a line width of
    // 0.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // With contents 100 wide and no text margins the room is 96. A text 95 wide just fits, because
    // the cursor's pixel makes it 96.
    const int room = contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
    const int width = edit->fontMetrics().horizontalAdvance(text) + 1;
    if (width > room)
        cuts.push_back({edit, text, QStringLiteral("%1 px wide in %2").arg(width).arg(room)});
}

void checkComboBox(const QComboBox *combo, std::vector<Cut> &cuts)
{
    // An editable box shows its text in its line edit, which is looked at as one.
    const QString text = combo->currentText();
    // An editable box's line edit is a child widget, so checkShown() comes across it by itself.
    if (text.isEmpty() || combo->isEditable())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.currentText = text;
    const QRect field
        = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const int width = combo->fontMetrics().horizontalAdvance(text);
    // Keeps 2 pixels of the field free, and the report gives the reduced width.
    if (width > field.width() - 2)
        cuts.push_back({combo, text, QStringLiteral("%1 px wide in %2").arg(width).arg(field.width() - 2)});
}

void checkGroupBox(const QGroupBox *box, std::vector<Cut> &cuts)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // right() is the last pixel of the title: in a box 100 wide, 99 still fits and 100 is reported
    // as ending at 101.
    if (label.right() >= box->width())
        cuts.push_back(
            {box, box->title(), QStringLiteral("title ends at %1 in %2").arg(label.right() + 1).arg(box->width())});
}

void checkHeader(const QHeaderView *header, std::vector<Cut> &cuts)
{
    if (!header->model() || header->orientation() != Qt::Horizontal)
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        // A hidden section has no width to compare with, so its title would be reported although
        // nobody sees it.
        if (header->isSectionHidden(section))
            continue;
        const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
        // The style's header margin is needed on both sides of the title.
        const int width = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
        if (!text.isEmpty() && width > header->sectionSize(section))
            cuts.push_back(
                {header, text, QStringLiteral("%1 px wide in %2").arg(width).arg(header->sectionSize(section))});
    }
}

// Whether the widget shows: the program has not hidden it or one of its parents, and no parent places
// it outside itself.
bool shows(const QWidget *widget)
{
    if (!widget->isVisible())
        return false;
    // Climbs to the window, comparing each widget with its parent's area in the parent's
    // coordinates. It stops there because a window is not placed inside its parent. Touching the
    // area by one pixel is enough to count as showing.
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (!QRect(QPoint(0, 0), w->parentWidget()->size()).intersects(w->geometry()))
            return false;
    }
    return true;
}

void checkShown(QWidget *root, std::vector<Cut> &cuts)
{
    // findChildren() goes through all levels below root but leaves out root itself.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!shows(widget))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget))
            checkLabel(label, cuts);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            checkButton(button, cuts);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            checkLineEdit(edit, cuts);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            checkComboBox(combo, cuts);
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            checkGroupBox(box, cuts);
        else if (auto *header = qobject_cast<QHeaderView *>(widget))
            checkHeader(header, cuts);
    }
}

// Checks what shows now, then turns the pages of each tab widget and does the same inside each
// page, which reaches tab widgets nested in it.
void checkPages(QWidget *root, std::vector<Cut> &cuts)
{
    checkShown(root, cuts);
    for (QTabWidget *tabs : root->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
            continue;
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            // A page is visible only while it is current, so it must be turned to before its
            // widgets can be checked.
            tabs->setCurrentIndex(page);
            checkPages(tabs->widget(page), cuts);
        }
        // Puts the page back, so the caller gets the window as it was and later checks see the
        // same page.
        tabs->setCurrentIndex(shown);
    }
}

} // namespace

std::vector<std::string> cut_texts(QWidget *window)
{
    std::vector<Cut> cuts;
    checkPages(window, cuts);
    std::set<std::string> seen;
    std::vector<std::string> texts;
    for (const Cut &cut : cuts) {
        const std::string line = (cut.widget->objectName() + QStringLiteral(": ") + cut.text + QStringLiteral(" (")
            + cut.why + QStringLiteral(")"))
                                     .toStdString();
        // The walk meets the same widget more than once, as the current page is checked both with
        // its window and as a page. Equal lines are kept once, in the order first found; a line
        // reads like "name: text (80 px wide in 60)".
        if (seen.insert(line).second)
            texts.push_back(line);
    }
    return texts;
}

} // namespace Testing
