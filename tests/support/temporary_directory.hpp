// A temporary directory of the test process's own, so that test processes running side by side
// (two suites at once, or ctest's parallel jobs) never write the same file.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// A directory made on first use under $TMPDIR (or /tmp when that is unset or empty), with a name
// no other process has; it is removed with everything in it when the process ends normally.
const std::string& temporary_directory();

// The path of `name` inside `temporary_directory()`.
std::string temporary_path(std::string_view name);

}  // namespace test_support
