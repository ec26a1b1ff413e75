#pragma once
// Pictures received from servers: a JPEG byte set decoded into an image for a picture control.

#include <QImage>

#include "common/runtime.h"

namespace Common {

// Largest width or height accepted; a captcha or a banner is far smaller, and a forged header must not
// make us allocate gigabytes.
inline constexpr int kMaxPictureSide = 4096;

// The decoded picture, or a null image when the bytes are not a complete JPEG (empty, cut short,
// corrupt, or larger than kMaxPictureSide on a side).
QImage decode_jpeg(const Bytes &bytes);

} // namespace Common
