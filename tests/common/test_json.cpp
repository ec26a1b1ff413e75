// JSON values: the serialised forms callers compare and cut texts from, reading members of the wrong
// type, parse failures, and replies too large for careless string building.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/testsupport.h"

using namespace Common;

namespace {

// EXPECT_TRUE does not stop the test, so a text that fails to parse is reported with its content
// and the caller goes on with a value of type ParseError.
JsonValue parsed(std::string_view text)
{
    JsonValue value;
    EXPECT_TRUE(json_parse(value, text)) << text;
    return value;
}

// The name goes into SCOPED_TRACE to identify a failing row. Input and expected are std::string
// rather than char pointers, so a row can carry a zero byte when it is built with an explicit
// length.
struct TextCase
{
    const char *name;
    std::string input;
    std::string expected;
};

} // namespace

TEST(Json, SerialisedForms)
{
    // Callers search these texts, so every space counts: one inside each bracket, one after each
    // comma and colon, and one between the brackets of an empty container. The wide integers catch
    // a detour through double: -9007199254740993 is one beyond 2^53 in size and would come back
    // ending in 992. 12345678901234567890 exceeds the int64 maximum but fits in an unsigned 64-bit
    // integer.
    const std::vector<TextCase> cases = {
        {"nested spacing", R"({"a":1,"b":[1,2],"c":{"d":"x"}})", R"({ "a": 1, "b": [ 1, 2 ], "c": { "d": "x" } })"},
        {"empty object", "{}", "{ }"},
        {"empty array", "[]", "[ ]"},
        {"empties nested", R"([[],{},[{}]])", "[ [ ], { }, [ { } ] ]"},
        {"array of objects", R"([{"a":1},{"b":2}])", R"([ { "a": 1 }, { "b": 2 } ])"},
        {"whole double", "5.0", "5.000000"},
        {"double with exponent", "1e3", "1000.000000"},
        {"negative double", "-2.5", "-2.500000"},
        {"double rounded to six", "0.1234567", "0.123457"},
        {"small integer", "42", "42"},
        {"negative integer", "-7", "-7"},
        {"integer above 2^31", "3000000000", "3000000000"},
        {"integer below -2^31", "-9007199254740993", "-9007199254740993"},
        {"integer above int64", "12345678901234567890", "12345678901234567890"},
        {"true", "true", "true"},
        {"false", "false", "false"},
        {"null", "null", "null"},
        {"null member", R"({"a":null})", R"({ "a": null })"},
        {"slash escaped", R"("a/b")", R"("a\/b")"},
        {"quote and backslash", R"("q\"b\\s")", R"("q\"b\\s")"},
        {"named control escapes", R"("\b\n\r\t")", R"("\b\n\r\t")"},
        {"other control bytes", R"("\f\u0001\u001f")", R"("\u000c\u0001\u001f")"},
        {"zero inside a string", R"("\u0000x")", R"("\u0000x")"},
        {"utf-8 unchanged", "\"中文 é\"", "\"中文 é\""},
        {"unicode escape becomes utf-8", R"("\u4e2d")", "\"中\""},
        {"bytes above 0x7f unchanged", "\"\xff\x80\"", "\"\xff\x80\""},
        {"delete byte unchanged", "\"\x7f\"", "\"\x7f\""},
        {"keys escaped", R"({"a/\"b\n":true})", R"({ "a\/\"b\n": true })"},
        {"member order kept", R"({"z":1,"a":2,"m":3})", R"({ "z": 1, "a": 2, "m": 3 })"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is byte for byte on the whole text, so a change in spacing, escaping or
        // number format fails here even if the result is still equivalent JSON.
        EXPECT_EQ(json_to_text(parsed(c.input)), c.expected);
    }
}

TEST(Json, TypeCodes)
{
    // 3000000000 does not fit in 32 bits but must still be classed as Integer, not Double.
    const std::vector<std::pair<std::string, JsonType>> cases = {
        {"null", JsonType::Null},        {"true", JsonType::Boolean}, {"1.5", JsonType::Double},
        {"3000000000", JsonType::Integer}, {"{}", JsonType::Object},  {"[]", JsonType::Array},
        {"\"s\"", JsonType::String},
    };
    for (const auto &[text, type] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_get_type(parsed(text)), type);
    }
    // A value that was never parsed has the same type as a parsed null, so the type alone cannot
    // tell the two apart.
    EXPECT_EQ(json_get_type(json_init()), JsonType::Null);
    // The numeric codes are pinned as well as the names, so inserting or reordering enumerators
    // fails here.
    EXPECT_EQ(static_cast<int>(JsonType::ParseError), -1);
    EXPECT_EQ(static_cast<int>(JsonType::String), 6);
}

TEST(Json, MemberOfNonObjectIsEmptyHolder)
{
    // This value stays in the ParseError state and serves below as one of the holders.
    JsonValue failed;
    EXPECT_FALSE(json_parse(failed, "{"));
    // Each holder is asked for the key "a". The string holder's own text is "a" and the array's
    // element has a member "a", so a lookup that matched text or descended into elements would
    // show up. The last two holders are themselves results of json_get_member.
    const std::vector<std::pair<const char *, JsonValue>> holders = {
        {"string", parsed(R"("a")")},
        {"integer", parsed("5")},
        {"double", parsed("1.5")},
        {"array", parsed(R"([{"a":1}])")},
        {"empty holder", json_init()},
        {"failed parse", failed},
        {"absent member", json_get_member(parsed(R"({"b":1})"), "a")},
        {"null member", json_get_member(parsed(R"({"a":null})"), "a")},
    };
    for (const auto &[name, holder] : holders) {
        SCOPED_TRACE(name);
        const JsonValue member = json_get_member(holder, "a");
        // A member of a failed parse is plain Null: the error state belongs to the value that was
        // parsed and is not passed on to what is read from it.
        EXPECT_EQ(json_get_type(member), JsonType::Null);
        EXPECT_EQ(json_to_text(member), "null");
        // An empty value has two readings: the text functions give the word null, json_get_string
        // gives an empty string.
        EXPECT_EQ(json_text_unquoted(member), "null");
        EXPECT_EQ(json_get_string(member), "");
        EXPECT_EQ(json_array_length(member), 0);
        EXPECT_TRUE(json_get_member_names(member).empty());
        // A lookup through a missing level still ends in an empty value, not a crash.
        EXPECT_EQ(json_to_text(json_get_member(json_get_member(member, "b"), "c")), "null");
    }
}

TEST(Json, ParseFailures)
{
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty", ""},
        {"blanks only", "  \r\n"},
        {"truncated object", R"({"a":1)"},
        {"truncated after colon", R"({"a":)"},
        {"truncated array", "[1,2"},
        {"truncated string", R"("abc)"},
        {"truncated literal", "tru"},
        {"not json", "<html>error</html>"},
        {"bare word", "hello"},
        {"zero inside a string", std::string("\"a\0b\"", 5)},
        {"nesting beyond the depth limit", std::string(10000, '[') + std::string(10000, ']')},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        // The value starts out holding an object, so the checks below prove that a failed parse
        // drops the old content instead of leaving it readable.
        JsonValue value = parsed(R"({"old":1})");
        EXPECT_FALSE(json_parse(value, text));
        EXPECT_EQ(json_get_type(value), JsonType::ParseError);
        EXPECT_EQ(json_to_text(value), "null");
        EXPECT_TRUE(json_get_member_names(value).empty()); // the old node is gone
        EXPECT_EQ(json_array_length(value), 0);
        // std::get throws when the variant holds another alternative, so this also checks that a
        // failed value reads as an int64 zero and not as an empty variant.
        EXPECT_EQ(std::get<std::int64_t>(json_get_value(value)), 0);
    }
}

TEST(Json, ParseErrorLastsUntilNextParseOrAssignment)
{
    JsonValue value;
    ASSERT_FALSE(json_parse(value, "{"));
    // The error state is part of the value and travels with a copy, even though there is no tree
    // to copy.
    const JsonValue copy = value;
    EXPECT_EQ(json_get_type(copy), JsonType::ParseError);

    EXPECT_TRUE(json_parse(value, "null")); // null is a successful parse
    EXPECT_EQ(json_get_type(value), JsonType::Null);

    // The error state is set up again before each way of clearing it, so that parsing, assignment
    // and json_destroy are tested independently.
    ASSERT_FALSE(json_parse(value, "{"));
    value = parsed("[1]");
    EXPECT_EQ(json_get_type(value), JsonType::Array);

    ASSERT_FALSE(json_parse(value, "{"));
    json_destroy(value);
    EXPECT_EQ(json_get_type(value), JsonType::Null);
}

TEST(Json, ParseAccepts)
{
    // An empty expected text means that only acceptance is checked, as for the 30 nested arrays.
    // The other rows show that blanks around a value are skipped and that a bare scalar is a whole
    // document.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  {\"a\":1}\r\n", R"({ "a": 1 })"},
        {"7", "7"},
        {" 7 ", "7"},
        {"-0.5", "-0.500000"},
        {"\"x\"", "\"x\""},
        {std::string(30, '[') + std::string(30, ']'), ""},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        JsonValue value;
        EXPECT_TRUE(json_parse(value, text));
        if (!expected.empty()) {
            EXPECT_EQ(json_to_text(value), expected);
        }
    }
}

TEST(Json, TextAfterTheValueIsIgnored)
{
    // Servers append notes, a second value or padding to a reply; the value read is the first one.
    const std::vector<TextCase> cases = {
        {"garbage after value", R"({"res":0} x)", R"({ "res": 0 })"},
        {"glued garbage", R"({"res":0}<!-- cached -->)", R"({ "res": 0 })"},
        {"second value", R"({"a":1}{"b":2})", R"({ "a": 1 })"},
        {"bytes after a zero", std::string("{\"a\":1}\0{}", 10), R"({ "a": 1 })"},
        {"array then a line", "[1,2]\r\nEND", "[ 1, 2 ]"},
        {"number then a word", "7 seven", "7"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue value;
        // Success means that a complete value stood at the start, not that the whole input was
        // JSON; a caller that needs the latter has to check it separately.
        EXPECT_TRUE(json_parse(value, c.input));
        EXPECT_EQ(json_to_text(value), c.expected);
    }
}

TEST(Json, NumbersBeyondADoubleWriteAsValidJson)
{
    // Out-of-range exponents read as infinities, and json-c takes NaN and Infinity as well; none of them
    // is a JSON number, so each is written as null and the text reads back.
    const JsonValue value = parsed(R"({"big":1e999,"small":-1e999,"nan":NaN,"list":[Infinity,2.5]})");
    // Inside the list only the infinite element turns into null. Its neighbour keeps its value and
    // position, so indexes still match after a round trip.
    const std::string text = json_to_text(value);
    EXPECT_EQ(text, R"({ "big": null, "small": null, "nan": null, "list": [ null, 2.500000 ] })");
    JsonValue again;
    EXPECT_TRUE(json_parse(again, text));
    // Writing is stable after one pass: the nulls stay null and 2.500000 reads back as 2.5, which
    // is written the same way again.
    EXPECT_EQ(json_to_text(again), text);
}

TEST(Json, MembersAndItems)
{
    // The key "m" occurs twice. It keeps the position of its first occurrence, between "a" and
    // "z2", but takes the value of the last one, 5.
    const JsonValue root = parsed(R"({"z":1,"a":{"x":[10,"s",null]},"m":3,"z2":4,"m":5})");
    EXPECT_EQ(json_get_member_names(root), (std::vector<std::string>{"z", "a", "m", "z2"}));
    EXPECT_EQ(json_to_text(json_get_member(root, "m")), "5"); // a repeated key keeps the last value

    const JsonValue list = json_get_member(json_get_member(root, "a"), "x");
    // The null element counts towards the length, so valid indexes are 0 to 2 even though item 2
    // reads as Null.
    ASSERT_EQ(json_array_length(list), 3);
    EXPECT_EQ(json_to_text(json_array_get_item(list, 0)), "10");
    EXPECT_EQ(json_to_text(json_array_get_item(list, 1)), "\"s\"");
    EXPECT_EQ(json_get_type(json_array_get_item(list, 2)), JsonType::Null);
    // One below the first index, one past the last, and far beyond: each gives an empty value, so
    // a caller may index without checking the range, but cannot tell a missing item from a null
    // one.
    for (int index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(json_to_text(json_array_get_item(list, index)), "null");
    }
    // An object is not treated as an array of its members: its length is 0 although it has four
    // keys.
    EXPECT_EQ(json_array_length(root), 0);
    EXPECT_EQ(json_to_text(json_array_get_item(root, 0)), "null");
    // The key is two bytes long, 'z' and a zero. If it were cut at the zero it would match the
    // member "z" and give 1.
    EXPECT_EQ(json_to_text(json_get_member(root, std::string("z\0", 2))), "null");
}

TEST(Json, TakenValuesOutliveTheirSource)
{
    // Both are declared outside the block so that they are read after root has been destroyed.
    JsonValue member;
    JsonValue item;
    {
        JsonValue root = parsed(R"({"a":{"b":"kept"},"l":[[1,2]]})");
        member = json_get_member(root, "a");
        item = json_array_get_item(json_get_member(root, "l"), 0);
        ASSERT_TRUE(json_parse(root, "[]")); // replaces and releases the old tree
    }
    EXPECT_EQ(json_to_text(member), R"({ "b": "kept" })");
    EXPECT_EQ(json_to_text(item), "[ 1, 2 ]");

    // Destroying one of two values that refer to the same content must leave the other readable;
    // only the destroyed one becomes null.
    JsonValue copy = member;
    json_destroy(member);
    EXPECT_EQ(json_to_text(copy), R"({ "b": "kept" })");
    EXPECT_EQ(json_to_text(member), "null");

    JsonValue moved = std::move(copy);
    EXPECT_EQ(json_to_text(moved), R"({ "b": "kept" })");
    EXPECT_EQ(json_get_type(copy), JsonType::Null); // NOLINT(bugprone-use-after-move)

    // Self-assignment, made through a reference. An assignment that released its old node before
    // taking hold of the new one would lose the content here.
    const JsonValue &self = moved;
    moved = self;
    EXPECT_EQ(json_to_text(moved), R"({ "b": "kept" })");
}

TEST(Json, ScalarValues)
{
    // std::get throws on the wrong alternative, so each of these lines checks the stored type
    // along with the value.
    EXPECT_EQ(std::get<std::string>(json_get_value(parsed(R"("a\/b")"))), "a/b");
    EXPECT_EQ(std::get<std::int64_t>(json_get_value(parsed("3000000000"))), 3000000000LL);
    EXPECT_EQ(std::get<double>(json_get_value(parsed("2.5"))), 2.5);
    EXPECT_EQ(std::get<bool>(json_get_value(parsed("true"))), true);
    // Null is delivered as an int64 zero, while objects and arrays give monostate. Code that
    // visits the variant therefore cannot tell null from the number 0 without json_get_type.
    EXPECT_EQ(std::get<std::int64_t>(json_get_value(json_init())), 0);
    EXPECT_EQ(std::get<std::int64_t>(json_get_value(parsed("null"))), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(json_get_value(parsed("{}"))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(json_get_value(parsed("[1]"))));
}

TEST(Json, ReadAsString)
{
    // Numbers come out differently here than from json_to_text: 5.0 gives "5" instead of
    // "5.000000", and 1e20 uses an exponent. Null, objects and arrays give an empty string, the
    // same as a string that really is empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("a\/b\n")", "a/b\n"},
        {R"("")", ""},
        {"12", "12"},
        {"-3000000000", "-3000000000"},
        {"2.5", "2.5"},
        {"5.0", "5"},
        {"0.1", "0.1"},
        {"1e20", "1e+20"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {"{\"a\":1}", ""},
        {"[1]", ""},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_get_string(parsed(text)), expected);
    }
    EXPECT_EQ(json_get_string(json_init()), "");
}

TEST(Json, TextUnquoted)
{
    // Only strings differ from json_to_text here: they lose their quotes and escapes. The double
    // keeps six decimals, unlike in json_get_string, and an absent member reads as the word null.
    const JsonValue root = parsed(R"({"s":"a/b","n":12,"d":1.5,"e":"","o":{"k":1}})");
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "s")), "a/b"); // the string's own text
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "n")), "12");
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "d")), "1.500000");
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "e")), "");
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "o")), R"({ "k": 1 })");
    EXPECT_EQ(json_text_unquoted(json_get_member(root, "absent")), "null");
}

// The ways replies are read member by member differ only in how a value that is not a plain string
// comes out; callers depend on each difference. A string gives the text the server meant either way.
TEST(Json, MemberReaders)
{
    const JsonValue root = parsed(R"({"s":"a/b","n":12,"z":null,"o":{"k":1},"e":"q\"\\\n\u00e9\/"})");
    struct Case
    {
        const char *name;
        const char *unquoted;
        const char *string;
        const char *stringOrText;
    };
    // The readers part ways in the rows "z", "o" and "absent": json_member_string gives an empty
    // string there, the other two the serialised text. An absent member and a null one look the
    // same to all three.
    const Case cases[] = {
        {"s", "a/b", "a/b", "a/b"},
        {"e", "q\"\\\n\xc3\xa9/", "q\"\\\n\xc3\xa9/", "q\"\\\n\xc3\xa9/"},
        {"n", "12", "12", "12"},
        {"z", "null", "", "null"},
        {"o", R"({ "k": 1 })", "", R"({ "k": 1 })"},
        {"absent", "null", "", "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_member_unquoted(root, c.name), c.unquoted);
        EXPECT_EQ(json_member_string(root, c.name), c.string);
        EXPECT_EQ(json_member_string_or_text(root, c.name), c.stringOrText);
    }
    EXPECT_EQ(json_member_unquoted(json_init(), "s"), "null");
}

// A value taken out of a reply by its marker is the string the server wrote, escapes decoded; a text
// that holds no whole string there reads as a plain search does.
TEST(Json, StringAfterMarker)
{
    struct Case
    {
        const char *what;
        std::string reply;
        std::string value;
    };
    // In the two rows that are cut off, the string has no closing quote, and the result is empty
    // rather than the partial "12".
    const Case cases[] = {
        {"plain", R"({"res":0,"item_id":"9001","pid":"302"})", "9001"},
        {"escaped slash", R"({"item_id":"Ab\/cD+eF=="})", "Ab/cD+eF=="},
        {"quote and backslash", R"({"item_id":"a\"b\\c","x":"y"})", "a\"b\\c"},
        {"unicode and control escapes", R"({"item_id":"\u4e2d\t\u0001"})", "\xe4\xb8\xad\t\x01"},
        {"the first of two", R"({"item_id":"1","item_id":"2"})", "1"},
        {"cut short", R"({"item_id":"12)", ""},
        {"cut inside an escape", R"({"item_id":"12\)", ""},
        {"no marker", R"({"res":0})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The marker ends with the value's opening quote, so reading starts at the first character
        // of the string.
        EXPECT_EQ(json_string_after(c.reply, "\"item_id\":\""), c.value);
    }
    // The text around the marker need not be JSON at all, and the marker may run through an array
    // bracket to reach the first element.
    EXPECT_EQ(json_string_after(R"(x "fbuids":["5\/3"] y)", "\"fbuids\":[\""), "5/3");

    // What json_to_text writes between a string's quotes.
    EXPECT_EQ(json_escaped_text("a/b\"c\\\n\x01\xe4\xb8\xad"), R"(a\/b\"c\\\n\u0001)" "\xe4\xb8\xad");
}

TEST(Json, Escape)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain 123", "plain 123"},
        {"a/b 中文 \xff", "a/b 中文 \xff"},
        {R"(a"b\c)", R"(a\"b\\c)"},
        {"\b\n\r\t", R"(\b\n\r\t)"},
        {"\f\x01\x1f", R"(\u000c\u0001\u001f)"},
        {std::string("a\0b", 3), R"(a\u0000b)"},
        {"", ""},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(json_escape(text), expected);
    }

    // A value joined into a body comes back as itself, whatever bytes it holds.
    std::string all;
    // Bytes 1 to 0x7f take in the control characters, the quote, the backslash and delete. Zero is
    // left to the table above.
    for (int c = 1; c < 0x80; ++c)
        all += static_cast<char>(c);
    all += "中文";
    // json_escape adds no quotes of its own, so the code that builds the body supplies them.
    const JsonValue body = parsed("{\"k\":\"" + json_escape(all) + "\"}");
    EXPECT_EQ(json_get_string(json_get_member(body, "k")), all);
}

TEST(Json, LargeReplyIsFast)
{
    // About 20 MB with 100,000 elements: quadratic string building would take minutes here.
    const std::string filler(180, 'x');
    std::string reply = R"({"res":0,"trs":[)";
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i) {
        if (i > 0)
            reply += ',';
        reply += R"({"id":")" + std::to_string(i) + R"(","oid":)" + std::to_string(5000000000LL + i)
                 + R"(,"nas":")" + filler + R"(","f":1.5})";
    }
    reply += "]}";
    // Makes sure the input is really large. The fixed parts of an element, with a one-digit id,
    // come to 224 bytes, so 100,000 of them exceed 22 million.
    ASSERT_GT(reply.size(), 20'000'000u);

    // The clock starts after the reply has been built, so the limit covers parsing, reading and
    // writing only.
    const double start = Testing::thread_cpu_ms();
    JsonValue root;
    ASSERT_TRUE(json_parse(root, reply));
    const JsonValue trains = json_get_member(root, "trs");
    ASSERT_EQ(json_array_length(trains), kCount);
    std::size_t total = 0;
    for (int i = 0; i < kCount; ++i) {
        // Each item is fetched by index and each member by name, as callers do, so a lookup that
        // walked the array from its start would also be caught by the time limit.
        const JsonValue train = json_array_get_item(trains, i);
        total += json_text_unquoted(json_get_member(train, "oid")).size();
        total += json_get_string(json_get_member(train, "nas")).size();
    }
    EXPECT_EQ(json_text_unquoted(json_get_member(json_array_get_item(trains, kCount - 1), "oid")),
              std::to_string(5000000000LL + kCount - 1));
    // The oid values run from 5000000000 to 5000099999, ten digits each, and the filler is 180
    // bytes. That makes 190 per element and 19,000,000 in total, so a skipped or shortened read
    // changes the sum.
    EXPECT_EQ(total, static_cast<std::size_t>(kCount) * (10 + filler.size()));

    const std::string text = json_to_text(root);
    // The written text is longer than the reply because of the added spaces and because 1.5
    // becomes 1.500000.
    EXPECT_GT(text.size(), reply.size());
    JsonValue again;
    ASSERT_TRUE(json_parse(again, text));
    EXPECT_EQ(json_to_text(again), text);
    // CPU time, so a busy machine does not count; generous for sanitizer builds.
    EXPECT_LT(Testing::thread_cpu_ms() - start, 30000.0);
}
