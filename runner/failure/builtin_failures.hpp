// The built-in failures: arithmetic, indexing, slice ranges and demanded values.
// Each raises its fixed message at the position of the failing operation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include "runner/failure/source_location.hpp"

namespace runner::failure {

[[noreturn]] void fail_add_overflow(SourceLocation at);
[[noreturn]] void fail_subtract_overflow(SourceLocation at);
[[noreturn]] void fail_multiply_overflow(SourceLocation at);
[[noreturn]] void fail_divide_by_zero(SourceLocation at);
[[noreturn]] void fail_remainder_by_zero(SourceLocation at);
[[noreturn]] void fail_divide_overflow(SourceLocation at);
[[noreturn]] void fail_remainder_overflow(SourceLocation at);

[[noreturn]] void fail_index(std::size_t length, std::size_t index, SourceLocation at);
[[noreturn]] void fail_range_start(std::size_t start, std::size_t length, SourceLocation at);
[[noreturn]] void fail_range_end(std::size_t end, std::size_t length, SourceLocation at);
[[noreturn]] void fail_range_order(std::size_t start, std::size_t end, SourceLocation at);

// A present value was demanded and there was none.
[[noreturn]] void fail_absent(SourceLocation at);
// The same, with the caller's text as the whole message.
[[noreturn]] void fail_absent(std::string_view message, SourceLocation at);
// A success was demanded and an error was found; `error` is the error's diagnostic rendering.
[[noreturn]] void fail_error(std::string error, SourceLocation at);
// The same, with the caller's text in front of the error.
[[noreturn]] void fail_error(std::string_view message, std::string error, SourceLocation at);

// The fixed parts of the demanded-value messages, for tests and for callers that quote them.
inline constexpr std::string_view absent_value_text = "require_value: a value was demanded but none was present";
inline constexpr std::string_view error_value_text =
    "require_success: a success was demanded but an error value was found";

}  // namespace runner::failure
