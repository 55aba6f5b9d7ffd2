// Assertions: compare two values and raise the assertion failure, showing both, when they differ.
#pragma once

#include <algorithm>
#include <concepts>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>

#include "runner/failure/render.hpp"

namespace runner::failure {

enum class ComparisonKind { Equal, NotEqual, Matches };

// "==", "!=" or "matches".
std::string_view symbol(ComparisonKind kind);

// "assertion `left {op} right` failed[: {message}]\n  left: {left}\n right: {right}".
std::string assertion_text(ComparisonKind kind, std::string_view left, std::string_view right,
                           std::optional<std::string_view> message);

// Raises the assertion failure with the already rendered values.
[[noreturn]] void fail_assertion(ComparisonKind kind, std::string left, std::string right,
                                 std::optional<std::string> message, std::source_location at);

namespace detail {

// Texts (std::string, std::string_view, C strings and string literals) compare by their characters.
template <class T>
concept text_like = std::convertible_to<const T&, std::string_view>;

// Texts compare as texts: a string literal is a character array that includes its terminating NUL,
// so as a range it would never equal the text it spells. Other ranges compare element by element
// (so a slice equals an array of the same bytes); everything else with ==.
template <class L, class R>
constexpr bool values_equal(const L& left, const R& right)
{
    if constexpr (text_like<L> && text_like<R>)
        return std::string_view(left) == std::string_view(right);
    else if constexpr (std::ranges::range<L> && std::ranges::range<R>)
        return std::ranges::equal(left, right);
    else
        return left == right;
}

}  // namespace detail

template <class L, class R>
void assert_eq(const L& left, const R& right, std::source_location at = std::source_location::current())
{
    if (!detail::values_equal(left, right)) [[unlikely]]
        fail_assertion(ComparisonKind::Equal, diagnostic(left), diagnostic(right), std::nullopt, at);
}

template <class L, class R>
void assert_eq(const L& left, const R& right, std::string_view message,
               std::source_location at = std::source_location::current())
{
    if (!detail::values_equal(left, right)) [[unlikely]]
        fail_assertion(ComparisonKind::Equal, diagnostic(left), diagnostic(right), std::string(message), at);
}

template <class L, class R>
void assert_ne(const L& left, const R& right, std::source_location at = std::source_location::current())
{
    if (detail::values_equal(left, right)) [[unlikely]]
        fail_assertion(ComparisonKind::NotEqual, diagnostic(left), diagnostic(right), std::nullopt, at);
}

template <class L, class R>
void assert_ne(const L& left, const R& right, std::string_view message,
               std::source_location at = std::source_location::current())
{
    if (detail::values_equal(left, right)) [[unlikely]]
        fail_assertion(ComparisonKind::NotEqual, diagnostic(left), diagnostic(right), std::string(message), at);
}

// `matched` tells whether `value` fits `pattern`; the pattern is shown as written, unquoted.
template <class L>
void assert_matches(const L& value, bool matched, std::string_view pattern,
                    std::source_location at = std::source_location::current())
{
    if (!matched) [[unlikely]]
        fail_assertion(ComparisonKind::Matches, diagnostic(value), std::string(pattern), std::nullopt, at);
}

template <class L>
void assert_matches(const L& value, bool matched, std::string_view pattern, std::string_view message,
                    std::source_location at = std::source_location::current())
{
    if (!matched) [[unlikely]]
        fail_assertion(ComparisonKind::Matches, diagnostic(value), std::string(pattern), std::string(message), at);
}

}  // namespace runner::failure

// The position of an assertion is that of its statement. A function's defaulted position names the
// column of the call's parenthesis, so checks assert through these one-line forwarders, which record
// the column where the statement begins.
#define RUNNER_ASSERT_EQ(left, right) ::runner::failure::assert_eq((left), (right), std::source_location::current())
#define RUNNER_ASSERT_NE(left, right) ::runner::failure::assert_ne((left), (right), std::source_location::current())
