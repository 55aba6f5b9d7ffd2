// JSON text of a value.
#pragma once

#include <string>

#include "json/json_value.hpp"

namespace json {

// Compact JSON text of a value, for diagnostics and tests. Strings and keys are escaped as the JSON
// report escapes them (runner/text/json_escape.hpp).
std::string to_json_text(const JsonValue& value);

}  // namespace json
