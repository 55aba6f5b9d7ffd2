// The consumer's own code under check: a JSON string literal for a text.
#pragma once

#include <string>
#include <string_view>

namespace json {

// `text` between double quotes, with the quote, the backslash and control characters escaped.
std::string quoted(std::string_view text);

}  // namespace json
