/*
 * Wraps json-c's reference-counted nodes in value holders and turns them into text in two
 * directions. json_parse fills a holder with the root node; the lookups hand out further holders
 * that each add a reference to a node inside the same tree, so nothing is copied until a getter
 * extracts a scalar or a string. A holder without a node stands for JSON null, an absent member
 * and a failed parse alike, and only its parse flag tells the last one apart. Serialising walks
 * the tree through append_node, which shares its integer, double and string writers with the
 * getters and json_escaped_text.
 */
#include "common/json.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include <json-c/json.h>

#include "common/textutil.h"

namespace Common {

namespace {

// json-c keeps integers above INT64_MAX as unsigned and clamps json_object_get_int64 for them.
void append_integer(std::string &out, json_object *node)
{
    char buffer[32];
    const std::int64_t value = json_object_get_int64(node);
    std::to_chars_result result;
    // The unsigned getter serves both cases that meet here, INT64_MAX itself and a larger number
    // clamped to it, so 18446744073709551615 keeps all its digits. Twenty characters are the most
    // either branch needs, which is why the result is not checked for overflow.
    if (value == INT64_MAX)
        result = std::to_chars(buffer, buffer + sizeof buffer, json_object_get_uint64(node));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// to_chars instead of snprintf: the decimal point must not follow the user's locale.
void append_double(std::string &out, double value, std::chars_format format, int precision)
{
    char buffer[400]; // "%lf" of the largest double is 317 characters
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (result.ec == std::errc())
        out.append(buffer, result.ptr);
}

void append_quoted(std::string &out, const char *text, std::size_t length)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, because with a signed char the bytes of UTF-8 sequences would be negative and
        // pass for control bytes below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *escape = nullptr;
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        default:
            // Continues the for loop, not the switch: the byte stays in the current run. Control
            // bytes without a short form fall through with escape still null.
            if (c >= 0x20)
                continue;
        }
        out.append(text + runStart, i - runStart);
        runStart = i + 1;
        if (escape) {
            out += escape;
        } else {
            const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(unicode, sizeof unicode);
        }
    }
    // Flushes what follows the last escape, or the whole text when nothing needed one.
    out.append(text + runStart, length - runStart);
    out += '"';
}

// Recurses once per nesting level. {"a":[1,2]} comes out as { "a": [ 1, 2 ] }, and empty
// containers as { } and [ ], since the closing blank is written regardless of content.
void append_node(std::string &out, json_object *node)
{
    // json-c represents JSON null as a null pointer, also inside objects and arrays, so the
    // pointer is tested before its type is asked for.
    switch (node ? json_object_get_type(node) : json_type_null) {
    case json_type_null:
        out += "null";
        break;
    case json_type_boolean:
        out += json_object_get_boolean(node) ? "true" : "false";
        break;
    case json_type_double: {
        // Infinities (an exponent beyond a double) and NaN have no JSON form; null keeps the text readable.
        const double value = json_object_get_double(node);
        if (std::isfinite(value))
            append_double(out, value, std::chars_format::fixed, 6);
        else
            out += "null";
        break;
    }
    case json_type_int:
        append_integer(out, node);
        break;
    case json_type_string:
        append_quoted(out, json_object_get_string(node), static_cast<std::size_t>(json_object_get_string_len(node)));
        break;
    case json_type_object: {
        out += '{';
        bool first = true;
        // json-c links the entries in insertion order, so members are written in the order they
        // were parsed.
        for (lh_entry *entry = lh_table_head(json_object_get_object(node)); entry; entry = lh_entry_next(entry)) {
            if (!first)
                out += ',';
            first = false;
            out += ' ';
            const char *key = static_cast<const char *>(lh_entry_k(entry));
            append_quoted(out, key, std::char_traits<char>::length(key));
            out += ": ";
            append_node(out, static_cast<json_object *>(lh_entry_v(entry)));
        }
        out += " }";
        break;
    }
    case json_type_array: {
        out += '[';
        const std::size_t count = json_object_array_length(node);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                out += ',';
            out += ' ';
            append_node(out, json_object_array_get_idx(node, i));
        }
        out += " ]";
        break;
    }
    }
}

} // namespace

JsonValue::JsonValue() = default;

// json_object_put accepts null, so empty and moved-from holders need no test.
JsonValue::~JsonValue()
{
    json_object_put(m_node);
}

// Both holders refer to the same node afterwards; this is a shared reference, not a deep copy.
JsonValue::JsonValue(const JsonValue &other)
    : m_node(json_object_get(other.m_node))
    , m_parseFailed(other.m_parseFailed)
{
}

JsonValue &JsonValue::operator=(const JsonValue &other)
{
    if (this != &other) {
        // The new reference is taken before the old one is dropped, so the count of a node both
        // holders share never dips in between.
        json_object *old = m_node;
        m_node = json_object_get(other.m_node);
        m_parseFailed = other.m_parseFailed;
        json_object_put(old);
    }
    return *this;
}

// The source is left as an empty holder that reports Null, even if it carried a parse failure.
JsonValue::JsonValue(JsonValue &&other) noexcept
    : m_node(std::exchange(other.m_node, nullptr))
    , m_parseFailed(std::exchange(other.m_parseFailed, false))
{
}

JsonValue &JsonValue::operator=(JsonValue &&other) noexcept
{
    // Without this test a self-move would release the node and then store the released pointer
    // again.
    if (this != &other) {
        json_object_put(m_node);
        m_node = std::exchange(other.m_node, nullptr);
        m_parseFailed = std::exchange(other.m_parseFailed, false);
    }
    return *this;
}

JsonValue JsonValue::adopt(json_object *node)
{
    JsonValue value;
    value.m_node = node;
    return value;
}

// For pointers json-c only lends, such as members and array elements; adopting one of those would
// release a reference the parent still counts on. Null gives an empty holder.
JsonValue JsonValue::share(json_object *node)
{
    return adopt(json_object_get(node));
}

JsonValue json_init()
{
    return JsonValue();
}

bool json_parse(JsonValue &value, std::string_view text)
{
    json_destroy(value);
    // Set before any work, so every early return leaves the holder reporting ParseError; only the
    // success path clears it.
    value.m_parseFailed = true;
    // json-c takes the length as an int, so a longer text cannot be passed on.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return false;

    json_tokener *tokener = json_tokener_new();
    if (!tokener)
        return false;
    json_object *node = json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size()));
    json_tokener_error error = json_tokener_get_error(tokener);
    // For "12" the first call waits for more digits and the added blank completes the number.
    // Empty text or a cut-off "[1" still asks for more after the blank and therefore counts as a
    // failure.
    if (error == json_tokener_continue) {
        // A number, true, false or null at the top level ends only at a following character.
        node = json_tokener_parse_ex(tokener, " ", 1);
        error = json_tokener_get_error(tokener);
    }
    // Whatever follows a complete value (a note, a second value, bytes after a zero) is left unread, as
    // json-c's own parse does.
    json_tokener_free(tokener);

    if (error != json_tokener_success) {
        json_object_put(node);
        return false;
    }
    value.m_node = node; // JSON null parses to no node
    value.m_parseFailed = false;
    return true;
}

JsonValue json_get_member(const JsonValue &value, std::string_view name)
{
    json_object *node = value.node();
    // json-c looks names up as C strings, so a name with a zero byte would be cut there and could
    // match a shorter member: "a\0b" would find "a".
    if (!node || !json_object_is_type(node, json_type_object) || name.find('\0') != std::string_view::npos)
        return JsonValue();
    json_object *member = nullptr;
    // A member whose value is null is found but has a null pointer, so the caller gets the same
    // empty holder as for an absent one.
    if (!json_object_object_get_ex(node, std::string(name).c_str(), &member))
        return JsonValue();
    return JsonValue::share(member);
}

int json_array_length(const JsonValue &value)
{
    json_object *node = value.node();
    if (!node || !json_object_is_type(node, json_type_array))
        return 0;
    const std::size_t length = json_object_array_length(node);
    return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

JsonValue json_array_get_item(const JsonValue &value, int index)
{
    json_object *node = value.node();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (!node || index < 0 || !json_object_is_type(node, json_type_array)
        || static_cast<std::size_t>(index) >= json_object_array_length(node))
        return JsonValue();
    return JsonValue::share(json_object_array_get_idx(node, static_cast<std::size_t>(index)));
}

// A name repeated in the text appears once, as json-c replaces the earlier value under the same
// key.
std::vector<std::string> json_get_member_names(const JsonValue &value)
{
    std::vector<std::string> names;
    json_object *node = value.node();
    if (!node || !json_object_is_type(node, json_type_object))
        return names;
    names.reserve(static_cast<std::size_t>(json_object_object_length(node)));
    for (lh_entry *entry = lh_table_head(json_object_get_object(node)); entry; entry = lh_entry_next(entry))
        names.emplace_back(static_cast<const char *>(lh_entry_k(entry)));
    return names;
}

JsonType json_get_type(const JsonValue &value)
{
    // Has to come before the node test: a failed parse leaves no node either and would otherwise
    // read as Null.
    if (value.m_parseFailed)
        return JsonType::ParseError;
    if (!value.m_node)
        return JsonType::Null;
    switch (json_object_get_type(value.m_node)) {
    case json_type_null: return JsonType::Null;
    case json_type_boolean: return JsonType::Boolean;
    case json_type_double: return JsonType::Double;
    case json_type_int: return JsonType::Integer;
    case json_type_object: return JsonType::Object;
    case json_type_array: return JsonType::Array;
    case json_type_string: return JsonType::String;
    }
    return JsonType::Null;
}

// Integers above INT64_MAX arrive clamped to it here, whereas json_get_string gives their exact
// digits. A holder whose parse failed also reads as integer 0.
JsonScalar json_get_value(const JsonValue &value)
{
    json_object *node = value.node();
    if (!node)
        return std::int64_t{0};
    switch (json_object_get_type(node)) {
    case json_type_null: return std::int64_t{0};
    // json-c returns its boolean as an int; the comparison makes it a bool, so that the variant
    // holds the boolean alternative and not an integer.
    case json_type_boolean: return json_object_get_boolean(node) != 0;
    case json_type_double: return json_object_get_double(node);
    case json_type_int: return json_object_get_int64(node);
    case json_type_string:
        return std::string(json_object_get_string(node), static_cast<std::size_t>(json_object_get_string_len(node)));
    case json_type_object:
    case json_type_array: break;
    }
    return std::monostate();
}

std::string json_get_string(const JsonValue &value)
{
    json_object *node = value.node();
    std::string text;
    if (!node)
        return text;
    switch (json_object_get_type(node)) {
    case json_type_string:
        text.assign(json_object_get_string(node), static_cast<std::size_t>(json_object_get_string_len(node)));
        break;
    case json_type_int: append_integer(text, node); break;
    // Up to 13 significant digits without trailing zeros: 2.0 gives "2" here but "2.000000" in
    // json_to_text.
    case json_type_double: append_double(text, json_object_get_double(node), std::chars_format::general, 13); break;
    case json_type_boolean: text = json_object_get_boolean(node) ? "true" : "false"; break;
    case json_type_null:
    case json_type_object:
    case json_type_array: break;
    }
    return text;
}

std::string json_to_text(const JsonValue &value)
{
    std::string text;
    append_node(text, value.node());
    return text;
}

// A holder whose parse failed gives "null", as it has no node to serialise.
std::string json_text_unquoted(const JsonValue &value)
{
    return json_get_type(value) == JsonType::String ? json_get_string(value) : json_to_text(value);
}

std::string json_member_unquoted(const JsonValue &object, std::string_view name)
{
    return json_text_unquoted(json_get_member(object, name));
}

std::string json_member_string(const JsonValue &object, std::string_view name)
{
    return json_get_string(json_get_member(object, name));
}

std::string json_member_string_or_text(const JsonValue &object, std::string_view name)
{
    return json_member_unquoted(object, name);
}

std::string json_string_after(std::string_view text, std::string_view marker)
{
    const std::size_t at = text.find(marker);
    // The empty test has to precede back(), which is undefined on an empty view.
    if (marker.empty() || marker.back() != '"' || at == std::string_view::npos)
        return TextBetween(text, marker, "\"");
    // The parse reads the string literal alone and leaves whatever follows it.
    JsonValue value;
    // Steps back one character so that the parse starts on the opening quote the marker ends with.
    // In {"item_id":"a\"b"} the 11-character marker "item_id":" is found at 1, the parse starts at
    // 11 and the result is a"b, where a search for the next quote would stop at the escaped one.
    if (json_parse(value, text.substr(at + marker.size() - 1)) && json_get_type(value) == JsonType::String)
        return json_get_string(value);
    return TextBetween(text, marker, "\"");
}

std::string json_escaped_text(std::string_view text)
{
    std::string out;
    append_quoted(out, text.data(), text.size());
    // append_quoted writes both quotes even for empty text, so there are at least two characters
    // to strip.
    return out.substr(1, out.size() - 2);
}

// Drops this holder's reference and clears the parse flag. The holder can be used again, and a
// second call does nothing; nodes shared with other holders live on.
void json_destroy(JsonValue &value)
{
    value = JsonValue();
}

// Unlike json_escaped_text this leaves "/" alone: "a/b" stays as it is here and becomes "a\/b"
// there, so only the other one matches text written by json_to_text.
std::string json_escape(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(unicode, sizeof unicode);
            } else {
                out += ch;
            }
        }
    }
    return out;
}

} // namespace Common
