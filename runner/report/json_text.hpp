// Text inside a JSON string, escaped byte by byte (the escaping lives with the other text
// primitives, where the JSON text of values uses it too).
#pragma once

#include "runner/text/json_escape.hpp"

namespace runner::report {

using text::append_escaped_json;
using text::escape_json;

}  // namespace runner::report
