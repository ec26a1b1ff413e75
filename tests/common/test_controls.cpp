// Reaching controls by their Chinese object names, and writing them when a window lacks one.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "common/ui/controls.h"

using namespace Common;

namespace {

// Each field carries the exact object name of its control, because KOVREL_FIND_CHILD gets only the
// field and has to find the control by it; renaming a field changes what is looked up.
struct PageView
{
    QPointer<QLabel> 标签8;
    QPointer<QPushButton> 按钮_挂机;
    QPointer<QLineEdit> 编辑框_金钱;
};

TEST(Controls, ViewFieldsFindTheControlsTheyAreNamedAfter)
{
    // The window is on the stack and owns the heap controls below as their parent, so they need no
    // delete of their own.
    QWidget window;
    auto *label = new QLabel(&window);
    label->setObjectName(qstr("标签8"));
    auto *inner = new QWidget(&window);
    auto *button = new QPushButton(inner);
    button->setObjectName(qstr("按钮_挂机"));
    // The right name on the wrong kind of control is not the control the view wants.
    auto *notABox = new QLabel(&window);
    notABox->setObjectName(qstr("编辑框_金钱"));

    PageView view;
    KOVREL_FIND_CHILD(window, view, 标签8);
    KOVREL_FIND_CHILD(window, view, 按钮_挂机);
    KOVREL_FIND_CHILD(window, view, 编辑框_金钱);
    EXPECT_EQ(view.标签8, label);
    EXPECT_EQ(view.按钮_挂机, button); // found below the top level too
    EXPECT_EQ(view.编辑框_金钱, nullptr);

    EXPECT_EQ(child<QPushButton>(&window, "按钮_挂机"), button);
    // A null parent gives null; the cast gives the bare nullptr a pointer type.
    EXPECT_EQ(child<QPushButton>(static_cast<QObject *>(nullptr), "按钮_挂机"), nullptr);

    // Deleting a child also takes it off its parent's list, so the window won't delete it twice,
    // and the QPointer turns null.
    delete label;
    EXPECT_EQ(view.标签8, nullptr) << "a view never points at a control that is gone";
}

TEST(Controls, MissingControlsReadEmptyAndIgnoreWrites)
{
    // A QPointer never assigned is null, like a view field whose lookup failed.
    const QPointer<QLabel> gone;
    set_text(gone, "x");
    EXPECT_EQ(text_of(gone), "");
    EXPECT_FALSE(ticked(nullptr));
    set_enabled(nullptr, false);
    EXPECT_EQ(cell_text(nullptr, 0, 0), "");

    QLabel label;
    set_text(&label, "金币 12");
    EXPECT_EQ(text_of(&label), "金币 12");
    QCheckBox box;
    box.setChecked(true);
    EXPECT_TRUE(ticked(&box));
    set_enabled(&box, false);
    EXPECT_FALSE(box.isEnabled());
    QTableWidget list(2, 2);
    // The table takes ownership of the item; the other three cells stay without one.
    list.setItem(1, 1, new QTableWidgetItem(qstr("乘客")));
    EXPECT_EQ(cell_text(&list, 1, 1), "乘客");
    EXPECT_EQ(cell_text(&list, 0, 0), "") << "a cell without an item";
}

} // namespace
