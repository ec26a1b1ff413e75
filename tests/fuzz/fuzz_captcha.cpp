// The verification image: whatever bytes the image server sends are decoded as a JPEG for the
// picture box. Decoding never reads outside the bytes, and a picture is either null or within the
// size limit.

#include <cstdint>

#include <QImage>

#include "common/ui/picture.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An exact copy, so a read past the end meets the sanitizer's red zone.
    const Common::Bytes bytes(reinterpret_cast<const char *>(data), size);
    const QImage image = Common::decode_jpeg(bytes);
    if (!image.isNull() && (image.width() > Common::kMaxPictureSide || image.height() > Common::kMaxPictureSide))
        Fuzz::fail("a decoded picture exceeds the size limit");
    return 0;
}
