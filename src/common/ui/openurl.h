#pragma once
// Opens a web address or a file with the desktop's default handler.

#include <string_view>

namespace Common {

// Result: 42 when the desktop took the target, 0 when it did not (callers ignore it; above 32 means
// success, as callers of the shell's "open" are used to).
int OpenUrl(std::string_view target);

} // namespace Common
