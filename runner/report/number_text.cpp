/*
 * Turns doubles and durations into report text with std::to_chars, which ignores the locale. The
 * shortest form takes digits and exponent from scientific notation and places the decimal point
 * itself; the seconds form converts to a double first and asks for fixed notation.
 */
#include "runner/report/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace runner::report {

std::string shortest_decimal(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Negative zero compares equal to zero, so it leaves here without a sign.
    if (value == 0) return "0";

    // The scientific form carries the shortest round-trip digits: "d.ddde±x".
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view form(buffer, static_cast<std::size_t>(end - buffer));
    std::string text;
    if (form.front() == '-') {
        text += '-';
        form.remove_prefix(1);
    }
    const std::size_t e = form.find('e');
    std::string digits;
    for (const char c : form.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // The copy gives atoi a terminated string; atoi accepts the sign and leading zeros, so "+01"
    // gives 1.
    const int exponent = std::atoi(std::string(form.substr(e + 1)).c_str());

    // The decimal point goes after `point` digits (a count that may be negative or beyond the digits).
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    // 0.0015 has digits "15" and exponent -3, so `point` is -2 and two zeros go before the digits.
    if (point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else if (point >= count) {
        // 1e21 has one digit and `point` 22, so 21 zeros follow it.
        text += digits;
        text.append(static_cast<std::size_t>(point - count), '0');
    } else {
        // 12.5 has digits "125" and `point` 2, which splits them into "12" and "5".
        text.append(digits, 0, static_cast<std::size_t>(point));
        text += '.';
        text.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return text;
}

double to_seconds(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e9; }

std::string format_seconds(std::chrono::nanoseconds duration, int decimals)
{
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, to_seconds(duration), std::chars_format::fixed, decimals);
    std::string text(buffer, static_cast<std::size_t>(end - buffer));
    text += 's';
    return text;
}

}  // namespace runner::report
