/*
 * Escapes text for a JSON string in one pass over its bytes, appending to the caller's buffer; the
 * returning form wraps the appending one.
 */
#include "runner/text/json_escape.hpp"

#include "runner/text/hex_digits.hpp"

namespace runner::text {

void append_escaped_json(std::string& out, std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the
        // control-character test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 0x22: out += "\\\""; break;
        case 0x5C: out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
}

std::string escape_json(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_escaped_json(out, text);
    return out;
}

}  // namespace runner::text
