#pragma once
// A control's tag text: scratch state that handlers leave on a control ("UP", "OK", a remembered
// account) and other handlers read.

#include <string>
#include <string_view>

class QObject;

namespace Common {

std::string tag_text(const QObject *control);
void set_tag_text(QObject *control, std::string_view text);

} // namespace Common
