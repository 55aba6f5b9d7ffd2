// Unsigned numbers as the command line and the environment write them: an optional single "+",
// then ASCII digits only, within the target width.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace runner::options {

enum class NumberError { Empty, InvalidDigit, TooLarge };

// "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
std::string_view reason_text(NumberError error);

// Reading from the left, the first problem met decides; a non-digit right after the point of
// overflow still counts as an invalid digit.
std::variant<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max);

std::variant<std::uint64_t, NumberError> parse_u64(std::string_view text);
std::variant<std::size_t, NumberError> parse_word(std::string_view text);

}  // namespace runner::options
