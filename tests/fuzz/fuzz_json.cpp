// JSON values as the game server sends them: parse, read every member and element the ways the
// program reads them, serialise; what json_to_text writes reads back as the same text, and a text
// escaped by json_escape reads back as itself.

#include <cstdint>
#include <string>
#include <variant>

#include "common/ini.h"
#include "common/json.h"
#include "fuzzsupport.h"

namespace {

void visit(const Common::JsonValue &value, int depth)
{
    (void)Common::json_get_type(value);
    (void)Common::json_get_value(value);
    (void)Common::json_get_string(value);
    (void)Common::json_text_unquoted(value);
    if (depth > 64)
        return;
    for (const std::string &name : Common::json_get_member_names(value))
        visit(Common::json_get_member(value, name), depth + 1);
    const int length = Common::json_array_length(value);
    for (int i = 0; i < length; ++i)
        visit(Common::json_array_get_item(value, i), depth + 1);
    // Outside the array: empty holders.
    for (const int outside : {-1, length})
        if (Common::json_get_type(Common::json_array_get_item(value, outside)) != Common::JsonType::Null)
            Fuzz::fail("an index outside the array gave a value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = Fuzz::text(data, size);
    Common::JsonValue value = Common::json_init();
    const bool parsed = Common::json_parse(value, input);
    if (!parsed && Common::json_get_type(value) != Common::JsonType::ParseError)
        Fuzz::fail("a failed parse does not report ParseError", input);
    visit(value, 0);
    (void)Common::json_get_member(value, "res");

    const std::string written = Common::json_to_text(value);
    if (parsed) {
        Common::JsonValue again;
        if (!Common::json_parse(again, written))
            Fuzz::fail("json_to_text wrote text that does not parse", written);
        if (Common::json_to_text(again) != written)
            Fuzz::fail("json_to_text of the reread value differs", written);
    }

    // Values joined into request bodies as text.
    if (Common::is_valid_utf8(std::string(input)) && input.find('\0') == std::string_view::npos) {
        Common::JsonValue quoted;
        const std::string literal = "\"" + Common::json_escape(input) + "\"";
        if (!Common::json_parse(quoted, literal) || Common::json_get_string(quoted) != input)
            Fuzz::fail("json_escape does not give back the text", literal);
    }

    Common::JsonValue copy = value;
    Common::json_destroy(value);
    (void)Common::json_to_text(copy);
    return 0;
}
