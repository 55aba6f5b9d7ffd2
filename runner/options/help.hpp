// The help text: usage, one row per visible option, and the closing paragraphs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options/command_line.hpp"

namespace runner::options {

// The whole help for `program` (the name the program was started as).
std::string help_text(std::string_view program);

// One option row: the name columns padded to byte 24 (or a line break and 24 spaces when they are
// wider), then the wrapped description with continuation lines indented by 24 spaces.
// `short_column` is true when any option of the table has a short name.
std::string format_option_row(const OptionDef& option, bool short_column);

// The description trimmed, split into lines, each line's words (separated by runs of Unicode white
// space) packed greedily into pieces of at most `width` bytes. A longer word stands alone; a line
// without words yields nothing.
std::vector<std::string> wrap_description(std::string_view description, std::size_t width = 54);

}  // namespace runner::options
