// The text helpers every reply goes through, and the keyed cipher of the remembered password: markers
// and escapes from server text, code-page conversions of arbitrary bytes, and cipher round trips.

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/runtime.h"
#include "common/textutil.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = Fuzz::text(data, size);
    const std::vector<std::string> part = Fuzz::parts(input, 3);
    const std::string &text = part[0];

    (void)Common::TextBetween(text, part[1], part[2]);
    (void)Common::TextBetween(text, part[1], {});
    (void)Common::TextBetween(text, {}, part[2]);
    (void)Common::TextBetween(text, "','", "'");
    (void)Common::StripQuotes(text);
    (void)Common::UnescapeUnicode(text);
    (void)Common::HexUtf16ToLocal(text);
    (void)Common::WideToLocal(text);
    const std::string local = Common::Utf8ToLocal(text);
    const Common::Bytes wide = Common::LocalToWide(local);
    if (Common::WideToLocal(std::string_view(wide.data(), wide.size())) != local)
        Fuzz::fail("UTF-16 round trip changed the text", local);
    if (!text.empty()) {
        std::size_t skip = 0;
        const std::size_t length = Common::utf8_sequence(text, &skip);
        if (length > text.size() || (length == 0 && (skip == 0 || skip > text.size())))
            Fuzz::fail("utf8_sequence outside the text", text);
    }

    // The cipher: the default alphabet writes every byte, so deciphering gives back the text up to its
    // first zero byte.
    const std::string plain = text.substr(0, text.find('\0'));
    const std::string enciphered = Common::EncipherText(plain, {}, false);
    if (enciphered.size() != 2 * plain.size())
        Fuzz::fail("enciphered text is not two characters per byte", plain);
    if (Common::DecipherText(enciphered, {}, false) != plain)
        Fuzz::fail("default cipher round trip changed the text", plain);
    // Any alphabet, any text to decipher: no crash, no read outside the alphabet.
    const std::string given = Common::EncipherText(plain, part[1], true);
    const std::string back = Common::DecipherText(given, part[1], true);
    std::string sorted = part[1];
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (distinct && !given.empty() && back != plain)
        Fuzz::fail("cipher round trip under a given alphabet changed the text", part[1]);
    (void)Common::DecipherText(text, part[1], true);
    (void)Common::DecipherText(text, {}, false);
    return 0;
}
