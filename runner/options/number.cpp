#include "runner/options/number.hpp"

#include <limits>

namespace runner::options {

std::string_view reason_text(NumberError error)
{
    switch (error) {
    case NumberError::Empty: return "cannot parse integer from empty string";
    case NumberError::TooLarge: return "number too large to fit in target type";
    case NumberError::InvalidDigit: break;
    }
    return "invalid digit found in string";
}

std::variant<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (text.empty()) return NumberError::Empty;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return NumberError::InvalidDigit;
    }
    std::uint64_t value = 0;
    // Each character is first checked to be a digit, then added in; so a non-digit met where the
    // value can no longer grow is an invalid digit, and an overflow is reported at its own digit.
    for (const char c : text) {
        if (c < '0' || c > '9') return NumberError::InvalidDigit;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit <= max, written so that nothing wraps (a digit may exceed a small max).
        if (digit > max || value > (max - digit) / 10) return NumberError::TooLarge;
        value = value * 10 + digit;
    }
    return value;
}

std::variant<std::uint64_t, NumberError> parse_u64(std::string_view text)
{
    return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

std::variant<std::size_t, NumberError> parse_word(std::string_view text)
{
    auto parsed = parse_unsigned(text, std::numeric_limits<std::size_t>::max());
    if (const auto* error = std::get_if<NumberError>(&parsed)) return *error;
    return static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
}

}  // namespace runner::options
