// Output capture: a check's output collected in a buffer instead of reaching the streams.
//
// Each thread has a capture slot (its `CaptureScope`) that is empty or names a `CaptureBuffer`.
// While it names one, what the thread writes through the runner's print functions, and through
// std::cout, std::cerr and std::clog once `install_output_capture` has run, is appended to that
// buffer in the order written.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runner::execution {

// A growable byte buffer behind its own lock, shared by the thread that runs a check, the threads
// the check starts and the failure report of a panic on any of them.
class CaptureBuffer {
public:
    // Appends `bytes` under the buffer's lock.
    void append(std::string_view bytes);
    // A copy of everything appended so far.
    std::string contents() const;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

using CaptureScope = std::shared_ptr<CaptureBuffer>;

// Sets the calling thread's capture slot and returns what it held before.
CaptureScope set_capture(CaptureScope scope) noexcept;
// The calling thread's capture slot.
const CaptureScope& current_capture() noexcept;

// The runner's print functions: to the calling thread's capture buffer when it has one, else to
// standard output or standard error. Write errors are ignored, as for any formatted output.
void print(std::string_view text);
void eprint(std::string_view text);

}  // namespace runner::execution
