// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runner::text {

// Decodes the sequence that starts at `text[at]` into `code_point` and returns its length in
// bytes (1 to 4), or 0 when the bytes there are not a well-formed sequence.
std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& code_point);

// For bytes at `text[at]` that `decode_utf8` rejects: the length of the longest prefix there that
// could still begin a well-formed sequence, at least 1. Replacing each such prefix by one U+FFFD
// is the usual way to read ill-formed text.
std::size_t invalid_prefix_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

}  // namespace runner::text
