// Text inside a JSON string, escaped byte by byte.
#pragma once

#include <string>
#include <string_view>

namespace runner::report {

// `text` with the double quote, the backslash, the bytes 0x00 to 0x1F and 0x7F escaped (\" \\ \b \t
// \n \f \r, the others as \u00xx with lower-case hex digits). Every other byte, the slash and the
// bytes of non-ASCII characters included, is copied unchanged.
std::string escape_json(std::string_view text);

// Appends `text` escaped as by `escape_json`.
void append_escaped_json(std::string& out, std::string_view text);

}  // namespace runner::report
