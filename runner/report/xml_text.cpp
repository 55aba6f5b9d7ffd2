#include "runner/report/xml_text.hpp"

#include <array>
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
    std::string block;
    block.reserve(text.size() + 32);
    CdataWriter writer(block);
    writer.add(text, block);
    writer.finish(block);
    return block;
}

// The block is made as if in steps over the whole text: invalid UTF-8 replaced and the characters
// XML cannot hold escaped; every "]]>" and then every "<?" replaced; then line ends written as
// references between sections. A reader normalises every carriage return and line feed inside a
// section to a line feed, but reads a reference back as the character itself. A run of line-end
// characters closes the section once, holds one reference per character and opens the next
// section: no empty section is left between two of them. Only those sections are dropped, so a
// text holding "<![CDATA[" right before a line end keeps it. Neither pattern holds a line end or
// overlaps the other, and neither replacement makes a new one, so the steps become one pass that
// holds back at most two characters.
CdataWriter::CdataWriter(std::string& out) { out += "<![CDATA["; }

void CdataWriter::add(std::string_view bytes, std::string& out)
{
    decoded_.clear();
    decoder_.decode(bytes, decoded_);
    add_decoded(decoded_, out);
}

void CdataWriter::finish(std::string& out)
{
    decoded_.clear();
    decoder_.finish(decoded_);
    add_decoded(decoded_, out);
    release_held(out);
    if (in_line_ends_) out += "<![CDATA[";
    in_line_ends_ = false;
    out += "]]>";
}

void CdataWriter::add_decoded(std::string_view text, std::string& out)
{
    // The bytes that need a look: control characters (line ends among them), the characters of the
    // two patterns, and the lead byte of U+FFFE and U+FFFF.
    static constexpr std::array<bool, 256> needs_a_look = [] {
        std::array<bool, 256> table{};
        for (std::size_t byte = 0; byte < 0x20; ++byte) table[byte] = true;
        for (const unsigned char byte : std::string_view("]><?\xEF")) table[byte] = true;
        return table;
    }();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t stop = at;
        while (stop < text.size() && !needs_a_look[static_cast<unsigned char>(text[stop])]) ++stop;
        if (stop != at) {
            add_plain(text.substr(at, stop - at), out);
            at = stop;
            continue;
        }
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(text, at, code_point);
        at += length;
        if (code_point == '\n' || code_point == '\r') {
            add_line_end(static_cast<char>(code_point), out);
            continue;
        }
        if (is_unrepresentable(code_point)) {
            std::string escape;
            append_character_escape(escape, code_point);
            add_plain(escape, out);
            continue;
        }
        if (length != 1 || code_point == '\t') {
            add_plain(text.substr(at - length, length), out);
            continue;
        }
        // A character of a pattern: the section is open for it in any case.
        if (in_line_ends_) out += "<![CDATA[";
        in_line_ends_ = false;
        switch (code_point) {
        case ']':
            if (held_less_than_) release_held(out);
            if (held_brackets_ == 2)
                out += ']';
            else
                ++held_brackets_;
            break;
        case '>':
            if (held_brackets_ == 2) {
                out += "]]]]><![CDATA[>";
                held_brackets_ = 0;
            } else {
                release_held(out);
                out += '>';
            }
            break;
        case '<':
            release_held(out);
            held_less_than_ = true;
            break;
        case '?':
            if (held_less_than_) {
                out += "<]]><![CDATA[?";
                held_less_than_ = false;
            } else {
                release_held(out);
                out += '?';
            }
            break;
        }
    }
}

void CdataWriter::add_plain(std::string_view text, std::string& out)
{
    release_held(out);
    if (in_line_ends_) out += "<![CDATA[";
    in_line_ends_ = false;
    out += text;
}

void CdataWriter::add_line_end(char line_end, std::string& out)
{
    release_held(out);
    if (!in_line_ends_) out += "]]>";
    in_line_ends_ = true;
    out += line_end == '\n' ? "&#xA;" : "&#xD;";
}

void CdataWriter::release_held(std::string& out)
{
    out.append(held_brackets_, ']');
    held_brackets_ = 0;
    if (held_less_than_) out += '<';
    held_less_than_ = false;
}

}  // namespace runner::report
