#include "runner/failure/render.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "runner/failure/unicode_tables.hpp"
#include "runner/text/hex_digits.hpp"
#include "runner/text/utf8.hpp"

namespace runner::failure {

namespace {

// Binary search, so the ranges must be sorted and must not overlap. The only range that can hold
// `c` is the one before the first that starts after it: with 10-20 and 30-40, 25 lands on 30-40,
// steps back to 10-20 and fails `25 <= 20`. The test against `begin()` covers an empty table and a
// `c` below the first range.
bool in_ranges(std::span<const unicode::CodePointRange> ranges, std::uint32_t c)
{
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](std::uint32_t value, const unicode::CodePointRange& r) { return value < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

bool needs_unicode_escape(std::uint32_t c)
{
    // A combining mark is printable, but it would be drawn onto the character before it, even the
    // opening quote, so it is escaped too.
    return in_ranges(unicode::unprintable_ranges, c) || in_ranges(unicode::grapheme_extend_ranges, c);
}

void append_byte_escape(std::string& out, unsigned char b)
{
    out += "\\x";
    out += runner::text::hex_digits[b >> 4];
    out += runner::text::hex_digits[b & 0xF];
}

void append_hex_escape(std::string& out, std::uint32_t c)
{
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, c, 16);
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

// The characters of `text` between quotes `quote`: the quote itself is escaped, the other quote
// character stands as it is.
void append_escaped(std::string& out, std::string_view text, char quote)
{
    // The loop header does not advance `i`; each path must do so itself, by one byte or by the
    // length of the decoded sequence.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (b == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += quote;
                } else if (b < 0x20 || b == 0x7F) {
                    append_hex_escape(out, b);
                } else {
                    out += static_cast<char>(b);
                }
            }
            ++i;
            continue;
        }
        std::uint32_t c = 0;
        const std::size_t length = runner::text::decode_utf8(text, i, c);
        if (length == 0) {
            // Not UTF-8: the byte itself, so that nothing is lost or merged.
            append_byte_escape(out, b);
            // Skips one byte only, so a valid character right after the bad byte is still decoded.
            ++i;
            continue;
        }
        if (needs_unicode_escape(c))
            append_hex_escape(out, c);
        else
            out.append(text.substr(i, length));
        i += length;
    }
}

// Appends the UTF-8 form of a code point; false (and nothing appended) for a surrogate or a value
// beyond U+10FFFF.
bool append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9, for example, becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        // Surrogates must be refused before the next branch, which would otherwise encode them as
        // three bytes.
        return false;
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    return true;
}

// Code points that are not characters (surrogates, values beyond U+10FFFF) are kept visible as
// \u{hex} between the characters around them.
void render_code_points(std::string& out, auto next)
{
    out += '"';
    std::string run;
    std::uint32_t c = 0;
    while (next(c)) {
        if (!append_utf8(run, c)) {
            append_escaped(out, run, '"');
            run.clear();
            append_hex_escape(out, c);
        }
    }
    append_escaped(out, run, '"');
    out += '"';
}

template <class Char>
void render_utf32(std::string& out, std::basic_string_view<Char> text)
{
    std::size_t i = 0;
    render_code_points(out, [&](std::uint32_t& c) {
        if (i == text.size()) return false;
        c = static_cast<std::uint32_t>(text[i++]);
        return true;
    });
}

void render_utf16(std::string& out, std::basic_string_view<char16_t> text)
{
    std::size_t i = 0;
    render_code_points(out, [&](std::uint32_t& c) {
        if (i == text.size()) return false;
        c = text[i++];
        // Joins a high surrogate with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired half is passed on alone and comes out as an escape.
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
        return true;
    });
}

template <class Float>
void render_float(std::string& out, Float value)
{
    // Long enough for the shortest form of every long double.
    char digits[64];
    // Without a precision, this gives the shortest digits that read back as the same value of this
    // type.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    if (error == std::errc{}) out.append(digits, end);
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
    append_escaped(out, text, '"');
    out += '"';
}

void render_quoted(std::string& out, std::wstring_view text)
{
    // The width of wchar_t depends on the platform: two-byte units are read as UTF-16, with
    // surrogate pairs, wider ones as whole code points.
    if constexpr (sizeof(wchar_t) == 2) {
        render_utf16(out, std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
    } else {
        render_utf32(out, text);
    }
}

void render_quoted(std::string& out, std::u8string_view text)
{
    render_quoted(out, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void render_quoted(std::string& out, std::u16string_view text) { render_utf16(out, text); }

void render_quoted(std::string& out, std::u32string_view text) { render_utf32(out, text); }

void render_character(std::string& out, std::uint32_t code_point)
{
    out += '\'';
    std::string character;
    // With the single quote as delimiter, ' is escaped and " stands as it is.
    if (append_utf8(character, code_point))
        append_escaped(out, character, '\'');
    else
        append_hex_escape(out, code_point);
    out += '\'';
}

void render_char(std::string& out, char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the ASCII test below
    // without this cast. Such a byte alone is not a whole UTF-8 character, so it is shown as a
    // byte escape.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
        render_character(out, b);
        return;
    }
    out += '\'';
    append_byte_escape(out, b);
    out += '\'';
}

// One overload per type keeps the digits short: 0.1f widened to double would print as
// 0.10000000149011612.
void render_floating(std::string& out, float value) { render_float(out, value); }
void render_floating(std::string& out, double value) { render_float(out, value); }
void render_floating(std::string& out, long double value) { render_float(out, value); }

void render_pointer(std::string& out, const void* pointer)
{
    if (pointer == nullptr) {
        out += null_rendering;
        return;
    }
    // Two hex digits per byte is the most an address can need; the text is not null-terminated, so
    // `end` marks its length.
    char digits[2 * sizeof(std::uintptr_t)];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(pointer), 16);
    out += "0x";
    if (error == std::errc{}) out.append(digits, end);
}

void render_error_code(std::string& out, const std::error_code& error)
{
    out += error.category().name();
    out += ':';
    render_signed(out, error.value());
    out += " (";
    out += error.message();
    out += ')';
}

namespace detail {

void render_streamed(std::string& out, void (*write)(std::ostream&, const void*), const void* value)
{
    // A new stream for each value, so format flags set by one `write` cannot affect the next.
    std::ostringstream stream;
    write(stream, value);
    out += std::move(stream).str();
}

}  // namespace detail

}  // namespace runner::failure
