// Unicode white space (the White_Space property), for trimming and wrapping text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runner::text {

bool is_white_space(std::uint32_t code_point) noexcept;

// The byte length of the white-space character that starts at `text[at]`, or 0 when none does
// (an ill-formed sequence included).
std::size_t white_space_at(std::string_view text, std::size_t at);

}  // namespace runner::text
