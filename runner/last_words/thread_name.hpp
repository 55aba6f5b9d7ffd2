// The name and id a failure report gives the calling thread.
#pragma once

#include <string>
#include <string_view>

namespace runner::last_words {

// Names the calling thread, in full (a worker carries its check's full name). The operating
// system's copy of the name is set too, cut to the 15 bytes it allows at a character boundary.
void set_current_thread_name(std::string name);

// The same without a copy: `name` stays where it is, and must last as long as the thread does.
void set_current_thread_name_view(std::string_view name);

// The name given to the calling thread; otherwise "main" for the process's initial thread and
// "<unnamed>" for any other. Async-signal-safe.
std::string_view current_thread_name() noexcept;

// The kernel's id of the calling thread. Async-signal-safe.
long current_thread_id() noexcept;

}  // namespace runner::last_words
