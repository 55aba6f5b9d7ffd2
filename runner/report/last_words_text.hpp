// Escaping for the reports that the process's last words complete: the same readings as the
// writers' own texts (xml_text.hpp, escape_json), appended to a fixed buffer without allocating.
// Async-signal-safe.
#pragma once

#include <string_view>

#include "runner/last_words/signal_safe_text.hpp"

namespace runner::report {

// `text` as a double-quoted XML attribute value, as `escape_xml_attribute` writes it.
void add_xml_attribute(last_words::SignalSafeText& out, std::string_view text) noexcept;

// `text` as XML character data on one line: invalid UTF-8 as U+FFFD, the ampersand, less-than and
// greater-than signs, line feed and carriage return as references, what XML cannot hold as "\u{X}".
void add_xml_character_data(last_words::SignalSafeText& out, std::string_view text) noexcept;

// `text` inside a JSON string: invalid UTF-8 as U+FFFD, then escaped as by `escape_json`.
void add_json_string(last_words::SignalSafeText& out, std::string_view text) noexcept;

}  // namespace runner::report
