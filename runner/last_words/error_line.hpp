// Whether standard error's last line is still open: the log-file warning ends without a line end,
// so that a run that goes on writes nothing more there; a message that ends the run after it must
// then begin with the line end, to stand on a line of its own.
#pragma once

namespace runner::last_words {

// Says that what was last written to standard error ended without a line end.
void mark_error_line_open() noexcept;

// Whether the line is open, once: true for the first caller after `mark_error_line_open`, which
// then writes the line end ahead of its message. Async-signal-safe.
bool take_error_line_open() noexcept;

}  // namespace runner::last_words
