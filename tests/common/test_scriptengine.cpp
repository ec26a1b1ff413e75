// The script engine: loading and calling script functions, errors and the time-out, reset and shared
// copies, the URL and escape codings, and the login's hashing script checked against OpenSSL's MD5.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QString>

#include <openssl/evp.h>

#include "common/scriptengine.h"
#include "session/loginhash.h"

using Common::ScriptEngine;
using Common::ScriptValue;

namespace {

// --- loading and calling -------------------------------------------------------------------------

TEST(ScriptEngineRun, EvalThenRunByName)
{
    ScriptEngine engine;
    // Loading runs the script at global level, so its variables and functions stay behind for Run
    // to find by name. The functions cover one kind of result each: text, number, boolean,
    // undefined, null and an object.
    ASSERT_TRUE(engine.Eval("var greeting = 'hello';\n"
                            "function greet(name) { return greeting + ', ' + name; }\n"
                            "function add(a, b) { return Number(a) + Number(b); }\n"
                            "function yes() { return 1 < 2; }\n"
                            "function nothing() {}\n"
                            "function nil() { return null; }\n"
                            "function list() { return [1, 'b']; }"))
        << engine.GetError();
    EXPECT_EQ(engine.GetError(), "");

    // Non-ASCII text has to survive the trip into the script and back, here as part of a longer
    // string.
    const ScriptValue text = engine.Run("greet", "世界");
    EXPECT_EQ(text.type(), ScriptValue::Type::Text);
    EXPECT_EQ(text.toText(), "hello, 世界");

    // Arguments reach the script as text, which is why add calls Number on both. Without that, "+"
    // would join them and give "0.10.2" instead of a sum.
    const ScriptValue sum = engine.Run("add", "0.1", "0.2");
    EXPECT_EQ(sum.type(), ScriptValue::Type::Number);
    EXPECT_EQ(sum.toText(), "0.30000000000000004"); // JavaScript's own number text
    EXPECT_DOUBLE_EQ(sum.toNumber(), 0.30000000000000004);

    EXPECT_EQ(engine.Run("yes").type(), ScriptValue::Type::Boolean);
    EXPECT_EQ(engine.Run("yes").toText(), "true");
    // A function without a return statement yields undefined. Both undefined and null come back as
    // an empty value, and no error is recorded for either.
    EXPECT_TRUE(engine.Run("nothing").isEmpty());
    EXPECT_EQ(engine.Run("nothing").toText(), "");
    EXPECT_TRUE(engine.Run("nil").isEmpty());
    // An array is none of the simple kinds, so its type is Other. Its text is what JavaScript's
    // own conversion gives: the elements joined by commas.
    EXPECT_EQ(engine.Run("list").type(), ScriptValue::Type::Other);
    EXPECT_EQ(engine.Run("list").toText(), "1,b");
    EXPECT_EQ(engine.GetError(), "");
}

TEST(ScriptEngineRun, AlwaysPassesFiveTextArguments)
{
    ScriptEngine engine;
    // The script reports what it received in three parts split by "|": the number of arguments,
    // the typeof of each one, and the values joined by commas.
    ASSERT_TRUE(engine.Eval("function args() {\n"
                            "  var kinds = [];\n"
                            "  for (var i = 0; i < arguments.length; ++i) kinds.push(typeof arguments[i]);\n"
                            "  return arguments.length + '|' + kinds.join(',') + '|' +\n"
                            "         Array.prototype.join.call(arguments, ',');\n"
                            "}"));
    const std::string five = "5|string,string,string,string,string|";
    // Arguments left out arrive as empty strings, not as undefined, so a script can't tell an
    // omitted argument from an empty one. Five empty strings joined give four commas.
    EXPECT_EQ(engine.Run("args").toText(), five + ",,,,");
    EXPECT_EQ(engine.Run("args", "a").toText(), five + "a,,,,");
    // An empty argument in the middle keeps its place: "a", "", "c" and two fillers join to
    // "a,,c,,".
    EXPECT_EQ(engine.Run("args", "a", "", "c").toText(), five + "a,,c,,");
    EXPECT_EQ(engine.Run("args", "1", "2", "3", "4", "5").toText(), five + "1,2,3,4,5");
}

TEST(ScriptEngineRun, CopiesShareOneEngine)
{
    ScriptEngine original;
    ScriptEngine copy = original.Copy();
    // The function is loaded through the copy and then called through the original, which works
    // only if both refer to the same global object.
    ASSERT_TRUE(copy.Eval("function twice(t) { return t + t; }"));
    EXPECT_EQ(original.Run("twice", "ab").toText(), "abab");

    // The time limit belongs to the shared engine too, so setting it on one handle changes it for
    // the others.
    copy.SetTimeout(1234);
    EXPECT_EQ(original.GetTimeout(), 1234);

    // After the assignment survivor refers to temporary's engine. The engine must then outlive the
    // handle it was loaded through, which goes away at the end of the inner block.
    ScriptEngine survivor;
    {
        ScriptEngine temporary;
        ASSERT_TRUE(temporary.Eval("function left() { return 'still here'; }"));
        survivor = temporary;
    }
    EXPECT_EQ(survivor.Run("left").toText(), "still here");
}

// --- errors --------------------------------------------------------------------------------------

struct ErrorCase
{
    // Shown by SCOPED_TRACE when a check fails, to tell which row it was.
    const char *name;
    const char *script; // loaded first
    bool loads; // whether Eval succeeds
    const char *function; // then run, when not null
    const char *expected; // part of GetError afterwards
};

TEST(ScriptEngineErrors, RecordedNotThrown)
{
    const std::vector<ErrorCase> cases = {
        {"syntax error, with its line", "var a = 1;\n\nfunction (", false, nullptr, "SyntaxError"},
        {"syntax error line number", "var a = 1;\n\nfunction (", false, nullptr, "(line 3)"},
        {"throw at load", "throw new Error('at load');", false, nullptr, "Error: at load"},
        {"throw a bare text at load", "throw 'plain';", false, nullptr, "plain"},
        {"unknown function", "", true, "nosuch", "ReferenceError: nosuch is not defined"},
        {"not a function", "var notfn = 5;", true, "notfn", "TypeError: notfn is not a function"},
        {"empty name", "", true, "", "is not defined"},
        // A thrown text would otherwise pass for a returned one.
        {"throw a bare text", "function f() { throw 'boom'; }", true, "f", "boom"},
        {"throw an Error", "function f() { throw new RangeError('bad'); }", true, "f", "RangeError: bad"},
        {"type error", "function f() { return undefined.x; }", true, "f", "TypeError"},
        {"endless recursion", "function f() { return f(); }", true, "f", "RangeError"},
        {"exception whose text throws", "function f() { throw { toString: function () { throw 1; } }; }", true, "f",
            "uncaught exception"},
        {"result whose text throws", "function f() { return { toString: function () { throw 'tx'; } }; }", true, "f",
            "tx"},
    };
    // Each row gets its own engine, so neither an error nor a function from an earlier row can
    // affect the outcome.
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptEngine engine;
        EXPECT_EQ(engine.Eval(c.script), c.loads);
        if (c.function) {
            const ScriptValue result = engine.Run(c.function, "x");
            // A failed call gives the same empty value as a function that returns nothing. Only
            // GetError tells the two apart.
            EXPECT_TRUE(result.isEmpty());
            EXPECT_EQ(result.toText(), "");
        }
        // Only a part of the message is compared, since a row names just the piece it is about,
        // such as the error type or the line number.
        EXPECT_NE(engine.GetError().find(c.expected), std::string::npos) << engine.GetError();

        // The next good call clears the error, and the engine still works.
        ASSERT_TRUE(engine.Eval("function fine() { return 'ok'; }"));
        EXPECT_EQ(engine.GetError(), "");
        EXPECT_EQ(engine.Run("fine").toText(), "ok");
    }
}

TEST(ScriptEngineErrors, OnlyJScriptIsALanguage)
{
    ScriptEngine engine;
    // JScript is set from the start. The name is accepted in any case shown here, "jscript"
    // included, but GetLanguage keeps reporting the one spelling.
    EXPECT_EQ(engine.GetLanguage(), "JScript");
    EXPECT_TRUE(engine.SetLanguage("jscript"));
    EXPECT_EQ(engine.GetLanguage(), "JScript");
    EXPECT_EQ(engine.GetError(), "");

    // A refused language returns false, leaves the current one in place and records an error that
    // names the rejected one.
    EXPECT_FALSE(engine.SetLanguage("VBScript"));
    EXPECT_EQ(engine.GetLanguage(), "JScript");
    EXPECT_NE(engine.GetError().find("VBScript"), std::string::npos) << engine.GetError();
}

// --- time-out ------------------------------------------------------------------------------------

TEST(ScriptEngineTimeout, InterruptsARunawayScript)
{
    ScriptEngine engine;
    EXPECT_EQ(engine.GetTimeout(), ScriptEngine::kDefaultTimeout);
    // Quick work runs under the default limit: on a busy machine even compiling these three functions
    // took longer than the short limit the runaways get.
    ASSERT_TRUE(engine.Eval("function spin() { for (;;) {} }\n"
                            // A script's try/catch must not be able to swallow the interruption.
                            "function stubborn() { for (;;) { try { for (;;) {} } catch (e) {} } }\n"
                            "function quick() { var n = 0; for (var i = 0; i < 1000; ++i) n += i; return n; }"));

    struct Runaway
    {
        const char *name;
        bool viaEval;
        // Script source when viaEval is set, otherwise the name of a function loaded above.
        const char *what;
    };
    const std::vector<Runaway> runaways = {
        {"endless loop in a call", false, "spin"},
        {"loop that catches everything", false, "stubborn"},
        {"endless loop at load", true, "for (;;) {}"},
    };
    for (const Runaway &r : runaways) {
        SCOPED_TRACE(r.name);
        // The short limit covers only the runaway call. It is set again in each round because the
        // end of the loop restores the default.
        engine.SetTimeout(200);
        EXPECT_EQ(engine.GetTimeout(), 200);
        // A steady clock is used so that a change of the system time can't distort the measured
        // span.
        const auto started = std::chrono::steady_clock::now();
        if (r.viaEval)
            EXPECT_FALSE(engine.Eval(r.what));
        else
            EXPECT_TRUE(engine.Run(r.what).isEmpty());
        const auto took = std::chrono::steady_clock::now() - started;
        // Generous bound: a time-out that never strikes would hang here until ctest's own limit.
        EXPECT_LT(took, std::chrono::seconds(10));
        // The lower bound shows that the script really ran until the limit and did not fail at
        // once for another reason. It sits 10 ms under the 200 ms limit to leave room for timer
        // granularity.
        EXPECT_GE(took, std::chrono::milliseconds(190));
        EXPECT_NE(engine.GetError().find("timed out"), std::string::npos) << engine.GetError();

        // The interruption is over: the next call runs normally.
        engine.SetTimeout(ScriptEngine::kDefaultTimeout);
        // quick adds 0 to 999, which is 999 * 1000 / 2 = 499500. The same engine is used on
        // purpose, to show that no pending interruption is left over.
        EXPECT_EQ(engine.Run("quick").toText(), "499500");
        EXPECT_EQ(engine.GetError(), "");
    }
}

TEST(ScriptEngineTimeout, NoLimitLetsALongCallFinish)
{
    ScriptEngine engine;
    // ms arrives as text, so Number is needed here: Date.now() + "300" would append the digits to
    // the time and the loop would practically never end.
    ASSERT_TRUE(engine.Eval("function busy(ms) { var end = Date.now() + Number(ms); while (Date.now() < end) {} "
                            "return 'done'; }"));
    // Both kNoTimeout and 0 mean no limit. If 0 were taken literally, the 300 ms loop would be cut
    // off at once.
    for (int timeout : {ScriptEngine::kNoTimeout, 0}) {
        SCOPED_TRACE(timeout);
        engine.SetTimeout(timeout);
        EXPECT_EQ(engine.Run("busy", "300").toText(), "done");
        EXPECT_EQ(engine.GetError(), "");
    }
    // A finite limit well above the running time must not disturb the call either.
    engine.SetTimeout(5000);
    EXPECT_EQ(engine.Run("busy", "300").toText(), "done");
}

// --- reset ---------------------------------------------------------------------------------------

TEST(ScriptEngineReset, GivesAFreshGlobalObject)
{
    ScriptEngine engine;
    ScriptEngine copy = engine;
    // The script's own escape takes the place of the built-in global function of that name.
    ASSERT_TRUE(engine.Eval("var kept = 'x'; function get() { return kept; }\n"
                            "function escape(t) { return 'mine:' + t; }"));
    EXPECT_EQ(engine.Run("get").toText(), "x");
    // The codings go through the script's own functions, so a script can replace them.
    EXPECT_EQ(engine.Escape("a b"), "mine:a b");

    // Leaves an error behind, so that the check after Reset can show it was cleared.
    engine.Run("nosuch");
    // Reset goes through the copy while the checks use the original, so the fresh global object
    // must be seen by every handle on the shared engine.
    EXPECT_EQ(copy.Reset(), 0);
    EXPECT_EQ(engine.GetError(), "");
    EXPECT_TRUE(engine.Run("get").isEmpty());
    EXPECT_NE(engine.GetError().find("get is not defined"), std::string::npos) << engine.GetError();
    // typeof on an undeclared name gives "undefined" without throwing, so the right-hand side is
    // skipped. Had kept survived, the inner function would throw and Eval would return false.
    ASSERT_TRUE(engine.Eval("typeof kept === 'undefined' || (function () { throw 'kept survived'; })()"))
        << engine.GetError();
    // The built-in escape is back, since the script's replacement went away with the old global
    // object.
    EXPECT_EQ(engine.Escape("a b"), "a%20b");
    EXPECT_EQ(engine.GetLanguage(), "JScript");
}

// --- codings -------------------------------------------------------------------------------------

struct UrlCase
{
    const char *name;
    std::string text;
    std::string component; // encodeURIComponent
    std::string address; // encodeURI
};

TEST(ScriptEngineCoding, UrlEncodeAndDecode)
{
    // The query row shows the difference best: the component form encodes "&", "=", "/", "?" and
    // "#", while the address form keeps them and encodes only the space.
    const std::vector<UrlCase> cases = {
        {"empty", "", "", ""},
        {"unreserved kept", "aZ09-_.!~*'()", "aZ09-_.!~*'()", "aZ09-_.!~*'()"},
        {"query delimiters", "a b&c=d/e?f#g", "a%20b%26c%3Dd%2Fe%3Ff%23g", "a%20b&c=d/e?f#g"},
        {"whole address", "http://h.example:8080/p?q=1", "http%3A%2F%2Fh.example%3A8080%2Fp%3Fq%3D1",
            "http://h.example:8080/p?q=1"},
        {"chinese as UTF-8 bytes", "中文", "%E4%B8%AD%E6%96%87", "%E4%B8%AD%E6%96%87"},
        {"percent and plus", "100%+1", "100%25%2B1", "100%25+1"},
        {"outside the BMP", "😀", "%F0%9F%98%80", "%F0%9F%98%80"},
    };
    ScriptEngine engine;
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.UrlEncode(c.text), c.component);
        EXPECT_EQ(engine.UrlEncode(c.text, true), c.address);
        // Decoding is checked against the component form, the one that encodes the delimiters too,
        // so each row must come back unchanged.
        EXPECT_EQ(engine.UrlDecode(c.component), c.text);
        EXPECT_EQ(engine.GetError(), "");
    }
    EXPECT_EQ(engine.UrlDecode("a+b"), "a+b"); // no form decoding of "+"

    // In order: a percent sign without digits, a three-byte UTF-8 sequence that stops after two
    // bytes, digits that aren't hexadecimal, and an overlong two-byte form of U+0000, which UTF-8
    // forbids.
    for (const char *malformed : {"%", "%E4%B8", "%ZZ", "%C0%80"}) {
        SCOPED_TRACE(malformed);
        // An empty result is also what decoding an empty text gives, so a caller has to look at
        // GetError to notice the failure.
        EXPECT_EQ(engine.UrlDecode(malformed), "");
        EXPECT_NE(engine.GetError().find("URIError"), std::string::npos) << engine.GetError();
        EXPECT_EQ(engine.GetLanguage(), "JScript");
    }
}

TEST(ScriptEngineCoding, EscapeAndUnescape)
{
    struct EscapeCase
    {
        const char *name;
        std::string text;
        std::string escaped;
    };
    // escape works on UTF-16 code units, not on UTF-8 bytes: units up to 0xFF become %XX and
    // larger ones %uXXXX. 😀 is U+1F600, stored as the pair D83D DE00, hence two escapes.
    const std::vector<EscapeCase> cases = {
        {"kept as is", "aZ09@*_+-./", "aZ09@*_+-./"},
        {"ASCII signs", "a b&c=d", "a%20b%26c%3Dd"},
        {"Latin-1 as %XX", "é", "%E9"},
        {"others as %uXXXX", "中文", "%u4E2D%u6587"},
        {"outside the BMP as two units", "😀", "%uD83D%uDE00"},
    };
    ScriptEngine engine;
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.Escape(c.text), c.escaped);
        EXPECT_EQ(engine.Unescape(c.escaped), c.text);
    }
    // unescape leaves what is not a valid sequence alone instead of failing.
    EXPECT_EQ(engine.Unescape("100%"), "100%");
    // %u needs four hexadecimal digits and only three follow, so the text stays as it was.
    EXPECT_EQ(engine.Unescape("%u4E2"), "%u4E2");
    EXPECT_EQ(engine.GetError(), "");
}

// --- the login's hashing script ------------------------------------------------------------------

std::string md5Bytes(const std::string &data)
{
    // The buffer has room for the largest digest OpenSSL produces; size then receives the real
    // length, 16 bytes for MD5.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr), 1);
    // The length is passed explicitly because a digest may contain zero bytes, which would
    // otherwise cut the string short. The result is raw bytes, so it can be fed into another
    // round.
    return std::string(reinterpret_cast<const char *>(digest), size);
}

std::string upperHex(const std::string &bytes)
{
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    // The byte must be unsigned: where char is signed, 0xE9 would widen to FFFFFFE9 and the
    // three-character buffer would keep only "FF".
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// The bytes the hashing script digests: the low 8 bits of each UTF-16 code unit of the text.
std::string lowBytes(const std::string &utf8)
{
    // For example, 中文 is U+4E2D U+6587 and becomes the two bytes 2D 87. A character outside the
    // BMP counts as two units: 😀 (D83D DE00) gives 3D 00. ASCII text stays as it is.
    std::string bytes;
    for (char16_t unit : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String())
        bytes += static_cast<char>(unit & 0xff);
    return bytes;
}

std::string expectedMd5(const std::string &text)
{
    // Upper-case hexadecimal, to match the form in which the script returns its digests.
    return upperHex(md5Bytes(lowBytes(text)));
}

std::string expectedMd5x3(const std::string &text)
{
    // The second and third rounds digest the 16 raw bytes of the round before, not their
    // hexadecimal text. Only the last result is turned into text.
    return upperHex(md5Bytes(md5Bytes(md5Bytes(lowBytes(text)))));
}

// Loads the login's hashing script into a new engine for each test, so the tests can call md5 and
// md5_3 by name.
class LoginHashScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The assertions here are fatal: when the script is empty or doesn't load, GoogleTest
        // skips the test body, which could only report follow-on errors.
        const std::string script = Session::login_hash_script();
        ASSERT_FALSE(script.empty());
        ASSERT_TRUE(engine.Eval(script)) << engine.GetError();
    }
    ScriptEngine engine;
};

TEST_F(LoginHashScript, MatchesOpenSslMd5)
{
    struct HashCase
    {
        const char *name;
        std::string text;
    };
    // Fills 10240 bytes by cycling through the 94 printable ASCII characters from "!" to "~", so
    // that the digest has to carry its state over many 64-byte blocks.
    std::string tenKilobytes;
    for (int i = 0; tenKilobytes.size() < 10 * 1024; ++i)
        tenKilobytes += static_cast<char>('!' + i % 94);
    // MD5 pads with at least one byte and adds an 8-byte length, in blocks of 64. 55 + 1 + 8 = 64
    // still fits one block, 56 bytes no longer do, and 64 bytes need a whole further block for the
    // padding.
    const std::vector<HashCase> cases = {
        {"empty", ""},
        {"one letter", "a"},
        {"digits", "1234567890"},
        {"mixed case and signs", "Pa55w0rd#Secret"},
        {"with a verification code", "Passw0rd!QWE"},
        {"55 bytes: padding fits one block", std::string(55, 'x')},
        {"56 bytes: padding needs a second block", std::string(56, 'x')},
        {"63 bytes", std::string(63, 'y')},
        {"64 bytes: exactly one block", std::string(64, 'z')},
        {"high Latin-1", "\xC3\xBF\xC3\xA9"}, // ÿé: 0xFF and 0xE9 as they are
        {"10 KB", tenKilobytes},
        // Non-ASCII: only the low 8 bits of each UTF-16 unit count (中 U+4E2D digests as 0x2D).
        {"chinese", "中文密码"},
        {"outside the BMP", "pw😀"},
    };
    for (const HashCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.Run("md5", c.text).toText(), expectedMd5(c.text));
        EXPECT_EQ(engine.Run("md5_3", c.text).toText(), expectedMd5x3(c.text));
        EXPECT_EQ(engine.GetError(), "");
    }
}

TEST_F(LoginHashScript, KnownDigestsAndLowByteRule)
{
    // Published MD5 values, independent of how the expectations above are computed.
    EXPECT_EQ(engine.Run("md5", "").toText(), "D41D8CD98F00B204E9800998ECF8427E");
    // Exact comparison also fixes the output form: 32 upper-case hexadecimal digits.
    EXPECT_EQ(engine.Run("md5", "abc").toText(), "900150983CD24FB0D6963F7D28E17F72");
    // 中 is U+4E2D: its low byte is "-", so the two hash alike.
    EXPECT_EQ(engine.Run("md5", "中").toText(), engine.Run("md5", "-").toText());
    // The low-byte rule applies to the text given to md5_3 in the same way.
    EXPECT_EQ(engine.Run("md5_3", "中").toText(), engine.Run("md5_3", "-").toText());
}

TEST_F(LoginHashScript, LoginPasswordDigest)
{
    // The login sends md5(md5_3(password) + the upper-cased verification code).
    struct LoginCase
    {
        const char *password;
        // Already in upper case, because the script is handed the code as it is to be digested.
        const char *code;
    };
    for (const LoginCase &c :
        {LoginCase {"123456", "!QWE"}, LoginCase {"Secret-Pass", "ABCD"}, LoginCase {"", "!XYZ"}}) {
        SCOPED_TRACE(c.password);
        // Hexadecimal text, not raw bytes, and it is this text that goes into the second step.
        const std::string h = engine.Run("md5_3", c.password).toText();
        // 16 digest bytes at two digits each. A failed call would give an empty text and stop the
        // test here.
        ASSERT_EQ(h.size(), 32u);
        // The code is appended directly, without a separator: 32 digits and a code of four
        // characters make 36 characters to digest.
        const std::string p = engine.Run("md5", h + c.code).toText();
        // Computed from the inside out: three raw rounds over the password, their hexadecimal
        // text, the code, and one more MD5. lowBytes isn't needed because these passwords and
        // codes are plain ASCII, which it would return unchanged.
        EXPECT_EQ(p, upperHex(md5Bytes(upperHex(md5Bytes(md5Bytes(md5Bytes(c.password)))) + c.code)));
    }
}

} // namespace
