// Standard output held per thread and written in few, whole-line pieces.
//
// Check output that no capture buffer takes (std::cout, the C library's stdout and the runner's
// print functions, see capture/output_capture.hpp) is collected in a buffer of the writing
// thread and reaches the descriptor in large writes instead of one write per insertion:
// - into a terminal, the bytes up to the last line end go out as soon as a line end is written;
// - into a pipe or file, when the buffer is full: then everything up to the buffer's last line
//   end, so that a partial line stays with the thread that writes it (a line longer than the
//   buffer goes out in pieces);
// - always on an explicit flush (`flush_thread_output`), before any other write of the same thread
//   to standard output or standard error through io::StandardStream (the runner's own reports, a
//   failure report, std::cerr), when the thread ends, and at the process's end
//   (`flush_all_thread_output`, also run by an atexit handler).
// Each thread's bytes stay in order; every flush is one locked write of standard output.
#pragma once

#include <string_view>
#include <system_error>

namespace runner::io {

// Appends `bytes` to the calling thread's pending standard output and writes out what the rules
// above say. Returns the error of a write it made (the bytes of a failed write are dropped).
std::error_code write_thread_output(std::string_view bytes);

// Writes out the calling thread's pending bytes; with none pending, returns at once without a lock.
std::error_code flush_thread_output() noexcept;

// Writes out the pending bytes of every thread. With `wait` false (the process's last words) it
// never waits for a lock: a thread busy with its buffer, or a standard output held elsewhere, is
// passed by.
void flush_all_thread_output(bool wait) noexcept;

// Registers the atexit handler that writes out every thread's pending bytes, waiting for each
// buffer. Exit handlers run in the reverse order of registration, so the process set-up calls this
// before it registers handlers that must run first (the refusal of an exit called from a check,
// which must not wait for a thread blocked on standard output). Later calls do nothing; the first
// pending byte of the process calls it too.
void register_exit_flush() noexcept;

// For a crash-signal handler: writes the calling thread's pending bytes straight to the standard
// output descriptor when its buffer is not being changed at that moment. Async-signal-safe.
void write_thread_output_at_death() noexcept;

}  // namespace runner::io
