/*
 * Null-tolerant helpers for Qt widgets, plus a guard that disables a control for the length of a
 * scope.
 */
#include "common/ui/controls.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QWidget>

namespace Common {

void fix_window_size(QWidget *window, QSize size)
{
    window->setFixedSize(size);
    // CustomizeWindowHint drops the default decorations, so only those listed appear. Setting
    // flags hides a visible window.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

bool ticked(const QCheckBox *box)
{
    return box && box->isChecked();
}

void set_enabled(QWidget *widget, bool enabled)
{
    if (widget)
        widget->setEnabled(enabled);
}

ButtonBusy::ButtonBusy(QWidget *control)
    : m_control(control)
{
    set_enabled(m_control, false);
}

ButtonBusy::~ButtonBusy()
{
    // Enables the control whatever its state was before the guard; a deleted control reads as
    // null.
    set_enabled(m_control, true);
}

std::string cell_text(const QTableWidget *list, int row, int column)
{
    const QTableWidgetItem *item = list ? list->item(row, column) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

} // namespace Common
