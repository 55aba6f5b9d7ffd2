// Standard output held per thread and written in few, whole-line pieces.
//
// Check output that no capture buffer takes (std::cout, the C library's stdout and the runner's
// print functions, see capture/output_capture.hpp), and the runner's own report text written
// through `HeldStandardOutput`, is collected in a buffer of the writing thread and reaches the
// descriptor in large writes instead of one write per insertion:
// - into a terminal, the bytes up to the last line end go out as soon as a line end is written;
// - into a pipe or file, check output when the next bytes would not fit in a piece (an eighth of
//   a pipe's capacity, read once, or 64 KiB) and no other thread holds standard output at that
//   moment, report text once 64 KiB are gathered: then everything up to the buffer's last line
//   end, in writes of at most a piece within one stretch of the standard output lock, so that a
//   partial line stays with the thread that writes it (a line longer than the buffer goes out in
//   pieces). While another thread holds standard output, a thread with check output to write does
//   not wait: it goes on gathering, its buffer growing to 512 KiB, tries again once another
//   piece is gathered, and waits only when the buffer is full, so that threads writing at once
//   take turns a buffer at a time instead of waking each other piece by piece;
// - always on an explicit flush (`flush_thread_output`), before the runner waits for a check
//   (`flush_thread_output_before_wait`), before any other write of the same thread to standard
//   output or standard error through io::StandardStream (a failure report, std::cerr), when the
//   thread ends, and at the process's end (`flush_all_thread_output`, also run by an atexit
//   handler, and `write_thread_output_at_death` on a fatal signal).
// Each thread's bytes stay in order; every flush is one locked write of standard output. A thread
// that has to wait for the standard output lock leaves its bytes in a queue, and a thread writing
// check output that holds the lock writes the queued bytes out before it lets go, so that standard
// output does not stand idle while the lock passes from one thread to the next; the waiting
// thread's write or flush returns once it holds the lock, its bytes out either way. A write of
// gathered bytes that fails is reported by the thread's next write or flush.
#pragma once

#include <string_view>
#include <system_error>

#include "runner/io/sink.hpp"

namespace runner::io {

// Check output, or report text, which goes out in larger pieces.
enum class Piece { Output, Report };

// Appends `bytes` to the calling thread's pending standard output and writes out what the rules
// above say. Returns the error of a write it made or of an earlier one not yet reported (the bytes
// of a failed write are dropped).
std::error_code write_thread_output(std::string_view bytes, Piece piece = Piece::Output);

// Writes out the calling thread's pending bytes; with none pending and no error to report, returns
// at once without a lock.
std::error_code flush_thread_output() noexcept;

// As `flush_thread_output`, for a thread about to wait: a failure is kept for its next write or
// flush to report.
void flush_thread_output_before_wait() noexcept;

// Standard output as report writers see it: written through the calling thread's buffer as
// report text. Whoever writes through it flushes (`flush_thread_output`) when its report ends.
class HeldStandardOutput final : public Sink {
public:
    std::error_code write(std::string_view bytes) override;
    bool is_terminal() const noexcept override;
};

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

// For a fatal-signal handler: writes every thread's pending bytes, the calling thread's last,
// straight to the standard output descriptor, passing by a buffer that is being changed at that
// moment. Async-signal-safe as far as try-locking a mutex is.
void write_thread_output_at_death() noexcept;

// In the child of a fork, where only the calling thread lives on: forgets the pending bytes of
// every thread, the caller's included (they are the parent's, which writes them itself), and makes
// the locks new, since another thread may have held one at the moment of the fork.
void forget_pending_output_after_fork() noexcept;

}  // namespace runner::io
