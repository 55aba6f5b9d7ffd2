// Assertions: compare values and, when the comparison does not hold, fail with a text that shows
// them. Each comes in two forms:
//   assert_...   raises the assertion failure as a panic: the check ends there;
//   expect_...   writes the same failure report at once and lets the check go on; the check fails
//                when it ends (runner/failure/expectation.hpp).
//
// Texts (the message is optional, ": {message}" after "failed"):
//   eq ne lt le gt ge  "assertion `left {op} right` failed\n  left: {left}\n right: {right}"
//   true / false       "assertion `condition` failed" / "assertion `!condition` failed"
//   near               "assertion `left near right` failed\n  left: ..\n right: ..\n  diff: {d} ({limit})"
//   contains           "assertion `left contains right` failed\n  left: {range or text}\n right: {element}"
//   throws<E>          "assertion `body throws {E}` failed\n  body: {what happened}[\n  text: {expected}]"
// Values are shown in their diagnostic rendering (runner/failure/render.hpp). The position is that
// of the call.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "runner/failure/expectation.hpp"
#include "runner/failure/render.hpp"
#include "runner/failure/source_location.hpp"

namespace runner::failure {

enum class ComparisonKind { Equal, NotEqual, Matches, Less, LessEqual, Greater, GreaterEqual, Contains };

// "==", "!=", "matches", "<", "<=", ">", ">=" or "contains".
std::string_view symbol(ComparisonKind kind);

// "assertion `left {op} right` failed[: {message}]\n  left: {left}\n right: {right}".
std::string assertion_text(ComparisonKind kind, std::string_view left, std::string_view right,
                           std::optional<std::string_view> message);

// Raises the assertion failure with the already rendered values.
[[noreturn]] void fail_assertion(ComparisonKind kind, std::string left, std::string right,
                                 std::optional<std::string> message, SourceLocation at);

// Whether a failed comparison ends the check (assert_...) or is recorded and the check goes on
// (expect_...).
enum class OnFailure { End, Continue };

// A tolerance of assert_near besides the absolute one (a plain number): relative to the larger
// magnitude of the two values, or a number of representable values between them.
struct RelativeTolerance {
    double fraction = 0;
};
struct UlpTolerance {
    std::uint64_t steps = 0;
};
constexpr RelativeTolerance relative(double fraction) { return {fraction}; }
constexpr UlpTolerance ulps(std::uint64_t steps) { return {steps}; }

namespace detail {

// Ends the check with, or records, the failure `text` at `at`.
void fail_with(OnFailure mode, std::string text, SourceLocation at);

void fail_comparison(OnFailure mode, ComparisonKind kind, std::string left, std::string right,
                     std::optional<std::string_view> message, SourceLocation at);
void fail_condition(OnFailure mode, bool expected, std::optional<std::string_view> message, SourceLocation at);
// "{difference} (more than {limit})" and the like, rendered by the caller.
void fail_near(OnFailure mode, std::string left, std::string right, std::string difference,
               std::optional<std::string_view> message, SourceLocation at);
void fail_throws(OnFailure mode, std::string_view expected_type, std::string what_happened,
                 std::optional<std::string_view> expected_text, std::optional<std::string_view> message,
                 SourceLocation at);

// Inside a catch handler of a throws assertion: "threw {type}: {what}" for the exception in flight.
// A panic or the forced unwinding of a thread is not an answer: it is thrown on.
std::string describe_current_exception();
// The readable name of a type.
std::string type_name(const std::type_info& type);
// Whether the text `haystack` contains `needle`.
bool text_contains(std::string_view haystack, std::string_view needle);
// The distance in representable doubles between two finite values.
std::uint64_t ulp_distance(double a, double b);

// Texts (std::string, std::string_view, C strings and string literals) compare by their characters.
template <class T>
concept text_like = std::convertible_to<const T&, std::string_view>;

template <class T>
concept plain_integer = std::integral<T> && !std::same_as<T, bool> && !is_character<std::remove_cv_t<T>>;

// Texts compare as texts: a string literal is a character array that includes its terminating NUL,
// so as a range it would never equal the text it spells. Other ranges compare element by element
// (so a slice equals an array of the same bytes); integers compare by value whatever their
// signedness; everything else with ==.
// A text as a view, or nothing for a null C string.
template <class T>
constexpr std::optional<std::string_view> text_view(const T& text)
{
    if constexpr (std::is_pointer_v<T>) {
        if (text == nullptr) return std::nullopt;
    }
    return std::string_view(text);
}

template <class L, class R>
constexpr bool values_equal(const L& left, const R& right)
{
    if constexpr (text_like<L> && text_like<R>)
        return text_view(left) == text_view(right);
    else if constexpr (plain_integer<L> && plain_integer<R>)
        return std::cmp_equal(left, right);
    else if constexpr (std::ranges::range<L> && std::ranges::range<R> && !std::equality_comparable_with<L, R>)
        return std::ranges::equal(left, right, [](const auto& a, const auto& b) { return values_equal(a, b); });
    else
        return left == right;
}

template <class L, class R>
constexpr bool values_less(const L& left, const R& right)
{
    if constexpr (text_like<L> && text_like<R>)
        return text_view(left) < text_view(right);
    else if constexpr (plain_integer<L> && plain_integer<R>)
        return std::cmp_less(left, right);
    else if constexpr (std::ranges::range<L> && std::ranges::range<R> && !std::totally_ordered_with<L, R>)
        return std::ranges::lexicographical_compare(left, right,
                                                    [](const auto& a, const auto& b) { return values_less(a, b); });
    else
        return left < right;
}

template <ComparisonKind Kind, class L, class R>
constexpr bool holds(const L& left, const R& right)
{
    if constexpr (Kind == ComparisonKind::Equal)
        return values_equal(left, right);
    else if constexpr (Kind == ComparisonKind::NotEqual)
        return !values_equal(left, right);
    else if constexpr (Kind == ComparisonKind::Less)
        return values_less(left, right);
    else if constexpr (Kind == ComparisonKind::LessEqual)
        return !values_less(right, left);
    else if constexpr (Kind == ComparisonKind::Greater)
        return values_less(right, left);
    else
        return !values_less(left, right);
}

template <OnFailure Mode, ComparisonKind Kind, class L, class R>
void compare(const L& left, const R& right, std::optional<std::string_view> message, SourceLocation at)
{
    if (!holds<Kind>(left, right)) [[unlikely]]
        fail_comparison(Mode, Kind, diagnostic(left), diagnostic(right), message, at);
}

template <OnFailure Mode>
void check_condition(bool condition, bool expected, std::optional<std::string_view> message, SourceLocation at)
{
    if (condition != expected) [[unlikely]]
        fail_condition(Mode, expected, message, at);
}

template <OnFailure Mode, class Tolerance>
void check_near(double left, double right, Tolerance tolerance, std::optional<std::string_view> message,
                SourceLocation at)
{
    const double difference = std::fabs(left - right);
    if constexpr (std::same_as<Tolerance, UlpTolerance>) {
        const bool finite = std::isfinite(left) && std::isfinite(right);
        const std::uint64_t steps = finite ? ulp_distance(left, right) : 0;
        if (finite && steps <= tolerance.steps) return;
        std::string shown;
        if (finite) {
            render(shown, steps);
            shown += " ulps (more than ";
            render(shown, tolerance.steps);
            shown += ')';
        } else {
            shown = "not finite";
        }
        fail_near(Mode, diagnostic(left), diagnostic(right), std::move(shown), message, at);
    } else {
        double limit = 0;
        if constexpr (std::same_as<Tolerance, RelativeTolerance>)
            limit = tolerance.fraction * std::max(std::fabs(left), std::fabs(right));
        else
            limit = static_cast<double>(tolerance);
        if (left == right || difference <= limit) return;
        std::string shown = diagnostic(difference);
        shown += " (more than ";
        render(shown, limit);
        shown += ')';
        fail_near(Mode, diagnostic(left), diagnostic(right), std::move(shown), message, at);
    }
}

template <OnFailure Mode, class Haystack, class Needle>
void check_contains(const Haystack& haystack, const Needle& needle, std::optional<std::string_view> message,
                    SourceLocation at)
{
    bool found = false;
    if constexpr (text_like<Haystack> && text_like<Needle>) {
        const std::optional<std::string_view> text = text_view(haystack);
        const std::optional<std::string_view> part = text_view(needle);
        found = text && part && text_contains(*text, *part);
    } else {
        found = std::ranges::any_of(haystack, [&](const auto& element) { return values_equal(element, needle); });
    }
    if (!found) [[unlikely]]
        fail_comparison(Mode, ComparisonKind::Contains, diagnostic(haystack), diagnostic(needle), message, at);
}

template <OnFailure Mode, class E, class Body>
void check_throws(Body&& body, std::optional<std::string_view> text, std::optional<std::string_view> message,
                  SourceLocation at)
{
    std::string what_happened;
    try {
        std::forward<Body>(body)();
        what_happened = "returned";
    } catch (const E& thrown) {
        if constexpr (requires { thrown.what(); }) {
            if (!text || text_contains(thrown.what(), *text)) return;
            what_happened = "threw " + type_name(typeid(thrown)) + ": " + diagnostic(std::string_view(thrown.what()));
        } else {
            if (!text) return;
            what_happened = "threw " + type_name(typeid(E)) + ", which has no text";
        }
    } catch (...) {
        what_happened = describe_current_exception();
    }
    fail_throws(Mode, type_name(typeid(E)), std::move(what_happened), text, message, at);
}

}  // namespace detail

// ---- Comparisons ----

#define PRC_DETAIL_COMPARISON(name, kind)                                                       \
    template <class L, class R>                                                                 \
    void assert_##name(const L& left, const R& right, SourceLocation at = PRC_CURRENT_LOCATION) \
    {                                                                                           \
        detail::compare<OnFailure::End, kind>(left, right, std::nullopt, at);                   \
    }                                                                                           \
    template <class L, class R>                                                                 \
    void assert_##name(const L& left, const R& right, std::string_view message,                 \
                       SourceLocation at = PRC_CURRENT_LOCATION)                                \
    {                                                                                           \
        detail::compare<OnFailure::End, kind>(left, right, message, at);                        \
    }                                                                                           \
    template <class L, class R>                                                                 \
    void expect_##name(const L& left, const R& right, SourceLocation at = PRC_CURRENT_LOCATION) \
    {                                                                                           \
        detail::compare<OnFailure::Continue, kind>(left, right, std::nullopt, at);              \
    }                                                                                           \
    template <class L, class R>                                                                 \
    void expect_##name(const L& left, const R& right, std::string_view message,                 \
                       SourceLocation at = PRC_CURRENT_LOCATION)                                \
    {                                                                                           \
        detail::compare<OnFailure::Continue, kind>(left, right, message, at);                   \
    }

PRC_DETAIL_COMPARISON(eq, ComparisonKind::Equal)
PRC_DETAIL_COMPARISON(ne, ComparisonKind::NotEqual)
PRC_DETAIL_COMPARISON(lt, ComparisonKind::Less)
PRC_DETAIL_COMPARISON(le, ComparisonKind::LessEqual)
PRC_DETAIL_COMPARISON(gt, ComparisonKind::Greater)
PRC_DETAIL_COMPARISON(ge, ComparisonKind::GreaterEqual)

#undef PRC_DETAIL_COMPARISON

// ---- Conditions ----

inline void assert_true(bool condition, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::End>(condition, true, std::nullopt, at);
}
inline void assert_true(bool condition, std::string_view message, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::End>(condition, true, message, at);
}
inline void assert_false(bool condition, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::End>(condition, false, std::nullopt, at);
}
inline void assert_false(bool condition, std::string_view message, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::End>(condition, false, message, at);
}
inline void expect_true(bool condition, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::Continue>(condition, true, std::nullopt, at);
}
inline void expect_true(bool condition, std::string_view message, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::Continue>(condition, true, message, at);
}
inline void expect_false(bool condition, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::Continue>(condition, false, std::nullopt, at);
}
inline void expect_false(bool condition, std::string_view message, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_condition<OnFailure::Continue>(condition, false, message, at);
}

// ---- Near-equality of floating-point values ----
// The tolerance is a plain number (absolute: |left - right| <= tolerance), relative(fraction)
// (|left - right| <= fraction * max(|left|, |right|)) or ulps(n) (at most n representable values
// apart). A NaN is near nothing.

template <class Tolerance>
concept near_tolerance = std::convertible_to<Tolerance, double> || std::same_as<Tolerance, RelativeTolerance> ||
    std::same_as<Tolerance, UlpTolerance>;

template <near_tolerance Tolerance>
void assert_near(double left, double right, Tolerance tolerance, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_near<OnFailure::End>(left, right, tolerance, std::nullopt, at);
}
template <near_tolerance Tolerance>
void assert_near(double left, double right, Tolerance tolerance, std::string_view message,
                 SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_near<OnFailure::End>(left, right, tolerance, message, at);
}
template <near_tolerance Tolerance>
void expect_near(double left, double right, Tolerance tolerance, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_near<OnFailure::Continue>(left, right, tolerance, std::nullopt, at);
}
template <near_tolerance Tolerance>
void expect_near(double left, double right, Tolerance tolerance, std::string_view message,
                 SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_near<OnFailure::Continue>(left, right, tolerance, message, at);
}

// ---- Containment: a text in a text, an element in a range ----

template <class Haystack, class Needle>
void assert_contains(const Haystack& haystack, const Needle& needle, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_contains<OnFailure::End>(haystack, needle, std::nullopt, at);
}
template <class Haystack, class Needle>
void assert_contains(const Haystack& haystack, const Needle& needle, std::string_view message,
                     SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_contains<OnFailure::End>(haystack, needle, message, at);
}
template <class Haystack, class Needle>
void expect_contains(const Haystack& haystack, const Needle& needle, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_contains<OnFailure::Continue>(haystack, needle, std::nullopt, at);
}
template <class Haystack, class Needle>
void expect_contains(const Haystack& haystack, const Needle& needle, std::string_view message,
                     SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_contains<OnFailure::Continue>(haystack, needle, message, at);
}

// ---- Exceptions: `body()` must throw an E, whose what() contains `text` when one is given ----

template <class E, std::invocable Body>
void assert_throws(Body&& body, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_throws<OnFailure::End, E>(std::forward<Body>(body), std::nullopt, std::nullopt, at);
}
template <class E, std::invocable Body>
void assert_throws(Body&& body, std::string_view text, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_throws<OnFailure::End, E>(std::forward<Body>(body), text, std::nullopt, at);
}
template <class E, std::invocable Body>
void expect_throws(Body&& body, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_throws<OnFailure::Continue, E>(std::forward<Body>(body), std::nullopt, std::nullopt, at);
}
template <class E, std::invocable Body>
void expect_throws(Body&& body, std::string_view text, SourceLocation at = PRC_CURRENT_LOCATION)
{
    detail::check_throws<OnFailure::Continue, E>(std::forward<Body>(body), text, std::nullopt, at);
}

// ---- Matching against a pattern the caller tested ----

// `matched` tells whether `value` fits `pattern`; the pattern is shown as written, unquoted.
template <class L>
void assert_matches(const L& value, bool matched, std::string_view pattern, SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (!matched) [[unlikely]]
        fail_assertion(ComparisonKind::Matches, diagnostic(value), std::string(pattern), std::nullopt, at);
}

template <class L>
void assert_matches(const L& value, bool matched, std::string_view pattern, std::string_view message,
                    SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (!matched) [[unlikely]]
        fail_assertion(ComparisonKind::Matches, diagnostic(value), std::string(pattern), std::string(message), at);
}

}  // namespace runner::failure

// The position of an assertion is that of its statement. A function's defaulted position names the
// column of the call's parenthesis, so checks assert through these one-line forwarders, which record
// the column where the statement begins.
#define RUNNER_ASSERT_EQ(left, right) \
    ::runner::failure::assert_eq((left), (right), ::runner::failure::SourceLocation::current())
#define RUNNER_ASSERT_NE(left, right) \
    ::runner::failure::assert_ne((left), (right), ::runner::failure::SourceLocation::current())
