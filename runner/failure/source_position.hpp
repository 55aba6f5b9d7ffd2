// Where a failure was raised: a source path relative to the source root, a line and a column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "runner/failure/source_location.hpp"

namespace runner::failure {

struct SourcePosition {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static constexpr SourcePosition from(const SourceLocation& at) noexcept
    {
        return {at.file_name(), at.line(), at.column()};
    }

    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// "{file}:{line}:{column}".
std::string to_string(const SourcePosition& position);

}  // namespace runner::failure
