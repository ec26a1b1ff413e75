#pragma once
// Pictures received from servers: a JPEG byte set decoded into an image for a picture control.

#include <QImage>

#include "common/runtime.h"

namespace Common {

// Largest width or height accepted. A verification image is about 130 x 53; a forged one must not make
// us decode and hold megapixels.
inline constexpr int kMaxPictureSide = 1024;
// The most working memory the decoder may take for one picture: a progressive file keeps every
// coefficient of the picture until its last scan.
inline constexpr long kMaxDecoderMemory = 16L * 1024 * 1024;

// The decoded picture, or a null image when the bytes are not a complete JPEG (empty, cut short,
// corrupt, or larger than kMaxPictureSide on a side).
QImage decode_jpeg(const Bytes &bytes);

} // namespace Common
