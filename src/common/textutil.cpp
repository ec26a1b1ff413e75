/*
 * Cuts values out of server text, converts between UTF-8, UTF-16LE and hex digits, and runs a
 * reversible text cipher. Both UTF-8 readers step through their input with utf8_sequence, which
 * either accepts a sequence or says how many bytes one U+FFFD replaces. UnescapeUnicode passes
 * each escape to HexUtf16ToLocal, which builds UTF-16LE bytes and leaves the decoding to
 * WideToLocal. EncipherText and DecipherText are inverses only under the same alphabet, which is
 * either the caller's or the one default_cipher_alphabet picks. The functions keep no state of
 * their own between calls.
 */
#include "common/textutil.h"

#include <array>
#include <cstdint>

#include "common/servers.h"

namespace Common {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Checks nothing itself: the sequence must be one that utf8_sequence accepted, so its size is 1 to
// 4 and default means 4. For E2 82 AC the payload bits 2, 02 and 2C combine to 0x20AC.
char32_t utf8_decode(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

void append_utf16le(Bytes &out, char32_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

// The value of "0x" followed by two characters, as a lenient integer parse reads it: the hex digits
// before the first other character count, none gives 0.
unsigned hex_pair(char first, char second)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const int high = digit(first);
    if (high < 0)
        return 0;
    const int low = digit(second);
    if (low < 0)
        return static_cast<unsigned>(high);
    return static_cast<unsigned>(high * 16 + low);
}

bool is_alphabet_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_full_alphabet(std::string_view alphabet)
{
    if (alphabet.size() != 62)
        return false;
    // With exactly 62 characters, all letters or digits and none repeated, each of the 62 possible
    // ones must occur once.
    std::array<bool, 256> seen{};
    for (const char c : alphabet) {
        const auto index = static_cast<unsigned char>(c);
        if (!is_alphabet_char(c) || seen[index])
            return false;
        seen[index] = true;
    }
    return true;
}

} // namespace

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 when it is ill-formed; then
// *skip is the length of its maximal ill-formed prefix (at least 1), which becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view bytes, std::size_t *skip)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked, so bytes must not be empty. *skip is written only when the
    // result is 0.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80; // range of the second byte; later bytes are always 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        *skip = 1;
        return 0;
    }
    // On failure, the bytes before position i are the ill-formed prefix and byte i is examined
    // afresh by the caller. E2 82 41 gives skip 2, so the 41 survives as "A"; ED A0 80 fails at
    // its second byte and gives skip 1.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            *skip = i;
            return 0;
        }
        const unsigned char c = byte(i);
        const bool fits = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits) {
            *skip = i;
            return 0;
        }
    }
    return length;
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right)
{
    if (left.empty() && right.empty())
        return {};
    if (left.empty()) {
        const std::size_t end = text.find(right);
        return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end));
    }
    const std::size_t start = text.find(left);
    if (start == std::string_view::npos)
        return {};
    // The search for right starts after left, so an earlier right is ignored: "a;b=1;" with left
    // "b=" and right ";" gives "1".
    const std::string_view rest = text.substr(start + left.size());
    if (right.empty())
        return std::string(rest);
    const std::size_t end = rest.find(right);
    return end == std::string_view::npos ? std::string() : std::string(rest.substr(0, end));
}

std::string Utf8ToLocal(std::string_view bytes)
{
    if (const std::size_t zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    std::string out;
    out.reserve(bytes.size());
    std::size_t runStart = 0; // valid bytes are copied in runs
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t skip = 0;
        const std::size_t length = utf8_sequence(bytes.substr(i), &skip);
        if (length > 0) {
            i += length;
            continue;
        }
        // Flushes the valid run that ends where the bad sequence begins; the next run starts after
        // the skipped bytes.
        out.append(bytes.data() + runStart, i - runStart);
        append_utf8(out, kReplacement);
        i += skip;
        runStart = i;
    }
    out.append(bytes.data() + runStart, bytes.size() - runStart);
    return out;
}

std::string WideToLocal(std::string_view utf16le)
{
    // Rounds down, so an odd last byte is ignored.
    const std::size_t count = utf16le.size() / 2;
    const auto unit = [&](std::size_t i) -> char32_t {
        return static_cast<unsigned char>(utf16le[2 * i]) | (static_cast<char32_t>(static_cast<unsigned char>(utf16le[2 * i + 1])) << 8);
    };
    std::string out;
    out.reserve(count * 3 / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = unit(i);
        if (u == 0)
            break;
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. A high surrogate without its partner falls through to U+FFFD, and the unit
        // after it is then read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char32_t next = unit(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

Bytes LocalToWide(std::string_view text)
{
    Bytes out;
    // One input byte yields at most one two-byte unit, and the extra 2 bytes hold the terminator.
    // A zero byte inside text does not stop the loop here, unlike in Utf8ToLocal.
    out.reserve(text.size() * 2 + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t skip = 0;
        const std::size_t length = utf8_sequence(text.substr(i), &skip);
        if (length == 0) {
            append_utf16le(out, kReplacement);
            i += skip;
            continue;
        }
        const char32_t cp = utf8_decode(text.substr(i, length));
        i += length;
        if (cp >= 0x10000) {
            // The reverse of the pairing in WideToLocal: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            append_utf16le(out, 0xD800 + ((cp - 0x10000) >> 10));
            append_utf16le(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            append_utf16le(out, cp);
        }
    }
    append_utf16le(out, 0);
    return out;
}

std::string StripQuotes(std::string_view text)
{
    if (text.empty() || text.front() != '"')
        return std::string(text);
    // A lone quote has to leave here, because size() - 2 would wrap around below.
    if (text.size() < 2)
        return {};
    return std::string(text.substr(1, text.size() - 2));
}

std::string UnescapeUnicode(std::string_view text)
{
    if (text.find("\\u") == std::string_view::npos)
        return std::string(text);
    const std::vector<std::string> pieces = text_split(text, "\\u");
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string &piece = pieces[i];
        const char first = piece.empty() ? '\0' : piece.front();
        const bool escape = i > 0 && piece.size() >= 4 && ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'z'));
        if (escape) {
            result += HexUtf16ToLocal(std::string_view(piece).substr(0, 4));
            result.append(piece, 4);
        } else {
            result += piece;
        }
    }
    // When decoding leaves nothing, the caller gets the input back unchanged instead of "".
    return result.empty() ? std::string(text) : result;
}

std::string HexUtf16ToLocal(std::string_view hex)
{
    Bytes units;
    units.reserve(hex.size() / 2 + 2);
    // Fewer than four digits left at the end are ignored. The second digit pair is the low byte
    // and goes first, so "4e2d" is stored as 2D 4E.
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        units += static_cast<char>(hex_pair(hex[i + 2], hex[i + 3]));
        units += static_cast<char>(hex_pair(hex[i], hex[i + 1]));
    }
    units.append(2, '\0');
    return WideToLocal(units);
}

std::string EncipherText(std::string_view text, std::string_view alphabet, bool useGiven)
{
    // alphabet becomes a view into this string, so the string must live until the function
    // returns.
    const std::string fallback = useGiven ? std::string() : default_cipher_alphabet();
    if (!useGiven)
        alphabet = fallback;
    const int length = static_cast<int>(alphabet.size());
    if (text.empty() || length == 0)
        return {};
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const int v = static_cast<unsigned char>(ch);
        random_seed();
        // The random r makes the same text encipher differently from call to call. It must stay
        // below 8, since DecipherText gets it back as the remainder of a division by 8.
        int r = random_int(0, 5);
        // A short alphabet has no second character for some bytes; another r may still fit, else the
        // byte cannot be written and the text is not enciphered at all rather than stored wrong.
        if (((v ^ r) / length) * 8 + r >= length) {
            r = -1;
            for (int candidate = 0; candidate <= 5 && r < 0; ++candidate) {
                if (((v ^ candidate) / length) * 8 + candidate < length)
                    r = candidate;
            }
            if (r < 0)
                return {};
        }
        // With the built-in alphabet of 62, "A" (65) and r = 3 give x = 66. The first index is 66
        // % 62 = 4 and the second is 1 * 8 + 3 = 11, which writes "RP".
        const int x = v ^ r;
        out += alphabet[static_cast<std::size_t>(x % length)];
        out += alphabet[static_cast<std::size_t>((x / length) * 8 + r)];
    }
    return out;
}

std::string DecipherText(std::string_view text, std::string_view alphabet, bool useGiven)
{
    const std::string fallback = useGiven ? std::string() : default_cipher_alphabet();
    if (!useGiven)
        alphabet = fallback;
    const int length = static_cast<int>(alphabet.size());
    std::array<int, 256> index;
    index.fill(-1);
    // Filled from the back, so the first position wins if a given alphabet repeats a character.
    for (int i = length - 1; i >= 0; --i)
        index[static_cast<unsigned char>(alphabet[static_cast<std::size_t>(i)])] = i;

    std::string out;
    out.reserve(text.size() / 2 + 1);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int a = index[static_cast<unsigned char>(text[i])];
        // A last character without a partner is read as if its partner had index 0.
        const int b = i + 1 < text.size() ? index[static_cast<unsigned char>(text[i + 1])] : 0;
        // Undoes EncipherText: "RP" gives a = 4 and b = 11, so 1 * 62 + 4 = 66, and 66 ^ 3 = 65 is
        // "A" again.
        const int byte = (((b / 8) * length + a) ^ (b % 8)) & 0xFF;
        if (byte == 0)
            break;
        out += static_cast<char>(byte);
    }
    return out;
}

// A setting that fails is_full_alphabet is ignored without notice. Text enciphered under one
// alphabet needs the same one to be read, so changing the setting affects whatever was stored
// before.
std::string default_cipher_alphabet()
{
    const std::string builtin = builtin_cipher_alphabet();
    std::string alphabet = program_setting("cipher_alphabet", builtin);
    return is_full_alphabet(alphabet) ? alphabet : builtin;
}

std::string builtin_cipher_alphabet()
{
    // Changing this order would make every saved password unreadable.
    return "S4UtRpnwA8gPy6HruZoFjvez5K0XCiD9TEx1Qadqh3cflOWVMYLNJGb2BmskI7";
}

} // namespace Common
