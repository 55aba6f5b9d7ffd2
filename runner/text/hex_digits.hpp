// The lower-case hexadecimal digits, for every text that spells a byte or a number in base 16.
#pragma once

namespace runner::text {

// hex_digits[n] is the digit of the value n (0 to 15).
inline constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace runner::text
