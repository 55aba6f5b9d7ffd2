/*
 * Appends text to a SignalSafeText in three escaped forms: XML attribute, XML character data and
 * JSON string. Each public function hands for_each_character two callbacks, one for decoded
 * characters and one for ill-formed bytes, and the callbacks append straight to the output, with
 * working space only on the stack. The forms differ most in the ill-formed case: an attribute
 * spells out the bytes, while the other two put one replacement character for each ill-formed
 * prefix.
 */
#include "runner/report/last_words_text.hpp"

#include <cstddef>
#include <cstdint>

#include "runner/text/hex_digits.hpp"
#include "runner/text/utf8.hpp"

namespace runner::report {

namespace {

using text::hex_digits;

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_unrepresentable(std::uint32_t code_point)
{
    // XML 1.0 has no way to write these control characters, not even as a numeric reference, so
    // callers spell them out as visible text. Tab, line feed and carriage return are the
    // exceptions.
    if (code_point < 0x20) return code_point != 0x09 && code_point != 0x0A && code_point != 0x0D;
    return code_point == 0xFFFE || code_point == 0xFFFF;
}

void add_character_escape(last_words::SignalSafeText& out, std::uint32_t code_point) noexcept
{
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = hex_digits[code_point & 0x0F];
        code_point >>= 4;
    } while (code_point != 0);
    out.add("\\u{");
    while (count != 0) out.add(std::string_view(&digits[--count], 1));
    out.add("}");
}

// Calls `character(bytes, code_point)` for each well-formed character of `text` and
// `invalid(bytes)` for each ill-formed prefix.
template <class Character, class Invalid>
void for_each_character(std::string_view text, const Character& character, const Invalid& invalid) noexcept
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(text, at, code_point);
        // A length of zero marks an ill-formed sequence. The loop advances by the skipped prefix,
        // so that prefix must never be empty or the loop would not end.
        if (length == 0) {
            const std::size_t skipped = text::invalid_prefix_length(text, at);
            invalid(text.substr(at, skipped));
            at += skipped;
            continue;
        }
        character(text.substr(at, length), code_point);
        at += length;
    }
}

}  // namespace

void add_xml_attribute(last_words::SignalSafeText& out, std::string_view text) noexcept
{
    for_each_character(
        text,
        [&](std::string_view bytes, std::uint32_t code_point) {
            switch (code_point) {
            case '"': out.add("&quot;"); return;
            case '&': out.add("&amp;"); return;
            case '<': out.add("&lt;"); return;
            // An XML parser turns a literal tab, line feed or carriage return in an attribute into
            // a space; a reference keeps the character.
            case '\t': out.add("&#x9;"); return;
            case '\n': out.add("&#xA;"); return;
            case '\r': out.add("&#xD;"); return;
            default: break;
            }
            if (is_unrepresentable(code_point))
                add_character_escape(out, code_point);
            else
                out.add(bytes);
        },
        [&](std::string_view bytes) {
            for (const char byte : bytes) {
                const auto value = static_cast<unsigned char>(byte);
                // The high half of the byte comes first, so 0x80 becomes \x{80}.
                const char escape[] = {'\\', 'x', '{', hex_digits[value >> 4], hex_digits[value & 0x0F], '}'};
                out.add(std::string_view(escape, sizeof(escape)));
            }
        });
}

void add_xml_character_data(last_words::SignalSafeText& out, std::string_view text) noexcept
{
    for_each_character(
        text,
        [&](std::string_view bytes, std::uint32_t code_point) {
            switch (code_point) {
            case '&': out.add("&amp;"); return;
            case '<': out.add("&lt;"); return;
            // Escaping every greater-than sign keeps "]]>" out, which character data may not
            // contain.
            case '>': out.add("&gt;"); return;
            case '\n': out.add("&#xA;"); return;
            case '\r': out.add("&#xD;"); return;
            default: break;
            }
            if (is_unrepresentable(code_point))
                add_character_escape(out, code_point);
            else
                out.add(bytes);
        },
        [&](std::string_view) { out.add(replacement_character); });
}

void add_json_string(last_words::SignalSafeText& out, std::string_view text) noexcept
{
    const auto add_byte = [&](unsigned char byte) {
        switch (byte) {
        case '"': out.add("\\\""); return;
        case '\\': out.add("\\\\"); return;
        case '\b': out.add("\\b"); return;
        case '\t': out.add("\\t"); return;
        case '\n': out.add("\\n"); return;
        case '\f': out.add("\\f"); return;
        case '\r': out.add("\\r"); return;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            const char escape[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
            out.add(std::string_view(escape, sizeof(escape)));
        } else {
            const char plain = static_cast<char>(byte);
            out.add(std::string_view(&plain, 1));
        }
    };
    for_each_character(
        text,
        [&](std::string_view bytes, std::uint32_t) {
            for (const char byte : bytes) add_byte(static_cast<unsigned char>(byte));
        },
        [&](std::string_view) { out.add(replacement_character); });
}

}  // namespace runner::report
