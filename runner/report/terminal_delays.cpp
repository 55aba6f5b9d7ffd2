/*
 * Copies a control string without its delay markers: a matcher measures the marker at the front of
 * the remaining text, and the copying loop either skips that length or moves a single character
 * across.
 */
#include "runner/report/terminal_delays.hpp"

namespace runner::report {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the delay marker at the start of `text`, or 0 when none starts there.
std::size_t delay_marker_length(std::string_view text)
{
    if (!text.starts_with("$<")) return 0;
    std::size_t i = 2;
    const std::size_t digits_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    bool has_digits = i > digits_start;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fraction_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        has_digits = has_digits || i > fraction_start;
    }
    // One digit on either side of the point is enough: "$<5>", "$<.5>" and "$<5.>" match, while
    // "$<>" and "$<.>" are copied as ordinary text.
    if (!has_digits) return 0;
    while (i < text.size() && (text[i] == '*' || text[i] == '/')) ++i;
    if (i >= text.size() || text[i] != '>') return 0;
    return i + 1;
}

}  // namespace

std::string without_delays(std::string_view control)
{
    std::string out;
    out.reserve(control.size());
    while (!control.empty()) {
        if (const std::size_t marker = delay_marker_length(control)) {
            control.remove_prefix(marker);
        } else {
            out += control.front();
            control.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace runner::report
