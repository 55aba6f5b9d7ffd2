// Output capture: a check's output collected in a buffer instead of reaching the streams.
//
// Each thread has a capture slot (its `CaptureScope`) that is empty or names a `CaptureBuffer`.
// While it names one, what the thread writes through the runner's print functions, and through
// std::cout, std::cerr, std::clog and the C library's stdout and stderr once
// `install_output_capture` has run (output_capture.hpp), is appended to that buffer in the order
// written, each thread's lines whole: what a thread writes after its last line end is held until
// the line ends (or the slot changes, the thread ends, the thread reports a failure into the
// buffer, or 4 KiB without a line end have gathered). Threads started by a capturing thread write into
// the same buffer once the thread-start hook is installed (execution/capture_inheritance.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/capture/captured_output.hpp"
#include "runner/io/sink.hpp"

namespace runner::io {
class StandardStream;
}

namespace runner::capture {

// A growable byte buffer behind its own lock, shared by the thread that runs a check, the threads
// the check starts and the failure report of a panic on any of them.
//
// The bytes are held in pieces that are filled one after the other and never moved: growing the
// buffer adds a piece, so a large output is never copied into a bigger block and never needs twice
// its size. The first pieces are small and each new one is as large as all before it together, up
// to `largest_piece`, so that a check printing little costs little.
//
// The lock records poisoning: a thread that starts propagating an exception while it holds the
// lock leaves the buffer marked poisoned. Appends and reads go on all the same; only the runner's
// abort path (runner_panic_handler.hpp) refuses a poisoned buffer.
//
// As an io::Sink, each write is one `append`.
class CaptureBuffer final : public io::Sink {
public:
    // Exclusive access to the buffer for a series of appends.
    class Lock {
    public:
        explicit Lock(CaptureBuffer& buffer);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Whether the buffer was poisoned when the lock was taken.
        bool poisoned() const noexcept { return was_poisoned_; }
        // Whether the check's output has been taken: what is appended now is never shown.
        bool closed() const noexcept { return buffer_.closed_; }
        void append(std::string_view bytes)
        {
            if (!buffer_.closed_) buffer_.append_unlocked(bytes);
        }
        // What was appended so far, in order, in pieces of at most `largest_piece` bytes.
        std::span<const std::string> pieces() const noexcept { return buffer_.pieces_; }

    private:
        CaptureBuffer& buffer_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
        bool was_poisoned_;
    };

    // The size of the pieces that a large output is held in.
    static constexpr std::size_t largest_piece = 64 * 1024;

    // Appends `bytes` under the buffer's lock; nothing once the buffer is closed.
    void append(std::string_view bytes);
    // `append`; never fails.
    std::error_code write(std::string_view bytes) override;
    // A copy of everything appended so far (a poisoned buffer is read all the same).
    std::string contents() const;
    // Moves everything appended so far out, piece by piece without copying, and closes the buffer:
    // the check's output is complete. Threads of the check that outlive it append no more; a
    // failure report of theirs then goes to standard error.
    CapturedOutput take();
    bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
    // For the process's last words: writes the contents, and the calling thread's partial line held
    // for them, to `descriptor` when the lock is free at once and the buffer is not poisoned, and
    // says whether it did. Never waits; async-signal-safe.
    bool write_if_free(int descriptor) const noexcept;
    // The same, handing the contents to `visit` piece by piece, in order, instead.
    bool visit_if_free(void (*visit)(std::string_view bytes, void* context), void* context) const noexcept;

private:
    void append_unlocked(std::string_view bytes);

    mutable std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    bool closed_ = false;
    // Every piece but the last is full: its size is its capacity.
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
};

using CaptureScope = std::shared_ptr<CaptureBuffer>;

// Sets the calling thread's capture slot and returns what it held before.
CaptureScope set_capture(CaptureScope scope) noexcept;
// The calling thread's capture slot.
const CaptureScope& current_capture() noexcept;
// The calling thread's capture slot, for a thread it starts now: the partial line the thread holds
// goes into the buffer first, so that what the new thread writes follows what was written before.
CaptureScope capture_for_new_thread() noexcept;
// The buffer the calling thread's slot names, or null. Async-signal-safe, and usable in exit
// handlers after the thread's thread_local objects were destroyed (it is null then: the buffer may
// be gone with the slot).
CaptureBuffer* current_capture_buffer() noexcept;

// Appends `text` to the calling thread's capture buffer when it has one that is not closed, else
// writes it to `stream` and returns that write's error. Standard output is held per thread and written in whole lines
// (io/thread_output.hpp); the error is then that of the write the call made, if any.
std::error_code write_or_capture(io::StandardStream& stream, std::string_view text);

// The runner's print functions: to the calling thread's capture buffer when it has one, else to
// standard output or standard error. Write errors are ignored, as for any formatted output.
void print(std::string_view text);
void eprint(std::string_view text);
// Writes out the standard output that the calling thread still holds (io/thread_output.hpp).
void flush_output() noexcept;

}  // namespace runner::capture
