/*
 * Appends integers, byte sequences and texts to the caller's string, adding only at its end so
 * that renderings can be chained. Text is walked once: ASCII bytes are settled by a switch, longer
 * sequences are decoded and looked up in range tables, and undecodable bytes come out in hex.
 */
#include "runner/failure/render.hpp"

#include <algorithm>
#include <charconv>

#include "runner/failure/unicode_tables.hpp"
#include "runner/text/hex_digits.hpp"
#include "runner/text/utf8.hpp"

namespace runner::failure {

namespace {

bool in_ranges(std::span<const unicode::CodePointRange> ranges, std::uint32_t c)
{
    // Finds the first range that starts beyond `c`; only the one before it can hold `c`, so the
    // tables must be sorted and disjoint. With ranges 10-20 and 30-40, 25 stops at 30, and 25 > 20
    // gives false.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](std::uint32_t value, const unicode::CodePointRange& r) { return value < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

bool needs_unicode_escape(std::uint32_t c)
{
    return in_ranges(unicode::unprintable_ranges, c) || in_ranges(unicode::grapheme_extend_ranges, c);
}

void append_hex_escape(std::string& out, std::uint32_t c)
{
    // Eight hex digits hold any 32-bit value, so the conversion cannot run out of room and `ec`
    // goes unread.
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, c, 16);
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

}  // namespace

void render_signed(std::string& out, std::int64_t value) { out += std::to_string(value); }

void render_unsigned(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void render_bytes(std::string& out, std::span<const std::uint8_t> bytes)
{
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ", ";
        render_unsigned(out, bytes[i]);
    }
    out += ']';
}

void render_quoted(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (b < 0x20 || b == 0x7F)
                    append_hex_escape(out, b);
                else
                    out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        std::uint32_t c = 0;
        const std::size_t length = runner::text::decode_utf8(text, i, c);
        if (length == 0) {
            // Not UTF-8: the byte itself, so that nothing is lost or merged.
            out += "\\x";
            out += runner::text::hex_digits[b >> 4];
            out += runner::text::hex_digits[b & 0xF];
            // Advancing by one byte restarts decoding right behind the bad one, so valid text
            // after it still shows.
            ++i;
            continue;
        }
        if (needs_unicode_escape(c))
            append_hex_escape(out, c);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    out += '"';
}

}  // namespace runner::failure
