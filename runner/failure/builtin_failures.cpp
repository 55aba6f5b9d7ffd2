/*
 * Turns each built-in failure into a panic: the public functions choose the wording, and all of
 * them end in raise_panic with the caller's location converted to a SourcePosition. Constant texts
 * go through fail_fixed, messages with numbers through fail_built as closures, and caller or error
 * text is joined into a string at once.
 */
#include "runner/failure/builtin_failures.hpp"

#include "runner/failure/panic.hpp"

namespace runner::failure {

namespace {

[[noreturn]] void fail_fixed(StaticText text, SourceLocation at)
{
    raise_panic(PanicValue::fixed(text), SourcePosition::from(at));
}

// Messages with numbers are built only when a report asks for them.
template <class Build>
[[noreturn]] void fail_built(Build build, SourceLocation at)
{
    raise_panic(PanicValue::built(std::function<std::string()>(std::move(build))), SourcePosition::from(at));
}

}  // namespace

void fail_add_overflow(SourceLocation at) { fail_fixed("attempt to add with overflow", at); }
void fail_subtract_overflow(SourceLocation at) { fail_fixed("attempt to subtract with overflow", at); }
void fail_multiply_overflow(SourceLocation at) { fail_fixed("attempt to multiply with overflow", at); }
void fail_divide_by_zero(SourceLocation at) { fail_fixed("attempt to divide by zero", at); }
void fail_remainder_by_zero(SourceLocation at)
{
    fail_fixed("attempt to calculate the remainder with a divisor of zero", at);
}
// Reached from checked_div for the lowest signed value divided by -1: for 32 bits, 2147483648 is
// one above the maximum.
void fail_divide_overflow(SourceLocation at) { fail_fixed("attempt to divide with overflow", at); }
void fail_remainder_overflow(SourceLocation at) { fail_fixed("attempt to calculate the remainder with overflow", at); }

// Length comes before index here, but last in the range functions; both are std::size_t, so
// swapped arguments still compile.
void fail_index(std::size_t length, std::size_t index, SourceLocation at)
{
    fail_built(
        [=] {
            return "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
                   std::to_string(index);
        },
        at);
}

void fail_range_start(std::size_t start, std::size_t length, SourceLocation at)
{
    fail_built(
        [=] {
            return "range start index " + std::to_string(start) + " out of range for slice of length " +
                   std::to_string(length);
        },
        at);
}

void fail_range_end(std::size_t end, std::size_t length, SourceLocation at)
{
    fail_built(
        [=] {
            return "range end index " + std::to_string(end) + " out of range for slice of length " +
                   std::to_string(length);
        },
        at);
}

// subrange gets here only when both bounds fit the length, for example start 3 and end 1 of 4
// items; equal bounds pass as an empty range.
void fail_range_order(std::size_t start, std::size_t end, SourceLocation at)
{
    fail_built([=] { return "slice index starts at " + std::to_string(start) + " but ends at " + std::to_string(end); },
               at);
}

void fail_absent(SourceLocation at) { fail_fixed(absent_value_text, at); }

void fail_absent(std::string_view message, SourceLocation at)
{
    // Copies the view, so the panic does not depend on the caller's buffer.
    raise_panic(PanicValue::built(std::string(message)), SourcePosition::from(at));
}

void fail_error(std::string error, SourceLocation at)
{
    raise_panic(PanicValue::built(std::string(error_value_text) + ": " + error), SourcePosition::from(at));
}

void fail_error(std::string_view message, std::string error, SourceLocation at)
{
    // An empty message still leaves the leading ": " before the error.
    raise_panic(PanicValue::built(std::string(message) + ": " + error), SourcePosition::from(at));
}

}  // namespace runner::failure
