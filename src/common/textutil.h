#pragma once
// Text helpers for server replies and the program's own keyed text cipher. The local code page is
// UTF-8, so the code-page conversions validate and convert between UTF-8 and UTF-16.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Common {

// The text between the first left marker and the next right marker after it; empty when a marker is
// missing. An empty right marker takes everything after the left one; an empty left marker everything
// before the right one; both empty give the empty text.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);

// Length of the well-formed UTF-8 sequence at the start of bytes (not empty), or 0 when it is
// ill-formed; then *skip is the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(std::string_view bytes, std::size_t *skip);

// UTF-8 bytes as received to local text: invalid sequences become U+FFFD; the result ends at the
// first zero character.
std::string Utf8ToLocal(std::string_view bytes);
// UTF-16 little-endian code units ending with a zero code unit, to local text.
std::string WideToLocal(std::string_view utf16le);
// The text's UTF-16 little-endian code units followed by one zero code unit.
Bytes LocalToWide(std::string_view text);

// A serialised JSON string without its quotes: when the first byte is a double quote, the text without
// its first and its last byte; otherwise the text unchanged.
std::string StripQuotes(std::string_view text);
// "\u" escapes of four hex digits replaced by the characters they stand for.
std::string UnescapeUnicode(std::string_view text);
// A run of 4-hex-digit groups read as UTF-16 code units.
std::string HexUtf16ToLocal(std::string_view hex);

// The keyed cipher: two alphabet characters per input byte. With useGiven false the default alphabet
// (a setting, see default_cipher_alphabet) is used and the alphabet argument is ignored. An alphabet
// of fewer than 46 characters cannot write every byte: a text holding such a byte (or any text under an
// empty alphabet) enciphers to the empty text. Deciphering stops at the first zero byte.
std::string EncipherText(std::string_view text, std::string_view alphabet, bool useGiven);
std::string DecipherText(std::string_view text, std::string_view alphabet, bool useGiven);

// The default alphabet: the 62 ASCII letters and digits in an order of the program's own, unless the
// settings name another (servers.ini, section [settings], key cipher_alphabet) that is itself
// 62 distinct ASCII letters and digits.
std::string default_cipher_alphabet();
std::string builtin_cipher_alphabet();

} // namespace Common
