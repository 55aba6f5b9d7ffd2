// The position of a call, as a defaulted last parameter records it:
//
//     void check(int value, SourceLocation at = PRC_CURRENT_LOCATION);
//
// One type with one layout for every compiler, so that libraries built with one compiler serve
// code built with another. GCC fills it from std::source_location, which records the caller's
// position only where it is the default argument itself, hence the macro. libstdc++ builds its
// std::source_location on a builtin that clang 14 lacks; there the per-field builtins, which
// record the caller's position through nested defaults as well, fill it.
#pragma once

#include <cstdint>
#include <source_location>
#include <version>

namespace runner::failure {

class SourceLocation {
public:
#if defined(__cpp_lib_source_location)
    constexpr SourceLocation(const std::source_location& at) noexcept
        : file_(at.file_name()), function_(at.function_name()), line_(at.line()), column_(at.column())
    {
    }
    static constexpr SourceLocation current(std::source_location at = std::source_location::current()) noexcept
    {
        return at;
    }
#else
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept
    {
        SourceLocation here;
        here.file_ = file;
        here.function_ = function;
        here.line_ = line;
        here.column_ = column;
        return here;
    }
#endif

    constexpr SourceLocation() noexcept = default;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

}  // namespace runner::failure

// The caller's position, as the default argument of a `SourceLocation` parameter.
#if defined(__cpp_lib_source_location)
#define PRC_CURRENT_LOCATION ::std::source_location::current()
#else
#define PRC_CURRENT_LOCATION ::runner::failure::SourceLocation::current()
#endif
