#include "runner/capture/capture.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::capture {

namespace {
// The buffer the slot names, as plain data: readable from a signal handler.
thread_local CaptureBuffer* capture_slot_buffer = nullptr;
// The slot, in plain storage that needs nothing at the thread's end: a thread_local with a
// destructor would cost every thread an allocation when it first touches it, a worker that runs a
// check that allocates nothing included. Each thread the runner sees start empties its slot before
// it ends (thread_boundary.hpp); the initial thread's lasts as long as the process.
struct SlotStorage {
    alignas(CaptureScope) unsigned char bytes[sizeof(CaptureScope)];
    bool made;
};
thread_local SlotStorage capture_slot_storage{};

CaptureScope& capture_slot() noexcept
{
    if (!capture_slot_storage.made) {
        ::new (static_cast<void*>(capture_slot_storage.bytes)) CaptureScope();
        capture_slot_storage.made = true;
    }
    return *std::launder(reinterpret_cast<CaptureScope*>(capture_slot_storage.bytes));
}

// What the calling thread wrote into its capture after its last line end: held back until the line
// is complete, so that a line the thread writes in pieces (each insertion of a C++ stream, a puts
// and its line end) lands in the buffer whole, whatever other threads of the check write meanwhile.
// Any locked access of the thread to the buffer (its next line, a failure report) first appends
// it, and so does a change of the slot and the thread's end.
struct HeldLine {
    CaptureScope owner;
    std::string bytes;
    HeldLine() = default;
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;
    ~HeldLine();
};
thread_local HeldLine held_line;
// Whether the thread ever held a line: until then `held_line` is left untouched, so that a thread
// that writes nothing captured never makes it (nor registers its end).
thread_local bool holds_lines = false;

// A partial line longer than this goes in as it is: the wait for its end must not hold a mebibyte.
constexpr std::size_t held_line_limit = 4096;

// Appends the calling thread's held line to its buffer now.
void release_held_line()
{
    if (!holds_lines || held_line.bytes.empty() || !held_line.owner) return;
    const CaptureBuffer::Lock lock(*held_line.owner);
}

HeldLine::~HeldLine()
{
    try {
        release_held_line();
    } catch (...) {
        // No memory left for the line at the thread's end: it is lost, as the thread is.
    }
}

}  // namespace

CaptureBuffer::Lock::Lock(CaptureBuffer& buffer)
    : buffer_(buffer),
      lock_(buffer.mutex_),
      exceptions_at_entry_(std::uncaught_exceptions()),
      was_poisoned_(buffer.poisoned())
{
    // A closed buffer takes nothing: the held line stays with the thread, to go out uncaptured.
    if (holds_lines && held_line.owner.get() == &buffer && !held_line.bytes.empty() && !buffer.closed_) {
        append(held_line.bytes);
        held_line.bytes.clear();
    }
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
    // The calling thread's partial line belongs at the end.
    if (holds_lines && held_line.owner.get() == this) (void)io::write_all(descriptor, held_line.bytes);
    return true;
}

bool CaptureBuffer::visit_if_free(void (*visit)(std::string_view bytes, void* context), void* context) const noexcept
{
    if (!mutex_.try_lock()) return false;
    const std::lock_guard lock(mutex_, std::adopt_lock);
    if (poisoned()) return false;
    for (const std::string& piece : pieces_) visit(piece, context);
    if (holds_lines && held_line.owner.get() == this && !held_line.bytes.empty()) visit(held_line.bytes, context);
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
    try {
        release_held_line();
    } catch (...) {
        // No memory left for the partial line: it is lost.
    }
    if (holds_lines) {
        held_line.owner.reset();
        held_line.bytes.clear();
    }
    CaptureScope& slot = capture_slot();
    slot.swap(scope);
    capture_slot_buffer = slot.get();
    return scope;
}

const CaptureScope& current_capture() noexcept { return capture_slot(); }

CaptureScope capture_for_new_thread() noexcept
{
    try {
        release_held_line();
    } catch (...) {
        // No memory left for the partial line: it stays held, and goes in later.
    }
    return capture_slot();
}

std::error_code write_or_capture(io::StandardStream& stream, std::string_view text)
{
    const CaptureScope& slot = capture_slot();
    const auto uncaptured = [&stream](std::string_view bytes) {
        return &stream == &io::standard_output() ? io::write_thread_output(bytes) : stream.write(bytes);
    };
    if (!slot) return uncaptured(text);
    holds_lines = true;
    if (held_line.owner != slot) {
        release_held_line();
        held_line.bytes.clear();
        held_line.owner = slot;
    }
    const void* found = text.empty() ? nullptr : ::memrchr(text.data(), '\n', text.size());
    if (found == nullptr) {
        held_line.bytes.append(text);
        if (held_line.bytes.size() > held_line_limit) release_held_line();
        return {};
    }
    // Up to the last line end in one append, after the held start of the first line.
    const std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    {
        CaptureBuffer::Lock lock(*slot);
        if (!lock.closed()) {
            lock.append(text.substr(0, whole));
            held_line.bytes.append(text.substr(whole));
            return {};
        }
    }
    // A thread that outlived its check (a pool thread the check started, now used by a later
    // check) writes uncaptured, its held start of the line first: the check's output is complete.
    std::string bytes = std::exchange(held_line.bytes, std::string());
    held_line.owner.reset();
    bytes += text;
    return uncaptured(bytes);
}

void print(std::string_view text) { (void)write_or_capture(io::standard_output(), text); }

void eprint(std::string_view text) { (void)write_or_capture(io::standard_error(), text); }

void flush_output() noexcept { (void)io::flush_thread_output(); }

}  // namespace runner::capture
