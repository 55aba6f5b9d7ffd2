// Text inside a JSON string, escaped byte by byte: the one escaping of the JSON report and of the
// JSON text of values.
#pragma once

#include <string>
#include <string_view>

namespace runner::text {

// `text` with the double quote, the backslash, the bytes 0x00 to 0x1F and 0x7F escaped (\" \\ \b \t
// \n \f \r, the others as \u00xx with lower-case hex digits). Every other byte, the slash and the
// bytes of non-ASCII characters included, is copied unchanged. Escaping 0x7F keeps the text free
// of control characters, which a terminal showing it would otherwise act on.
std::string escape_json(std::string_view text);

// Appends `text` escaped as by `escape_json`.
void append_escaped_json(std::string& out, std::string_view text);

}  // namespace runner::text
