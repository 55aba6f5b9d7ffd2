/*
 * Recognises white space in UTF-8 text by decoding one character and testing its code point
 * against a fixed set.
 */
#include "runner/text/white_space.hpp"

#include "runner/text/utf8.hpp"

namespace runner::text {

bool is_white_space(std::uint32_t code_point) noexcept
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 ||
           code_point == 0xA0 || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) ||
           code_point == 0x2028 || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
           code_point == 0x3000;
}

// `at` must be below text.size(), since the decoder reads that byte first. The bytes C2 A0 decode
// to U+00A0 and give 2.
std::size_t white_space_at(std::string_view text, std::size_t at)
{
    std::uint32_t code_point = 0;
    const std::size_t length = decode_utf8(text, at, code_point);
    return length != 0 && is_white_space(code_point) ? length : 0;
}

}  // namespace runner::text
