// The descriptor of a fixture's check: its name, and the line the call is written on as its place
// (column 1), so that a failure report's position can be checked against the table.
#pragma once

#include <source_location>
#include <string_view>

#include "runner/check/check_entry.hpp"

namespace test_support {

constexpr runner::check::CheckDescriptor described(std::string_view name,
                                                   std::source_location at = std::source_location::current())
{
    return runner::check::CheckDescriptor{
        .name = name,
        .source_file = at.file_name(),
        .start_line = at.line(),
        .start_column = 1,
        .end_line = at.line(),
        .end_column = 1,
    };
}

}  // namespace test_support
