#include "common/ui/font.h"

#include <QApplication>
#include <QFont>

namespace Common {

void use_program_font()
{
    // The layouts place their controls in pixels for a 9-point font at 96 dots per inch whose Chinese
    // characters are 12 pixels wide and whose Latin letters, digits and blanks are half as wide: some
    // captions leave blanks for an edit box to sit in. WenQuanYi Zen Hei Mono has those widths.
    QFont font(QStringLiteral("WenQuanYi Zen Hei Mono"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}

} // namespace Common
