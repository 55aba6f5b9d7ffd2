// Fuzz target: whatever bytes a check name, a message or a check's output holds, the JSON string
// escape gives a JSON string that reads back as those bytes, and the XML attribute escape and the
// CDATA block give a well-formed XML 1.0 document that reads back as the text (apart from the
// documented escapes of what XML cannot hold).
//
// The checkers below are written from the grammars, independently of the escaping code: a JSON
// string reader, and a reader for documents of the form <r a="ATTRIBUTE">CONTENT</r>.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/lossy_utf8.hpp"
#include "runner/report/xml_text.hpp"
#include "runner/text/json_escape.hpp"

#include "fuzz/require.hpp"

namespace {

using fuzz::fault;
using fuzz::require;

// ---- UTF-8 and XML characters ----

// The code point at `at` and its length, or nothing when the bytes there are not well-formed UTF-8.
std::optional<std::pair<std::uint32_t, std::size_t>> next_character(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + k]));
    };
    const std::uint32_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) return std::pair{lead, std::size_t{1}};
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (byte(k) & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair{value, length};
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto character = next_character(text, at);
        if (!character) return false;
        at += character->second;
    }
    return true;
}

// XML 1.0's Char production.
bool is_xml_char(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// True when the text needs none of the documented escapes: well-formed UTF-8 of XML characters.
bool is_plain_xml_text(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto character = next_character(text, at);
        if (!character || !is_xml_char(character->first)) return false;
        at += character->second;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- JSON ----

// Reads `text` as the inside of a JSON string (RFC 8259), byte-wise: no raw control character or
// double quote, only the defined escapes. Returns the bytes it stands for.
std::string read_json_string(std::string_view text)
{
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        require(c >= 0x20, "raw control character in a JSON string");
        require(c != '"', "raw double quote in a JSON string");
        if (c != '\\') {
            value += static_cast<char>(c);
            continue;
        }
        require(++at < text.size(), "backslash at the end of a JSON string");
        switch (text[at]) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
            require(text.size() - at > 4, "short \\u escape");
            std::uint32_t code = 0;
            for (std::size_t k = 1; k <= 4; ++k) {
                const int digit = hex_value(text[at + k]);
                require(digit >= 0, "bad \\u escape digit");
                code = code << 4 | static_cast<std::uint32_t>(digit);
            }
            require(code < 0xD800 || code > 0xDFFF, "lone surrogate escape");
            append_utf8(value, code);
            at += 4;
            break;
        }
        default: fault("unknown JSON escape");
        }
    }
    return value;
}

// ---- XML ----

// Reads a reference at `at` (just after '&'): the five predefined entities or a character
// reference to an XML character. Returns what it stands for and moves `at` past the ';'.
std::string read_reference(std::string_view text, std::size_t& at)
{
    const std::size_t end = text.find(';', at);
    require(end != std::string_view::npos, "unterminated reference");
    const std::string_view name = text.substr(at, end - at);
    at = end + 1;
    if (name == "quot") return "\"";
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "apos") return "'";
    require(name.size() >= 2 && name[0] == '#', "unknown entity");
    std::uint32_t code = 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    require(!digits.empty() && digits.size() <= 8, "bad character reference");
    for (const char c : digits) {
        const int digit = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        require(digit >= 0, "bad character reference digit");
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    require(is_xml_char(code), "reference to a character XML cannot hold");
    std::string value;
    append_utf8(value, code);
    return value;
}

struct Document {
    std::string attribute;
    std::string content;
};

// Reads the document <r a="...">...</r>, whose content may hold character data, references and
// CDATA sections. Faults unless it is well-formed.
Document read_document(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto character = next_character(text, at);
        require(character.has_value(), "document is not UTF-8");
        require(is_xml_char(character->first), "character XML cannot hold");
        at += character->second;
    }
    constexpr std::string_view open = "<r a=\"";
    constexpr std::string_view close = "</r>";
    require(text.substr(0, open.size()) == open, "bad start tag");
    require(text.size() >= open.size() + close.size() && text.substr(text.size() - close.size()) == close,
            "bad end tag");
    Document document;
    std::size_t at = open.size();
    for (;;) {
        require(at < text.size(), "unterminated attribute");
        const char c = text[at];
        if (c == '"') break;
        require(c != '<', "less-than sign in an attribute value");
        if (c == '&') {
            ++at;
            document.attribute += read_reference(text, at);
            continue;
        }
        // An attribute value's tab, line feed and carriage return read as spaces.
        document.attribute += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        ++at;
    }
    ++at;
    require(at < text.size() && text[at] == '>', "start tag not closed");
    ++at;
    const std::size_t content_end = text.size() - close.size();
    constexpr std::string_view cdata_open = "<![CDATA[";
    while (at < content_end) {
        if (text.substr(at, cdata_open.size()) == cdata_open) {
            at += cdata_open.size();
            const std::size_t end = text.find("]]>", at);
            require(end != std::string_view::npos && end + 3 <= content_end, "unterminated CDATA section");
            document.content.append(text.substr(at, end - at));
            at = end + 3;
            continue;
        }
        const char c = text[at];
        require(c != '<', "markup in the content");
        require(text.substr(at, 3) != "]]>", "]]> in character data");
        if (c == '&') {
            ++at;
            document.content += read_reference(text, at);
            continue;
        }
        document.content += c;
        ++at;
    }
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string json = runner::text::escape_json(input);
    require(read_json_string(json) == input, "JSON string does not read back as the input");
    require(is_valid_utf8(json) == is_valid_utf8(input), "JSON escape changed the text's validity as UTF-8");

    const std::string attribute = runner::report::escape_xml_attribute(input);
    const std::string block = runner::report::to_cdata(input);
    const Document document = read_document("<r a=\"" + attribute + "\">" + block + "</r>");
    if (is_plain_xml_text(input)) {
        // References keep tab, line feed and carriage return apart from the space they would read as.
        for (const char c : attribute) require(c != '\t' && c != '\n' && c != '\r', "raw white space in attribute");
        require(document.attribute == input, "attribute does not read back as the input");
        require(document.content == input, "CDATA block does not read back as the input");
    } else {
        const std::string decoded = runner::report::replace_invalid_utf8(input);
        if (is_plain_xml_text(decoded)) require(document.content == decoded, "CDATA block lost text");
    }

    // The same bytes in pieces, cut where the input's own bytes say, give the same text and block.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < input.size(); ++at) {
        if ((static_cast<unsigned char>(input[at]) * 31u + at) % 5 != 0) continue;
        pieces.push_back(input.substr(start, at + 1 - start));
        start = at + 1;
    }
    pieces.push_back(input.substr(start));
    runner::report::LossyUtf8Decoder decoder;
    std::string decoded;
    std::string block_in_pieces;
    runner::report::CdataWriter writer(block_in_pieces);
    for (const std::string_view piece : pieces) {
        decoder.decode(piece, decoded);
        writer.add(piece, block_in_pieces);
    }
    decoder.finish(decoded);
    writer.finish(block_in_pieces);
    require(decoded == runner::report::replace_invalid_utf8(input), "text decoded in pieces differs");
    require(block_in_pieces == block, "CDATA block written in pieces differs");
    return 0;
}
