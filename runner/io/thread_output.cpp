#include "runner/io/thread_output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "runner/io/standard_stream.hpp"

namespace runner::io {

namespace {

// Room for a report piece and the line that overflows it, and small enough that the C library
// takes a buffer from its heap instead of mapping and unmapping one for each thread.
constexpr std::size_t capacity = 120 * 1024;
// What a thread's buffer may grow to while the thread gathers check output that another thread's
// writes keep from going out.
constexpr std::size_t gathered_capacity = 1024 * 1024;
// Report text is written once this much is gathered: a listing or a run of short result lines
// costs one write per 64 KiB.
constexpr std::size_t report_piece = 64 * 1024;

// One thread's pending bytes. The mutex is the owner's while it changes them, and the end-of-process
// flush's while it writes them out from another thread.
struct ThreadOutput {
    std::mutex mutex;
    // Changed under the mutex; read without it by the owner to learn whether anything is held.
    std::atomic<std::size_t> size{0};
    // The error of a write of gathered bytes that no caller has been told of yet.
    std::error_code deferred;
    // Check output into a pipe or file: the size past which the owner next tries to write out what
    // it holds, if standard output is free at that moment.
    std::size_t next_attempt = 0;
    ThreadOutput* previous = nullptr;
    ThreadOutput* next = nullptr;
    // The pending bytes: `first_bytes`, or a larger block from the heap once the buffer has grown.
    char* bytes = first_bytes;
    std::size_t room = capacity;
    char first_bytes[capacity];

    ThreadOutput() = default;
    ThreadOutput(const ThreadOutput&) = delete;
    ThreadOutput& operator=(const ThreadOutput&) = delete;
    ~ThreadOutput()
    {
        if (bytes != first_bytes) delete[] bytes;
    }
};

// Every thread's buffer, for the flush at the process's end. Never destroyed: it is used by exit
// handlers after static objects are gone.
// Kept oldest first, so that the runner's report text, gathered from the first line on, goes out
// ahead of the output of the threads it started.
struct Registry {
    std::mutex mutex;
    ThreadOutput* first = nullptr;
    ThreadOutput* last = nullptr;
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

// Plain data, so that a signal handler can read it.
thread_local ThreadOutput* thread_output = nullptr;
// Set once the thread's buffer is gone at its end: what it writes afterwards goes out at once.
thread_local bool thread_ended = false;

bool writes_to_terminal()
{
    static const bool terminal = standard_output().is_terminal();
    return terminal;
}

// Check output into a pipe goes out in pieces of an eighth of the pipe's capacity, so that the
// reader drains the pieces already in the pipe while the writer fills the next, and neither waits
// for the other; into anything else in pieces of 64 KiB. Read once.
std::size_t output_piece()
{
    static const std::size_t piece = [] {
        struct stat status {};
        if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return report_piece;
        const int pipe_size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
        if (pipe_size <= 0) return report_piece;
        return std::clamp<std::size_t>(static_cast<std::size_t>(pipe_size) / 8, 4096, report_piece);
    }();
    return piece;
}

void flush_at_process_end() { flush_all_thread_output(true); }

std::error_code write_locked(std::string_view bytes)
{
    const std::lock_guard lock(standard_output().mutex());
    return write_all(standard_output().descriptor(), bytes);
}

// Writes `bytes` in as few writes of at most `piece` as it takes, all of about one size; the
// standard output lock is held.
std::error_code write_in_pieces(std::string_view bytes, std::size_t piece)
{
    const std::size_t count = (bytes.size() + piece - 1) / piece;
    const std::size_t even = count == 0 ? 0 : (bytes.size() + count - 1) / count;
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), even);
        if (const std::error_code error = write_all(standard_output().descriptor(), bytes.substr(0, size)))
            return error;
        bytes.remove_prefix(size);
    }
    return {};
}

// Bytes of a thread that waits for the standard output lock. Whoever holds the lock may write them
// in the waiting thread's place before it lets go, so that standard output does not stand idle
// while the lock passes from one thread to the next; the waiting thread, once it holds the lock,
// finds them written. Lives on the waiting thread's stack until it holds the lock.
struct WaitingBytes {
    std::string_view bytes;
    std::size_t piece = 0;
    // Under the queue's mutex.
    bool written = false;
    std::error_code error;
    WaitingBytes* next = nullptr;
};

// The threads waiting for the standard output lock with bytes to write, oldest first. Its mutex is
// taken last, for a moment. Never destroyed, as the registry.
struct WaitingQueue {
    std::mutex mutex;
    WaitingBytes* first = nullptr;
    WaitingBytes* last = nullptr;
};

WaitingQueue& waiting_queue()
{
    static WaitingQueue* const instance = new WaitingQueue;
    return *instance;
}

// The most waiting threads one holder writes for before it lets go of the lock.
constexpr int served_at_most = 32;

// Writes out the bytes of the threads waiting for the lock; the standard output lock is held.
void write_for_waiting_threads() noexcept
{
    WaitingQueue& queue = waiting_queue();
    for (int served = 0; served < served_at_most; ++served) {
        WaitingBytes* waiting = nullptr;
        {
            const std::lock_guard lock(queue.mutex);
            waiting = queue.first;
            if (waiting == nullptr) return;
            queue.first = waiting->next;
            if (queue.first == nullptr) queue.last = nullptr;
        }
        // A cancelled thread must not leave another's bytes half written and not marked so.
        int cancel_state = 0;
        (void)::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
        const std::error_code error = write_in_pieces(waiting->bytes, waiting->piece);
        (void)::pthread_setcancelstate(cancel_state, nullptr);
        const std::lock_guard lock(queue.mutex);
        waiting->error = error;
        waiting->written = true;
    }
}

// Writes `bytes` in pieces of at most `piece` in one stretch of the standard output lock. While
// another thread holds the lock, the bytes wait in the queue for that thread to write them. With
// `serves`, the calling thread writes the bytes of the threads waiting by then before it lets go.
std::error_code write_locked_in_pieces(std::string_view bytes, std::size_t piece, bool serves) noexcept
{
    std::unique_lock lock(standard_output().mutex(), std::try_to_lock);
    std::error_code error;
    if (lock.owns_lock()) {
        error = write_in_pieces(bytes, piece);
    } else {
        WaitingQueue& queue = waiting_queue();
        WaitingBytes waiting{bytes, piece};
        {
            const std::lock_guard queue_lock(queue.mutex);
            if (queue.last != nullptr)
                queue.last->next = &waiting;
            else
                queue.first = &waiting;
            queue.last = &waiting;
        }
        lock.lock();
        bool written = false;
        {
            const std::lock_guard queue_lock(queue.mutex);
            written = waiting.written;
            if (!written) {
                // Still queued: no holder came to it, so it leaves the queue and writes itself.
                WaitingBytes* before = nullptr;
                for (WaitingBytes* at = queue.first; at != &waiting; at = at->next) before = at;
                (before != nullptr ? before->next : queue.first) = waiting.next;
                if (queue.last == &waiting) queue.last = before;
            }
        }
        error = written ? waiting.error : write_in_pieces(bytes, piece);
    }
    if (serves) write_for_waiting_threads();
    return error;
}

// Keeps a failed write's error for the thread's next write or flush; returns it.
std::error_code remember(ThreadOutput& output, std::error_code error)
{
    if (error && !output.deferred) output.deferred = error;
    return error;
}

// The error a caller has not been told of yet, and forgets it.
std::error_code take_deferred(ThreadOutput& output) { return std::exchange(output.deferred, {}); }

// Writes out all of `output`'s bytes, with `serves` as `write_locked_in_pieces` takes it: in one
// write, or in pieces when the buffer has grown with gathered check output. Its mutex is held.
std::error_code write_everything(ThreadOutput& output, bool serves = false)
{
    const std::string_view pending(output.bytes, output.size);
    output.size.store(0, std::memory_order_relaxed);
    if (pending.empty()) return {};
    const std::size_t piece = output.room > capacity ? output_piece() : capacity;
    return remember(output, write_locked_in_pieces(pending, piece, serves));
}

// Writes out `output`'s bytes up to and including the last line end, keeping the partial line after
// it; everything when there is no line end. They go out in writes of at most `piece`, in one
// stretch of the standard output lock, with `serves` as `write_locked_in_pieces` takes it. A
// failure is kept in `error`. Its mutex is held.
void write_lines(ThreadOutput& output, std::size_t piece, std::error_code& error, bool serves = false)
{
    const std::size_t size = output.size;
    const void* line_end = size == 0 ? nullptr : ::memrchr(output.bytes, '\n', size);
    const std::size_t whole =
        line_end == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(line_end) - output.bytes) + 1;
    if (whole == 0) return;
    const std::string_view lines(output.bytes, whole);
    if (const std::error_code failed = remember(output, write_locked_in_pieces(lines, piece, serves))) error = failed;
    output.size.store(size - whole, std::memory_order_relaxed);
    std::memmove(output.bytes, output.bytes + whole, size - whole);
}

// Makes room for `needed` bytes in all by growing the buffer to `gathered_capacity` at once (its
// pages are taken as they are written); false when that is not enough or no memory is left. Its
// mutex is held.
bool grow(ThreadOutput& output, std::size_t needed)
{
    if (needed <= output.room) return true;
    if (needed > gathered_capacity) return false;
    const std::size_t room = gathered_capacity;
    char* const bytes = new (std::nothrow) char[room];
    if (bytes == nullptr) return false;
    std::memcpy(bytes, output.bytes, output.size);
    if (output.bytes != output.first_bytes) delete[] output.bytes;
    output.bytes = bytes;
    output.room = room;
    return true;
}

// Removes the thread's buffer when the thread ends, after writing its bytes out.
struct ThreadEnd {
    ThreadEnd() = default;
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;
    ~ThreadEnd()
    {
        ThreadOutput* const output = thread_output;
        thread_ended = true;
        if (output == nullptr) return;
        {
            const std::lock_guard lock(output->mutex);
            (void)write_everything(*output, true);
        }
        {
            Registry& all = registry();
            const std::lock_guard lock(all.mutex);
            if (output->previous != nullptr)
                output->previous->next = output->next;
            else
                all.first = output->next;
            if (output->next != nullptr)
                output->next->previous = output->previous;
            else
                all.last = output->previous;
        }
        thread_output = nullptr;
        delete output;
    }
};

// Its first use on a thread registers the destructor, so only threads that write pay for it.
thread_local ThreadEnd thread_end;

// The calling thread's buffer, made on first use; null once the thread is ending or when no memory
// is left for one.
ThreadOutput* own_output()
{
    if (thread_output != nullptr || thread_ended) return thread_output;
    register_exit_flush();
    auto* const output = new (std::nothrow) ThreadOutput;
    if (output == nullptr) return nullptr;
    (void)&thread_end;
    {
        Registry& all = registry();
        const std::lock_guard lock(all.mutex);
        output->previous = all.last;
        if (all.last != nullptr)
            all.last->next = output;
        else
            all.first = output;
        all.last = output;
    }
    thread_output = output;
    return output;
}

}  // namespace

void register_exit_flush() noexcept
{
    static const bool registered = [] {
        (void)writes_to_terminal();
        (void)std::atexit(&flush_at_process_end);
        return true;
    }();
    (void)registered;
}

std::error_code write_thread_output(std::string_view bytes, Piece piece)
{
    if (bytes.empty()) return {};
    ThreadOutput* const output = own_output();
    if (output == nullptr) return write_locked(bytes);
    const std::lock_guard lock(output->mutex);
    std::error_code error = take_deferred(*output);
    // Check output into a pipe or file goes out once a piece is gathered if standard output is free
    // at that moment. While another thread writes, this one does not wait for it: it goes on
    // gathering, its buffer growing, and tries again a piece later, so that threads writing at once
    // take turns a buffer at a time instead of a piece at a time. Only a full buffer waits.
    const bool gathers = piece == Piece::Output && !writes_to_terminal();
    std::size_t limit = piece == Piece::Report ? capacity : output_piece();
    std::unique_lock free_stream(standard_output().mutex(), std::defer_lock);
    if (gathers && output->size + bytes.size() > limit) {
        const bool attempt = output->size + bytes.size() > output->next_attempt;
        if (attempt && free_stream.try_lock()) {
            output->next_attempt = 0;
        } else {
            if (attempt) output->next_attempt = output->size + output_piece();
            if (grow(*output, output->size + bytes.size())) limit = output->room;
        }
    }
    if (output->size + bytes.size() > limit) {
        write_lines(*output, gathers ? output_piece() : capacity, error, gathers);
        if (output->size + bytes.size() > limit) {
            // The partial line and the new bytes together overflow the buffer: out with them up to
            // the last line end of the new bytes, in one stretch of the standard output lock.
            const void* found = ::memrchr(bytes.data(), '\n', bytes.size());
            const std::size_t whole =
                found == nullptr ? bytes.size()
                                 : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
            const std::lock_guard stream(standard_output().mutex());
            if (const std::error_code failed = write_everything(*output)) error = failed;
            if (const std::error_code failed = write_all(standard_output().descriptor(), bytes.substr(0, whole)))
                error = failed;
            bytes.remove_prefix(whole);
            if (bytes.size() > limit) {
                if (const std::error_code failed = write_all(standard_output().descriptor(), bytes)) error = failed;
                (void)take_deferred(*output);
                return error;
            }
        }
    }
    if (free_stream.owns_lock()) free_stream.unlock();
    const std::size_t size = output->size;
    std::memcpy(output->bytes + size, bytes.data(), bytes.size());
    output->size.store(size + bytes.size(), std::memory_order_relaxed);
    const bool line_end = std::memchr(bytes.data(), '\n', bytes.size()) != nullptr;
    if (line_end && (writes_to_terminal() || (piece == Piece::Report && output->size >= report_piece)))
        write_lines(*output, capacity, error);
    // An error returned here has been told.
    (void)take_deferred(*output);
    return error;
}

std::error_code flush_thread_output() noexcept
{
    ThreadOutput* const output = thread_output;
    // Only the owner sets `deferred`, so it reads it without the lock.
    if (output == nullptr || (output->size.load(std::memory_order_relaxed) == 0 && !output->deferred)) return {};
    const std::lock_guard lock(output->mutex);
    const std::error_code error = write_everything(*output);
    const std::error_code earlier = take_deferred(*output);
    return earlier ? earlier : error;
}

void flush_thread_output_before_wait() noexcept
{
    ThreadOutput* const output = thread_output;
    if (output == nullptr || output->size.load(std::memory_order_relaxed) == 0) return;
    const std::lock_guard lock(output->mutex);
    (void)write_everything(*output);
}

std::error_code HeldStandardOutput::write(std::string_view bytes) { return write_thread_output(bytes, Piece::Report); }

bool HeldStandardOutput::is_terminal() const noexcept { return standard_output().is_terminal(); }

void flush_all_thread_output(bool wait) noexcept
{
    Registry& all = registry();
    std::unique_lock registry_lock(all.mutex, std::defer_lock);
    if (wait)
        registry_lock.lock();
    else if (!registry_lock.try_lock())
        return;
    for (ThreadOutput* output = all.first; output != nullptr; output = output->next) {
        // A buffer's lock comes before the standard output lock, as on the writing threads.
        std::unique_lock lock(output->mutex, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            continue;
        std::unique_lock stream(standard_output().mutex(), std::defer_lock);
        if (wait)
            stream.lock();
        else if (!stream.try_lock())
            continue;
        (void)write_all(standard_output().descriptor(), std::string_view(output->bytes, output->size));
        output->size.store(0, std::memory_order_relaxed);
    }
}

namespace {

void write_at_death(ThreadOutput* output) noexcept
{
    if (output == nullptr || !output->mutex.try_lock()) return;
    (void)write_all(STDOUT_FILENO, std::string_view(output->bytes, output->size));
    output->size.store(0, std::memory_order_relaxed);
    output->mutex.unlock();
}

}  // namespace

void write_thread_output_at_death() noexcept
{
    // What other threads gathered is older than what this one is about to show: the runner's report
    // lines come first, in the order the threads first wrote.
    Registry& all = registry();
    if (all.mutex.try_lock()) {
        for (ThreadOutput* output = all.first; output != nullptr; output = output->next)
            if (output != thread_output) write_at_death(output);
        all.mutex.unlock();
    }
    write_at_death(thread_output);
}

void forget_pending_output_after_fork() noexcept
{
    Registry& all = registry();
    ::new (static_cast<void*>(&all.mutex)) std::mutex;
    WaitingQueue& queue = waiting_queue();
    ::new (static_cast<void*>(&queue.mutex)) std::mutex;
    queue.first = nullptr;
    queue.last = nullptr;
    ThreadOutput* const own = thread_output;
    all.first = own;
    if (own == nullptr) return;
    ::new (static_cast<void*>(&own->mutex)) std::mutex;
    own->size.store(0, std::memory_order_relaxed);
    own->next_attempt = 0;
    own->previous = nullptr;
    own->next = nullptr;
}

}  // namespace runner::io
