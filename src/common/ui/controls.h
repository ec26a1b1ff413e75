#pragma once
// Reaching and writing controls by their object names. Every feature page does this; a control may be
// missing from a window (or a test may register widgets of its own), so everything here takes null.

#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QCheckBox;
class QTableWidget;
class QWidget;

namespace Common {

// Our texts are UTF-8.
inline QString qstr(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The child of that object name, or null (also for a null parent).
template <typename T> T *child(const QObject &parent, std::string_view name)
{
    return parent.findChild<T *>(qstr(name));
}
template <typename T> T *child(const QObject *parent, std::string_view name)
{
    return parent ? child<T>(*parent, name) : nullptr;
}

// Points a view's field at the child of that name; the field's type says what to look for.
template <typename T> void find_child(const QObject &parent, QPointer<T> &field, std::string_view name)
{
    field = child<T>(parent, name);
}

// Views name their fields after the controls, so the field names the control it is looked up by:
// KOVREL_FIND_CHILD(window, view, 标签8) fills view.标签8 with the child "标签8".
#define KOVREL_FIND_CHILD(parent, view, field) ::Common::find_child((parent), (view).field, #field)

// The windows' layouts are fixed: a window keeps the size it is given, cannot be resized by the user
// and offers no maximise button. Call before the window is first shown.
void fix_window_size(QWidget *window, QSize size);

bool ticked(const QCheckBox *box); // a missing box reads unticked
void set_enabled(QWidget *widget, bool enabled);

// Keeps a control disabled while a handler works, so a second click cannot start the same request
// again; the control may be gone by the end.
class ButtonBusy
{
public:
    explicit ButtonBusy(QWidget *control);
    ~ButtonBusy();
    ButtonBusy(const ButtonBusy &) = delete;
    ButtonBusy &operator=(const ButtonBusy &) = delete;

private:
    QPointer<QWidget> m_control;
};

// A missing list or cell reads "".
std::string cell_text(const QTableWidget *list, int row, int column);

// Text of anything with text() and setText(): labels, line edits, buttons. A missing control reads "".
template <typename W> std::string text_of(const W *widget)
{
    return widget ? widget->text().toStdString() : std::string();
}
template <typename W> void set_text(W *widget, std::string_view text)
{
    if (widget)
        widget->setText(qstr(text));
}
template <typename W> std::string text_of(const QPointer<W> &widget)
{
    return text_of(widget.data());
}
template <typename W> void set_text(const QPointer<W> &widget, std::string_view text)
{
    set_text(widget.data(), text);
}

} // namespace Common
