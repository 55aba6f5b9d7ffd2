#include "runner/capture/capture.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::capture {

namespace {
thread_local CaptureScope capture_slot;
// The buffer the slot names, as plain data: readable from a signal handler, and still there in an
// exit handler after the thread's own thread_local objects are gone.
thread_local CaptureBuffer* capture_slot_buffer = nullptr;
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

std::error_code CaptureBuffer::write(std::string_view bytes)
{
    append(bytes);
    return {};
}

void CaptureBuffer::append_unlocked(std::string_view bytes)
{
    // Every allocation comes first, so that running out of memory leaves the buffer as it was: a
    // failure report that cannot be captured then goes elsewhere whole, not in part twice.
    const std::size_t room = pieces_.empty() ? 0 : pieces_.back().capacity() - pieces_.back().size();
    std::vector<std::string> added;
    for (std::size_t needed = bytes.size() - std::min(bytes.size(), room), total = size_ + room; needed != 0;) {
        constexpr std::size_t smallest_piece = 1024;
        std::string piece;
        piece.reserve(std::clamp(total, smallest_piece, largest_piece));
        needed -= std::min(needed, piece.capacity());
        total += piece.capacity();
        added.push_back(std::move(piece));
    }
    // The list of pieces grows as a vector does, by doubling, not by one piece at a time.
    if (pieces_.capacity() - pieces_.size() < added.size())
        pieces_.reserve(std::max(2 * pieces_.capacity(), pieces_.size() + added.size()));

    size_ += bytes.size();
    const std::size_t first = std::min(bytes.size(), room);
    if (first != 0) pieces_.back().append(bytes.substr(0, first));
    bytes.remove_prefix(first);
    for (std::string& piece : added) {
        const std::size_t taken = std::min(bytes.size(), piece.capacity());
        piece.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        pieces_.push_back(std::move(piece));
    }
}

std::string CaptureBuffer::contents() const
{
    const std::lock_guard lock(mutex_);
    std::string joined;
    joined.reserve(size_);
    for (const std::string& piece : pieces_) joined += piece;
    return joined;
}

bool CaptureBuffer::write_if_free(int descriptor) const noexcept
{
    if (!mutex_.try_lock()) return false;
    const std::lock_guard lock(mutex_, std::adopt_lock);
    if (poisoned()) return false;
    for (const std::string& piece : pieces_) (void)io::write_all(descriptor, piece);
    return true;
}

bool CaptureBuffer::visit_if_free(void (*visit)(std::string_view bytes, void* context), void* context) const noexcept
{
    if (!mutex_.try_lock()) return false;
    const std::lock_guard lock(mutex_, std::adopt_lock);
    if (poisoned()) return false;
    for (const std::string& piece : pieces_) visit(piece, context);
    return true;
}

CaptureBuffer* current_capture_buffer() noexcept { return capture_slot_buffer; }

CapturedOutput CaptureBuffer::take()
{
    std::vector<std::string> pieces;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        pieces = std::exchange(pieces_, {});
        size_ = 0;
    }
    // The output is complete: the room left in its last piece is given back (a copy of at most
    // one piece).
    if (!pieces.empty()) pieces.back().shrink_to_fit();
    return CapturedOutput(std::move(pieces));
}

CaptureScope set_capture(CaptureScope scope) noexcept
{
    // What the thread wrote before the slot changes goes where it was meant to go, first.
    (void)io::flush_thread_output();
    capture_slot.swap(scope);
    capture_slot_buffer = capture_slot.get();
    return scope;
}

const CaptureScope& current_capture() noexcept { return capture_slot; }

std::error_code write_or_capture(io::StandardStream& stream, std::string_view text)
{
    if (!capture_slot) return &stream == &io::standard_output() ? io::write_thread_output(text) : stream.write(text);
    capture_slot->append(text);
    return {};
}

void print(std::string_view text) { (void)write_or_capture(io::standard_output(), text); }

void eprint(std::string_view text) { (void)write_or_capture(io::standard_error(), text); }

void flush_output() noexcept { (void)io::flush_thread_output(); }

}  // namespace runner::capture
