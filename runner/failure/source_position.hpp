// Where a failure was raised: a source path relative to the source root, a line and a column.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace runner::failure {

struct SourcePosition {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static constexpr SourcePosition from(const std::source_location& at) noexcept
    {
        return {at.file_name(), at.line(), at.column()};
    }

    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// "{file}:{line}:{column}".
std::string to_string(const SourcePosition& position);

}  // namespace runner::failure
