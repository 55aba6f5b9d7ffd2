/*
 * Turns a failed assertion into report text and delivers it, either as a panic that ends the check
 * or as a recorded expectation that lets it go on. The templates in the header do the comparing
 * and rendering, then call a `fail_` function here with finished strings. Apart from
 * `fail_assertion`, which raises directly, these build their text and leave the choice between the
 * two outcomes to `fail_with`. The remaining helpers describe exceptions, search texts and measure
 * the distance between doubles.
 */
#include "runner/failure/assertion.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "runner/failure/panic.hpp"
#include "runner/text/demangle.hpp"

namespace runner::failure {

namespace {

// "assertion `{expression}` failed[: {message}]".
std::string head(std::string_view expression, std::optional<std::string_view> message)
{
    std::string text = "assertion `";
    text += expression;
    text += "` failed";
    // Presence decides, not content: an empty message still adds the ": ".
    if (message) {
        text += ": ";
        text += *message;
    }
    return text;
}

}  // namespace

std::string_view symbol(ComparisonKind kind)
{
    switch (kind) {
    case ComparisonKind::Equal: return "==";
    case ComparisonKind::NotEqual: return "!=";
    case ComparisonKind::Matches: return "matches";
    case ComparisonKind::Less: return "<";
    case ComparisonKind::LessEqual: return "<=";
    case ComparisonKind::Greater: return ">";
    case ComparisonKind::GreaterEqual: return ">=";
    case ComparisonKind::Contains: return "contains";
    }
    // Reached only by a value outside the enumerators. With no `default` label, compilers can
    // still warn about an enumerator the switch lacks.
    return "==";
}

std::string assertion_text(ComparisonKind kind, std::string_view left, std::string_view right,
                           std::optional<std::string_view> message)
{
    std::string expression = "left ";
    expression += symbol(kind);
    expression += " right";
    std::string text = head(expression, message);
    // The labels here and in the other failure texts are padded to equal width, so the values line
    // up.
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    return text;
}

void fail_assertion(ComparisonKind kind, std::string left, std::string right, std::optional<std::string> message,
                    SourceLocation at)
{
    // The closure owns its strings, so it stays usable after this frame has been unwound.
    raise_panic(
        PanicValue::built([kind, left = std::move(left), right = std::move(right), message = std::move(message)] {
            return assertion_text(kind, left, right, message);
        }),
        SourcePosition::from(at));
}

namespace detail {

void fail_with(OnFailure mode, std::string text, SourceLocation at)
{
    PanicValue value = PanicValue::built(std::move(text));
    if (mode == OnFailure::End) raise_panic(std::move(value), SourcePosition::from(at));
    // Reached only for `Continue`, as `raise_panic` does not return.
    record_failed_expectation(value, SourcePosition::from(at));
}

void fail_comparison(OnFailure mode, ComparisonKind kind, std::string left, std::string right,
                     std::optional<std::string_view> message, SourceLocation at)
{
    // `fail_assertion` never returns, so `left` and `right` are not used below after being moved
    // from.
    if (mode == OnFailure::End) {
        fail_assertion(kind, std::move(left), std::move(right),
                       message ? std::optional<std::string>(*message) : std::nullopt, at);
    }
    fail_with(mode, assertion_text(kind, left, right, message), at);
}

void fail_condition(OnFailure mode, bool expected, std::optional<std::string_view> message, SourceLocation at)
{
    // `expected` is the value wanted, not the one found: `assert_false(true)` arrives with false
    // and reads "!condition".
    fail_with(mode, head(expected ? "condition" : "!condition", message), at);
}

void fail_near(OnFailure mode, std::string left, std::string right, std::string difference,
               std::optional<std::string_view> message, SourceLocation at)
{
    std::string text = head("left near right", message);
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    text += "\n  diff: ";
    text += difference;
    fail_with(mode, std::move(text), at);
}

void fail_throws(OnFailure mode, std::string_view expected_type, std::string what_happened,
                 std::optional<std::string_view> expected_text, std::optional<std::string_view> message,
                 SourceLocation at)
{
    std::string expression = "body throws ";
    expression += expected_type;
    std::string text = head(expression, message);
    text += "\n  body: ";
    text += what_happened;
    if (expected_text) {
        text += "\n  text: ";
        render_quoted(text, *expected_text);
    }
    fail_with(mode, std::move(text), at);
}

std::string describe_current_exception()
{
    // Names the dynamic type, which the `std::exception` handler's static type would not; null for
    // an exception foreign to C++.
    std::type_info* type = abi::__cxa_current_exception_type();
    try {
        // Rethrows to sort the exception by handler, so one must be in flight, or the process
        // terminates. The two rethrowing handlers must stay ahead of `catch (...)`, which would
        // otherwise swallow a panic or a thread's cancellation.
        throw;
    } catch (const Panic&) {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& error) {
        return "threw " + type_name(*type) + ": " + diagnostic(std::string_view(error.what()));
    } catch (...) {
        return type == nullptr ? std::string("threw an exception of unknown type") : "threw " + type_name(*type);
    }
}

std::string type_name(const std::type_info& type) { return text::demangle(type.name()); }

bool text_contains(std::string_view haystack, std::string_view needle)
{
    // An empty needle is found in every text, even an empty one.
    return haystack.find(needle) != std::string_view::npos;
}

std::uint64_t ulp_distance(double a, double b)
{
    // Doubles ordered as integers: the sign-magnitude bit pattern folded onto one number line.
    const auto ordered = [](double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // Both zeros land on 2^63, negatives below it and positives above. The smallest negative
        // and positive doubles become 2^63 - 1 and 2^63 + 1, so they are 2 apart.
        return (bits >> 63) != 0 ? ~bits + 1 : bits | (std::uint64_t{1} << 63);
    };
    const std::uint64_t x = ordered(a);
    const std::uint64_t y = ordered(b);
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping.
    return std::max(x, y) - std::min(x, y);
}

}  // namespace detail

}  // namespace runner::failure
