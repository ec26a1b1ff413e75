#pragma once
// Whether a window shows its texts whole with the font it has: the layouts place every control at a
// fixed size, so a font too wide for them cuts captions off.

#include <string>
#include <vector>

class QWidget;

namespace Testing {

// The texts that a shown window cuts, each as "<object name>: <text> (<what cuts it>)": a text wider or
// taller than the room its widget's style leaves it, or one that runs under a sibling drawn above it.
// Every page of every tab control is looked at (each is shown in turn, and the first one again at the
// end); widgets that the program hides or places outside their parent are left out, as are list and
// table contents, which scroll.
std::vector<std::string> cut_texts(QWidget *window);

} // namespace Testing
