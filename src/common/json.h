#pragma once
// Reading the game's JSON replies through json-c. Each JsonValue owns its own reference, so a member
// taken out stays valid after its parent is gone. Callers search serialised values as text, which is
// why json_to_text's layout must not change.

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
// Parses the first JSON value of the text (leading blanks allowed, anything after it ignored) into
// `value`. "null" parses fine; only unreadable text returns false, and then `value` is left empty and
// reports ParseError until it is given something else.
bool json_parse(JsonValue &value, std::string_view text);
// Missing members and non-objects give an empty value, so chains of lookups need no checks between.
JsonValue json_get_member(const JsonValue &value, std::string_view name);
// Arrays only (anything else has no elements); indexes are 0-based, and one out of range gives an
// empty value.
int json_array_length(const JsonValue &value);
JsonValue json_array_get_item(const JsonValue &value, int index);
// Member names of an object in parse order, else none.
std::vector<std::string> json_get_member_names(const JsonValue &value);
JsonType json_get_type(const JsonValue &value);
// Objects and arrays have no scalar (monostate); an empty value reads as integer 0.
JsonScalar json_get_value(const JsonValue &value);
// The value read "as a string": a JSON string gives its text. Other types (the servers send strings
// there): a number its decimal text (integers "%d", doubles "%.13g"), a boolean "true" / "false",
// null, an absent member, an object or an array the empty text.
std::string json_get_string(const JsonValue &value);
// The node serialised: { "key": value, ... } and [ value, ... ], blanks as shown,
// "%lf" doubles (null for infinities and NaN, which JSON cannot write), "%d" integers, escapes for
// \b \n \r \t " \ / and \u00XX for other control bytes, bytes of 0x80 and above unchanged; an empty
// holder gives "null".
std::string json_to_text(const JsonValue &value);
// The value "with its quotes removed": a JSON string gives its own text (what the server meant, with
// no escapes left in), anything else its json_to_text form: numbers their digits, null and an absent
// member "null". A value read this way and sent back as a string is the one the server sent.
std::string json_text_unquoted(const JsonValue &value);
// One member read the usual ways: json_text_unquoted, or json_get_string. The third name reads as
// the first and stays for the callers that name it so.
std::string json_member_unquoted(const JsonValue &object, std::string_view name);
std::string json_member_string(const JsonValue &object, std::string_view name);
std::string json_member_string_or_text(const JsonValue &object, std::string_view name);
// The JSON string that begins where the first marker in a text ends (a marker such as "item_id":"
// that ends with the string's opening quote), its escapes decoded. Where no whole string follows,
// the text up to the next quote, as a plain search reads it.
std::string json_string_after(std::string_view text, std::string_view marker);
// A text escaped as json_to_text writes it between a JSON string's quotes.
std::string json_escaped_text(std::string_view text);
void json_destroy(JsonValue &value);

// Escapes a text for use inside a JSON string literal that a request body joins as text; a plain value
// comes back unchanged.
std::string json_escape(std::string_view text);

} // namespace Common
