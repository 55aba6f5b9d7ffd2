#include "runner/capture/capture.hpp"

#include <exception>
#include <utility>

#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::capture {

namespace {
// The buffer the slot names, as plain data: readable from a signal handler, and in an exit handler
// after the thread's own thread_local objects are gone (null by then).
thread_local CaptureBuffer* capture_slot_buffer = nullptr;
// The slot. Its end, with the thread's other thread_local objects, withdraws the plain pointer
// too: the buffer may have had no other owner.
struct Slot {
    CaptureScope scope;
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { capture_slot_buffer = nullptr; }
};
thread_local Slot capture_slot;
}  // namespace

CaptureBuffer::Lock::Lock(CaptureBuffer& buffer)
    : buffer_(buffer),
      lock_(buffer.mutex_),
      exceptions_at_entry_(std::uncaught_exceptions()),
      was_poisoned_(buffer.poisoned())
{
}

CaptureBuffer::Lock::~Lock()
{
    if (std::uncaught_exceptions() > exceptions_at_entry_) buffer_.poisoned_.store(true, std::memory_order_release);
}

void CaptureBuffer::append(std::string_view bytes)
{
    Lock lock(*this);
    lock.append(bytes);
}

bool CaptureBuffer::append_unless_closed(std::string_view bytes)
{
    Lock lock(*this);
    if (lock.closed()) return false;
    lock.append(bytes);
    return true;
}

std::error_code CaptureBuffer::write(std::string_view bytes)
{
    append(bytes);
    return {};
}

std::string CaptureBuffer::contents() const
{
    const std::lock_guard lock(mutex_);
    return bytes_;
}

bool CaptureBuffer::write_if_free(int descriptor) const noexcept
{
    if (!mutex_.try_lock()) return false;
    const std::lock_guard lock(mutex_, std::adopt_lock);
    if (poisoned()) return false;
    (void)io::write_all(descriptor, bytes_);
    return true;
}

CaptureBuffer* current_capture_buffer() noexcept { return capture_slot_buffer; }

std::string CaptureBuffer::take()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    return std::exchange(bytes_, std::string());
}

CaptureScope set_capture(CaptureScope scope) noexcept
{
    // What the thread wrote before the slot changes goes where it was meant to go, first.
    (void)io::flush_thread_output();
    capture_slot.scope.swap(scope);
    capture_slot_buffer = capture_slot.scope.get();
    return scope;
}

const CaptureScope& current_capture() noexcept { return capture_slot.scope; }

std::error_code write_or_capture(io::StandardStream& stream, std::string_view text)
{
    // A thread that outlived its check (a pool thread the check started, now used by a later
    // check) writes uncaptured: the check's output is complete.
    if (capture_slot.scope && capture_slot.scope->append_unless_closed(text)) return {};
    return &stream == &io::standard_output() ? io::write_thread_output(text) : stream.write(text);
}

void print(std::string_view text) { (void)write_or_capture(io::standard_output(), text); }

void eprint(std::string_view text) { (void)write_or_capture(io::standard_error(), text); }

void flush_output() noexcept { (void)io::flush_thread_output(); }

}  // namespace runner::capture
