#pragma once
// Pulling values out of server replies, the encoding conversions they need, and the program's own
// text cipher. Local text is UTF-8 here, so "to local" means validated UTF-8.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Common {

// Cuts a value out of a reply: what lies between the first `left` and the `right` that follows it, or
// "" when either is missing. An empty `right` runs to the end and an empty `left` from the start; with
// both empty there is nothing to cut.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);

// Length of the well-formed UTF-8 sequence at the start of bytes (not empty), or 0 when it is
// ill-formed; then *skip is the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(std::string_view bytes, std::size_t *skip);

// A reply's bytes made safe to handle as text: bad sequences turn into U+FFFD, and a zero byte ends
// the text as it would a C string.
std::string Utf8ToLocal(std::string_view bytes);
// UTF-16LE in, up to its terminating zero unit; UTF-8 out.
std::string WideToLocal(std::string_view utf16le);
// UTF-8 in; UTF-16LE out, with the terminating zero unit included.
Bytes LocalToWide(std::string_view text);

// Turns a serialised JSON string back into its text. Only a leading quote is checked: the last byte
// goes with it whatever it is, and text without a leading quote comes back as it is.
std::string StripQuotes(std::string_view text);
// Decodes the "\uXXXX" escapes the servers use for Chinese names. A "\u" not followed by four
// characters starting with a digit or lower-case letter is dropped and what follows it is kept.
std::string UnescapeUnicode(std::string_view text);
// Hex text, four digits per UTF-16 unit, as UTF-8.
std::string HexUtf16ToLocal(std::string_view hex);

// The cipher that keeps the remembered password and a few display texts unreadable: each byte becomes
// two characters of the alphabet (the default one unless useGiven). Below 46 characters an alphabet
// cannot write every byte value; a text it cannot write enciphers to "" rather than to something that
// would not decipher. Deciphering stops at a zero byte.
std::string EncipherText(std::string_view text, std::string_view alphabet, bool useGiven);
std::string DecipherText(std::string_view text, std::string_view alphabet, bool useGiven);

// The default alphabet: the 62 ASCII letters and digits in an order of the program's own, unless the
// settings name another (servers.ini, section [settings], key cipher_alphabet) that is itself
// 62 distinct ASCII letters and digits.
std::string default_cipher_alphabet();
std::string builtin_cipher_alphabet();

} // namespace Common
