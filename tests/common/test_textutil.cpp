// Text helpers and the keyed cipher: reply cutting, code-page conversions, quote stripping, "\u"
// escapes, and the cipher that stores the remembered password.

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/servers.h"
#include "common/textutil.h"
#include "support/testsupport.h"

using namespace Common;

namespace {

// Pins down the exact results of the text helpers and the cipher, odd input included. Most tests
// walk a table of named rows, and SCOPED_TRACE puts the row's name into a failure. The cipher
// tests run from the built-in alphabet through round trips and the pair formula to short alphabets
// and the one set in servers.ini; those that use the file need a temporary home and a reload after
// each write. The constant is U+FFFD in UTF-8, the mark expected wherever a conversion meets bytes
// or units it cannot decode.
const std::string kFffd = "\xEF\xBF\xBD";

// The texts are std::string rather than char pointers so that a row can hold zero bytes; such a
// row must give the length, or the literal would end at its first zero.
struct Case
{
    const char *name;
    std::string input;
    std::string expected;
};

// Zero is left out because deciphered text ends at a zero byte, so it could not survive a round
// trip.
std::string all_bytes_but_zero()
{
    std::string text;
    for (int c = 1; c < 256; ++c)
        text += static_cast<char>(c);
    return text;
}

} // namespace

TEST(TextBetween, Cases)
{
    struct Row
    {
        const char *name;
        std::string text, left, right, expected;
    };
    // The right marker is looked for only after the left one: in "]x[one]two[three]" the leading
    // bracket is passed over and the result is "one". An empty left marker means the start of the
    // text, an empty right one its end, but both empty give nothing.
    const std::vector<Row> rows = {
        {"quoted value", "f('a','value','c')", "','", "'", "value"},
        {"closing marker missing", "f('a','value", "','", "'", ""},
        {"left marker missing", "f('a')", "{", "'", ""},
        {"first left, next right after it", "]x[one]two[three]", "[", "]", "one"},
        {"adjacent markers", "a[]b", "[", "]", ""},
        {"case counts", "AbC", "a", "c", ""},
        {"empty right: rest of the text", "key=value;more", "key=", "", "value;more"},
        {"empty right, left missing", "key=value", "nokey", "", ""},
        {"empty right, left at the end", "key=", "key=", "", ""},
        {"empty left: text before right", "value;more;", "", ";", "value"},
        {"empty left, right missing", "value", "", ";", ""},
        {"both empty", "anything", "", "", ""},
        {"empty text", "", "[", "]", ""},
        {"utf-8 markers", "名字：张三，年龄", "名字：", "，", "张三"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TextBetween(r.text, r.left, r.right), r.expected);
    }
}

TEST(StripQuotes, Cases)
{
    // Only the opening quote decides. If it is there, the first and last bytes go, whatever the
    // last one is, so "abc without its closing quote gives ab; if it is not, the text stays whole,
    // even with a quote at its end.
    const std::vector<Case> cases = {
        {"quoted", "\"abc\"", "abc"},
        {"empty string", "\"\"", ""},
        {"opening quote only loses last byte too", "\"abc", "ab"},
        {"single quote character", "\"", ""},
        {"no opening quote", "abc\"", "abc\""},
        {"number", "12", "12"},
        {"null", "null", "null"},
        {"empty", "", ""},
        {"escapes stay", R"("a\/b")", R"(a\/b)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StripQuotes(c.input), c.expected);
    }
}

TEST(UnescapeUnicode, Cases)
{
    const std::vector<Case> cases = {
        {"no escape", "plain text \\n", "plain text \\n"},
        {"only escapes", R"(\u4e2d\u6587)", "中文"},
        {"escape then text", R"(\u4e2dxyz)", "中xyz"},
        {"text before first escape kept", R"(abcd\u4e2d)", "abcd中"},
        {"leading lower-case hex-like text kept", R"(beef\u0041)", "beefA"},
        {"upper-case hex with numeral first", R"(\u4E2D\u00E9)", "中é"},
        {"upper-case letter first is kept", R"(x\uABCDy)", "xABCDy"},
        {"short piece kept", R"(a\u12)", "a12"},
        {"empty piece between escapes", R"(a\u\u4e2d)", "a中"},
        {"trailing escape marker dropped", R"(abc\u)", "abc"},
        {"lone escape marker", R"(\u)", R"(\u)"},
        {"json text", R"({"name":"\u5c0f\u660e","id":1})", R"({"name":"小明","id":1})"},
        {"lower-case non-hex decodes to nothing", R"(\uzzzz!)", "!"},
        {"ascii escape", R"(\u0041bc)", "Abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnescapeUnicode(c.input), c.expected);
    }
}

TEST(HexUtf16ToLocal, Cases)
{
    // Four hex digits make one UTF-16 unit, high byte first, and each byte is read on its own: in
    // g141 the pair g1 counts as 0 and 41 as 0x41, which gives A. The units d83d and de00 join
    // into U+1F600.
    const std::vector<Case> cases = {
        {"two characters", "4e2d6587", "中文"},
        {"upper case", "4E2D", "中"},
        {"ascii", "00410042", "AB"},
        {"surrogate pair across groups", "d83dde00", "\xF0\x9F\x98\x80"},
        {"unpaired surrogate", "d83d0041", kFffd + "A"},
        {"zero unit ends the text", "4e2d00000041", "中"},
        {"partial group ignored", "4e2d65", "中"},
        {"non-hex: value of the hex prefix", "1g41", "\xC5\x81"}, // 0x01 high, 0x41 low: U+0141
        {"non-hex first character gives zero", "g141", "A"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexUtf16ToLocal(c.input), c.expected);
    }
}

TEST(Utf8ToLocal, Cases)
{
    // The number of marks matters. E4 B8 is a correct start that was cut off and gives one mark,
    // whereas E0 cannot be followed by 80, so E0 80 AF gives one for each byte. Literals such as
    // "a\x80" "b" are split because the b would otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"ascii", "abc", "abc"},
        {"chinese", "中文", "中文"},
        {"ends in a multi-byte character", "ab中", "ab中"},
        {"four-byte character", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80" "b", "a" + kFffd + "b"},
        {"invalid byte", "\xFF", kFffd},
        {"overlong two-byte", "\xC0\xAF", kFffd + kFffd},
        {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"truncated final sequence", "a\xE4\xB8", "a" + kFffd},
        {"sequence cut by ascii", "\xE4\xB8" "a", kFffd + "a"},
        {"ends at zero byte", std::string("ab\0cd", 5), "ab"},
        {"zero inside a sequence", std::string("\xE4\xB8\0\xAD", 4), kFffd},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToLocal(c.input), c.expected);
    }
}

TEST(WideText, Conversions)
{
    const Bytes wide = LocalToWide("A中\xF0\x9F\x98\x80");
    // Little-endian UTF-16 with a zero unit at the end: 2 bytes for A, 2 for the Chinese
    // character, 4 for the surrogate pair and 2 for the end make 10. The length is given because
    // the literal contains zeros.
    EXPECT_EQ(wide, std::string("\x41\x00\x2D\x4E\x3D\xD8\x00\xDE\x00\x00", 10));
    EXPECT_EQ(WideToLocal(wide), "A中\xF0\x9F\x98\x80");

    // Even an empty text gets its closing zero unit.
    EXPECT_EQ(LocalToWide(""), std::string(2, '\0'));
    EXPECT_EQ(LocalToWide("a\xFF"), std::string("a\x00\xFD\xFF\x00\x00", 6));

    const std::vector<Case> toLocal = {
        {"ends at zero unit", std::string("A\0\0\0B\0", 6), "A"},
        {"no zero unit", std::string("A\0B\0", 4), "AB"},
        {"odd byte dropped", std::string("A\0B", 3), "A"},
        {"lone high surrogate", std::string("\x00\xD8" "A\0", 4), kFffd + "A"},
        {"lone low surrogate", std::string("\x00\xDC", 2), kFffd},
        {"high surrogate at the end", std::string("\x3D\xD8\0\0", 4), kFffd},
        {"empty", "", ""},
    };
    for (const Case &c : toLocal) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToLocal(c.input), c.expected);
    }

    // LocalToWide adds a closing zero unit and WideToLocal stops at it, so the text comes back
    // without a trailing zero.
    const std::string mixed = "Kovrel 火车 ünïcode \xF0\x9F\x9A\x82 end";
    EXPECT_EQ(WideToLocal(LocalToWide(mixed)), mixed);
}

TEST(Cipher, BuiltinAlphabetHasEveryLetterAndDigitOnce)
{
    const std::string alphabet = builtin_cipher_alphabet();
    ASSERT_EQ(alphabet.size(), 62u);
    // 62 different characters that are all letters or digits can only be the full set, since 26 +
    // 26 + 10 = 62.
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 62u);
    for (const char c : alphabet)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    // Stored passwords depend on this exact order.
    EXPECT_EQ(alphabet, "S4UtRpnwA8gPy6HruZoFjvez5K0XCiD9TEx1Qadqh3cflOWVMYLNJGb2BmskI7");
}

TEST(Cipher, RoundTripsEveryByte)
{
    Testing::TempHome home; // no servers.ini: the built-in default alphabet
    const std::string givenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string text = all_bytes_but_zero() + "密码";
    // With false the alphabet passed in is ignored and the default one is used, so the expected
    // characters differ between the two rounds.
    for (const bool useGiven : {false, true}) {
        SCOPED_TRACE(useGiven ? "given alphabet" : "default alphabet");
        const std::string alphabet = useGiven ? givenAlphabet : default_cipher_alphabet();
        const std::string enciphered = EncipherText(text, givenAlphabet, useGiven);
        // Each byte becomes two characters. The enciphered text itself is not compared, because
        // more than one pair can stand for the same byte.
        ASSERT_EQ(enciphered.size(), text.size() * 2);
        EXPECT_EQ(enciphered.find_first_not_of(alphabet), std::string::npos);
        EXPECT_EQ(DecipherText(enciphered, givenAlphabet, useGiven), text);
        for (int c = 1; c < 256; ++c) {
            const std::string one(1, static_cast<char>(c));
            ASSERT_EQ(DecipherText(EncipherText(one, givenAlphabet, useGiven), givenAlphabet, useGiven), one) << c;
        }
    }
    EXPECT_EQ(EncipherText("", givenAlphabet, true), "");
    EXPECT_EQ(EncipherText("", "", false), "");
    EXPECT_EQ(DecipherText("", givenAlphabet, true), "");
}

TEST(Cipher, DecipherFollowsThePairFormula)
{
    // 'a' = 97 = 1 * 62 + 35: with r = 0 the pair is (35, 8), with r = 3 (98 = 62 + 36) it is (36, 11).
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::vector<Case> cases = {
        {"two pairs", "jIkL", "aa"},
        {"odd last character pairs with index 0", "jIj", "a#"},
        {"character outside the alphabet is -1", "?I", "="},
        {"zero byte ends the text", "AAjI", ""},
        {"both outside the alphabet give zero", "jI??jI", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecipherText(c.input, alphabet, true), c.expected);
    }
}

TEST(Cipher, ZeroByteEndsTheDecipheredText)
{
    const std::string text("ab\0cd", 5);
    const std::string enciphered = EncipherText(text, "", false);
    // All five bytes are enciphered, the zero too; the cut happens only when deciphering.
    EXPECT_EQ(enciphered.size(), 10u);
    EXPECT_EQ(DecipherText(enciphered, "", false), "ab");
}

TEST(Cipher, ShortAlphabets)
{
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 46 characters write every byte.
    const std::string alphabet46 = letters.substr(0, 46);
    const std::string all = all_bytes_but_zero();
    EXPECT_EQ(DecipherText(EncipherText(all, alphabet46, true), alphabet46, true), all);

    // 20 characters still write low bytes such as punctuation...
    const std::string alphabet20 = letters.substr(0, 20);
    // By the pair formula with 20 in place of 62, & is 38 = 20 + 18 and becomes the indexes 18 and
    // 8, both below 20. For 0xFF the quotient is 12, so the second index would be at least 96.
    EXPECT_EQ(DecipherText(EncipherText("!#%&", alphabet20, true), alphabet20, true), "!#%&");
    // ...but not a high byte: no text is written rather than one that reads back wrong.
    EXPECT_EQ(EncipherText("ok\xFF", alphabet20, true), "");
    // Leaves open which bytes 20 characters can write; it only demands that whatever is written
    // reads back as the same byte.
    for (int c = 1; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        const std::string enciphered = EncipherText(one, alphabet20, true);
        if (!enciphered.empty()) {
            EXPECT_EQ(DecipherText(enciphered, alphabet20, true), one) << c;
        }
    }
    // An empty alphabet leaves nothing to write with or divide by, so both directions return an
    // empty text.
    EXPECT_EQ(EncipherText("a", "", true), "");
    EXPECT_EQ(DecipherText("ab", "", true), "");
}

TEST(Cipher, DefaultAlphabetSetting)
{
    Testing::TempHome home;
    EXPECT_EQ(default_cipher_alphabet(), builtin_cipher_alphabet());

    const std::string plain = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Each refused row breaks a rule of its own where it can: the one with the repeated 1 and the
    // one with the dash both have 62 characters, so a check of the length alone would let them
    // through. The accepted row differs in order from the built-in alphabet, which proves that the
    // setting is used.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {plain, plain},
        {plain.substr(1), builtin_cipher_alphabet()},            // 61 characters
        {plain.substr(1) + "0" + "1", builtin_cipher_alphabet()}, // 63
        {"1" + plain.substr(1, 60) + "1", builtin_cipher_alphabet()}, // a repeated character
        {"-" + plain.substr(1), builtin_cipher_alphabet()},      // not a letter or digit
    };
    for (const auto &[setting, expected] : cases) {
        SCOPED_TRACE(setting);
        home.writeFile("servers.ini", "[settings]\ncipher_alphabet=" + setting + "\n");
        reload_server_settings();
        EXPECT_EQ(default_cipher_alphabet(), expected);
    }

    // The loop ended on a refused setting, so the good one has to be written and loaded again.
    home.writeFile("servers.ini", "[settings]\ncipher_alphabet=" + plain + "\n");
    reload_server_settings();
    const std::string enciphered = EncipherText("secret", "ignored", false);
    EXPECT_EQ(enciphered.find_first_not_of(plain), std::string::npos);
    // Deciphering with the alphabet passed in explicitly shows that the text was written with the
    // one from the file, not with "ignored".
    EXPECT_EQ(DecipherText(enciphered, plain, true), "secret");
}
