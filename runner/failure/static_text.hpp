// A text that lives as long as the process: a string literal or a character array or view in static
// storage. The constructors run at compile time, so a view of a temporary or of a local buffer
// does not compile: `StaticText(std::string(40, 'x') + "tail")` is rejected, not left to dangle.
#pragma once

#include <cstddef>
#include <string_view>

namespace runner::failure {

class StaticText {
public:
    // A string literal (or a constant character array in static storage).
    template <std::size_t N>
    consteval StaticText(const char (&literal)[N]) noexcept : view_(literal, N - 1)  // NOLINT: implicit on purpose
    {
        static_assert(N >= 1, "a string literal carries its terminating NUL");
    }

    // A constant view of static storage, such as an `inline constexpr std::string_view`.
    consteval StaticText(std::string_view constant) noexcept : view_(constant) {}  // NOLINT: implicit on purpose

    constexpr std::string_view view() const noexcept { return view_; }

private:
    std::string_view view_;
};

}  // namespace runner::failure
