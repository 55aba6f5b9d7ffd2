/*
 * Sends printed text to the calling thread's capture buffer or, when that thread's slot is empty,
 * to the real standard stream, with a mutex guarding each buffer's bytes.
 */
#include "runner/execution/capture.hpp"

#include "runner/io/standard_stream.hpp"

namespace runner::execution {

namespace {
thread_local CaptureScope capture_slot;
}  // namespace

void CaptureBuffer::append(std::string_view bytes)
{
    const std::lock_guard lock(mutex_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const
{
    const std::lock_guard lock(mutex_);
    return bytes_;
}

CaptureScope set_capture(CaptureScope scope) noexcept
{
    // After the swap the parameter holds the previous scope, so a caller can restore it by passing
    // the result back.
    capture_slot.swap(scope);
    return scope;
}

const CaptureScope& current_capture() noexcept { return capture_slot; }

void print(std::string_view text)
{
    if (capture_slot)
        capture_slot->append(text);
    else
        (void)io::standard_output().write(text);
}

void eprint(std::string_view text)
{
    if (capture_slot)
        capture_slot->append(text);
    else
        (void)io::standard_error().write(text);
}

}  // namespace runner::execution
