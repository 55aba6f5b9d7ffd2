/*
 * Words a failed comparison and raises it as a panic. The values arrive already rendered, but the
 * message is assembled only when the panic's text is first asked for.
 */
#include "runner/failure/assertion.hpp"

#include "runner/failure/panic.hpp"

namespace runner::failure {

std::string_view symbol(ComparisonKind kind)
{
    switch (kind) {
    case ComparisonKind::Equal: return "==";
    case ComparisonKind::NotEqual: return "!=";
    case ComparisonKind::Matches: return "matches";
    }
    // Reached only by a value outside the enumerators.
    return "==";
}

std::string assertion_text(ComparisonKind kind, std::string_view left, std::string_view right,
                           std::optional<std::string_view> message)
{
    std::string text = "assertion `left ";
    text += symbol(kind);
    text += " right` failed";
    if (message) {
        text += ": ";
        text += *message;
    }
    // The extra space before "left" lines its colon up with that of "right".
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    return text;
}

void fail_assertion(ComparisonKind kind, std::string left, std::string right, std::optional<std::string> message,
                    std::source_location at)
{
    // The lambda owns the moved strings because it can run after this frame has unwound.
    raise_panic(
        PanicValue::built([kind, left = std::move(left), right = std::move(right), message = std::move(message)] {
            return assertion_text(kind, left, right, message);
        }),
        SourcePosition::from(at));
}

}  // namespace runner::failure
