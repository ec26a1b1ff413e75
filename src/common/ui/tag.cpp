/*
 * Keeps a control's tag as a dynamic property, so it goes with the control.
 */
#include "common/ui/tag.h"

#include <QObject>
#include <QVariant>

#include "common/ui/controls.h"

namespace Common {

namespace {
constexpr char kTagProperty[] = "kovrelTag";
}

std::string tag_text(const QObject *control)
{
    if (!control)
        return {};
    // A control never tagged reads as empty, like null.
    return control->property(kTagProperty).toString().toStdString();
}

void set_tag_text(QObject *control, std::string_view text)
{
    if (control)
        control->setProperty(kTagProperty, qstr(text));
}

} // namespace Common
