// Overflow-detecting integer arithmetic and bounds-checked access.
//
// Each operation either yields the exact result or raises the matching built-in failure at the
// caller's position. They are templates so that the fast path inlines to one instruction and a
// flag test; the failure paths are out of line.
#pragma once

#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include "runner/failure/source_location.hpp"

#include "runner/failure/builtin_failures.hpp"

namespace runner::failure {

template <std::integral T>
[[nodiscard]] constexpr T checked_add(T a, T b, SourceLocation at = PRC_CURRENT_LOCATION)
{
    T result;
    if (__builtin_add_overflow(a, b, &result)) [[unlikely]]
        fail_add_overflow(at);
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr T checked_sub(T a, T b, SourceLocation at = PRC_CURRENT_LOCATION)
{
    T result;
    if (__builtin_sub_overflow(a, b, &result)) [[unlikely]]
        fail_subtract_overflow(at);
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr T checked_mul(T a, T b, SourceLocation at = PRC_CURRENT_LOCATION)
{
    T result;
    if (__builtin_mul_overflow(a, b, &result)) [[unlikely]]
        fail_multiply_overflow(at);
    return result;
}

template <std::integral T>
[[nodiscard]] constexpr T checked_div(T a, T b, SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (b == 0) [[unlikely]]
        fail_divide_by_zero(at);
    if constexpr (std::is_signed_v<T>) {
        if (a == std::numeric_limits<T>::min() && b == T(-1)) [[unlikely]]
            fail_divide_overflow(at);
    }
    return static_cast<T>(a / b);
}

template <std::integral T>
[[nodiscard]] constexpr T checked_rem(T a, T b, SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (b == 0) [[unlikely]]
        fail_remainder_by_zero(at);
    if constexpr (std::is_signed_v<T>) {
        if (a == std::numeric_limits<T>::min() && b == T(-1)) [[unlikely]]
            fail_remainder_overflow(at);
    }
    return static_cast<T>(a % b);
}

// The element at `index`, or the index failure naming the length and the index.
template <class T>
[[nodiscard]] constexpr T& element(std::span<T> items, std::size_t index, SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (index >= items.size()) [[unlikely]]
        fail_index(items.size(), index, at);
    return items[index];
}

// The elements from `start` (inclusive) to `end` (exclusive). Checked in this order: start beyond
// the length, end beyond the length, start after end.
template <class T>
[[nodiscard]] constexpr std::span<T> subrange(std::span<T> items, std::size_t start, std::size_t end,
                                              SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (start > items.size()) [[unlikely]]
        fail_range_start(start, items.size(), at);
    if (end > items.size()) [[unlikely]]
        fail_range_end(end, items.size(), at);
    if (start > end) [[unlikely]]
        fail_range_order(start, end, at);
    return items.subspan(start, end - start);
}

// The value held by `value`, or the absent-value failure.
template <class T>
[[nodiscard]] constexpr T require_value(std::optional<T> value, SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (!value) [[unlikely]]
        fail_absent(at);
    return *std::move(value);
}

// The value held by `value`, or a failure whose whole message is `message`.
template <class T>
[[nodiscard]] constexpr T expect_value(std::optional<T> value, std::string_view message,
                                       SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (!value) [[unlikely]]
        fail_absent(message, at);
    return *std::move(value);
}

}  // namespace runner::failure
