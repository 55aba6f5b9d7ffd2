// Bytes read as UTF-8 text, with anything that is not well-formed UTF-8 replaced.
#pragma once

#include <string>
#include <string_view>

namespace runner::report {

// `bytes` with every maximal invalid sequence replaced by U+FFFD (one replacement for each
// maximal prefix of a well-formed sequence, and one for each other stray byte).
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace runner::report
