#pragma once
// JSON values: a thin layer over json-c. A JsonValue holds one parsed node or nothing; every value
// taken out of another holds its own reference. The serialised form is fixed (see json_to_text).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct json_object;

namespace Common {

enum class JsonType { ParseError = -1, Null = 0, Boolean = 1, Double = 2, Integer = 3, Object = 4, Array = 5, String = 6 };

class JsonValue
{
public:
    JsonValue();
    ~JsonValue();
    JsonValue(const JsonValue &other);
    JsonValue &operator=(const JsonValue &other);
    JsonValue(JsonValue &&other) noexcept;
    JsonValue &operator=(JsonValue &&other) noexcept;

    json_object *node() const { return m_node; } // for the implementation only
    static JsonValue adopt(json_object *node);    // takes over one reference
    static JsonValue share(json_object *node);    // adds one reference

private:
    json_object *m_node = nullptr;
    bool m_parseFailed = false;
    friend bool json_parse(JsonValue &value, std::string_view text);
    friend JsonType json_get_type(const JsonValue &value);
};

// A scalar read from a value: nothing (objects and arrays), boolean, double, integer or text.
using JsonScalar = std::variant<std::monostate, bool, double, std::int64_t, std::string>;

JsonValue json_init();
// Replaces the held node with the parse of the text; false only on a parse error (text that parses
// to null counts as success). The text must start with one JSON value (blanks before it allowed);
// whatever follows that value is ignored. After a failure the holder is empty and reports ParseError
// until it is parsed or assigned.
bool json_parse(JsonValue &value, std::string_view text);
// The member of that name when the value is an object, else an empty holder.
JsonValue json_get_member(const JsonValue &value, std::string_view name);
// Element count of an array, else 0; element at a 0-based index, else an empty holder.
int json_array_length(const JsonValue &value);
JsonValue json_array_get_item(const JsonValue &value, int index);
// Member names of an object in parse order, else none.
std::vector<std::string> json_get_member_names(const JsonValue &value);
JsonType json_get_type(const JsonValue &value);
// The scalar; an empty holder gives integer 0; objects and arrays give nothing.
JsonScalar json_get_value(const JsonValue &value);
// The value read "as a string": a JSON string gives its text. Other types (the servers send strings
// there): a number its decimal text (integers "%d", doubles "%.13g"), a boolean "true" / "false",
// null, an absent member, an object or an array the empty text.
std::string json_get_string(const JsonValue &value);
// The node serialised: { "key": value, ... } and [ value, ... ] with the spacing of the old runtime,
// "%lf" doubles (null for infinities and NaN, which JSON cannot write), "%d" integers, escapes for
// \b \n \r \t " \ / and \u00XX for other control bytes, bytes of 0x80 and above unchanged; an empty
// holder gives "null".
std::string json_to_text(const JsonValue &value);
// json_to_text followed by StripQuotes: strings lose their quotes, numbers give their digits, an
// absent member gives "null".
std::string json_text_unquoted(const JsonValue &value);
void json_destroy(JsonValue &value);

// Escapes a text for use inside a JSON string literal that a request body joins as text; a plain value
// comes back unchanged.
std::string json_escape(std::string_view text);

} // namespace Common
