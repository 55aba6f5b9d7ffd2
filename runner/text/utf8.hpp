// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runner::text {

// Decodes the sequence that starts at `text[at]` into `code_point` and returns its length in
// bytes (1 to 4), or 0 when the bytes there are not a well-formed sequence.
std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& code_point);

bool is_valid_utf8(std::string_view text);

}  // namespace runner::text
