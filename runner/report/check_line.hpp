// The parts of a console check line that both console writers share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/check/check_entry.hpp"

namespace runner::report {

// The check's name, right-padded with spaces to `width` bytes when the descriptor asks for padding
// (a benchmark that runs as one). A name already that long or longer is left as it is.
std::string pad_name(const check::CheckDescriptor& descriptor, std::size_t width);

// The mode shown after the name: nothing for an ignored check, else "should panic" for a check that
// expects a panic, "compile fail" or "compile" for those documentation checks, else nothing.
std::optional<std::string_view> check_mode(const check::CheckDescriptor& descriptor);

// "test {name} ... ", or "test {name} - {mode} ... " for a check with a mode; the name padded.
std::string check_heading(const check::CheckDescriptor& descriptor, std::size_t width);

}  // namespace runner::report
