#include "runner/report/xml_text.hpp"

#include <cstdint>

#include "runner/report/lossy_utf8.hpp"
#include "runner/text/hex_digits.hpp"
#include "runner/text/utf8.hpp"

namespace runner::report {

namespace {

using text::hex_digits;

bool is_unrepresentable(std::uint32_t code_point)
{
    if (code_point < 0x20) return code_point != 0x09 && code_point != 0x0A && code_point != 0x0D;
    return code_point == 0xFFFE || code_point == 0xFFFF;
}

void append_character_escape(std::string& out, std::uint32_t code_point)
{
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = hex_digits[code_point & 0x0F];
        code_point >>= 4;
    } while (code_point != 0);
    out += "\\u{";
    while (count != 0) out += digits[--count];
    out += '}';
}

void append_byte_escape(std::string& out, unsigned char byte)
{
    out += "\\x{";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
    out += '}';
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
        out.append(text.substr(at, found - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::string escape_xml_attribute(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(text, at, code_point);
        if (length == 0) {
            append_byte_escape(out, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        switch (code_point) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default:
            if (is_unrepresentable(code_point)) {
                append_character_escape(out, code_point);
            } else {
                out.append(text.substr(at, length));
            }
        }
        at += length;
    }
    return out;
}

std::string to_cdata(std::string_view text)
{
    const std::string decoded = replace_invalid_utf8(text);
    std::string representable;
    representable.reserve(decoded.size());
    for (std::size_t at = 0; at < decoded.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(decoded, at, code_point);
        if (is_unrepresentable(code_point)) {
            append_character_escape(representable, code_point);
        } else {
            representable.append(decoded, at, length);
        }
        at += length;
    }
    std::string block = replace_all(representable, "]]>", "]]]]><![CDATA[>");
    block = replace_all(block, "<?", "<]]><![CDATA[?");
    // Line ends are written as references between sections: a reader normalises every carriage
    // return and line feed inside a section to a line feed, but reads a reference back as the
    // character itself. A run of line-end characters closes the section once, holds one reference
    // per character and opens the next section: no empty section is left between two of them. Only
    // those sections are dropped, so a text holding "<![CDATA[" right before a line end keeps it.
    std::string out = "<![CDATA[";
    out.reserve(block.size() + 32);
    const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
    for (std::size_t at = 0; at < block.size();) {
        if (!is_line_end(block[at])) {
            const std::size_t next = block.find_first_of("\n\r", at);
            const std::size_t stop = next == std::string::npos ? block.size() : next;
            out.append(block, at, stop - at);
            at = stop;
            continue;
        }
        out += "]]>";
        for (; at < block.size() && is_line_end(block[at]); ++at) out += block[at] == '\n' ? "&#xA;" : "&#xD;";
        out += "<![CDATA[";
    }
    out += "]]>";
    return out;
}

}  // namespace runner::report
