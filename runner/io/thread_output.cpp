#include "runner/io/thread_output.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "runner/io/standard_stream.hpp"

namespace runner::io {

namespace {

// Large enough that a stream of short lines into a pipe costs one write per pipe buffer.
constexpr std::size_t capacity = 64 * 1024;

// One thread's pending bytes. The mutex is the owner's while it changes them, and the end-of-process
// flush's while it writes them out from another thread.
struct ThreadOutput {
    std::mutex mutex;
    // Changed under the mutex; read without it by the owner to learn whether anything is held.
    std::atomic<std::size_t> size{0};
    ThreadOutput* previous = nullptr;
    ThreadOutput* next = nullptr;
    char bytes[capacity];
};

// Every thread's buffer, for the flush at the process's end. Never destroyed: it is used by exit
// handlers after static objects are gone.
struct Registry {
    std::mutex mutex;
    ThreadOutput* first = nullptr;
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

void flush_at_process_end() { flush_all_thread_output(true); }

std::error_code write_locked(std::string_view bytes)
{
    const std::lock_guard lock(standard_output().mutex());
    return write_all(standard_output().descriptor(), bytes);
}

// Writes out all of `output`'s bytes; its mutex is held.
std::error_code write_everything(ThreadOutput& output)
{
    const std::string_view pending(output.bytes, output.size);
    output.size.store(0, std::memory_order_relaxed);
    return pending.empty() ? std::error_code() : write_locked(pending);
}

// Writes out `output`'s bytes up to and including the last line end, keeping the partial line after
// it; everything when there is no line end. Its mutex is held.
std::error_code write_lines(ThreadOutput& output)
{
    const std::size_t size = output.size;
    const void* line_end = size == 0 ? nullptr : ::memrchr(output.bytes, '\n', size);
    if (line_end == nullptr) return write_everything(output);
    const std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(line_end) - output.bytes) + 1;
    const std::error_code error = write_locked(std::string_view(output.bytes, whole));
    output.size.store(size - whole, std::memory_order_relaxed);
    std::memmove(output.bytes, output.bytes + whole, size - whole);
    return error;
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
            (void)write_everything(*output);
        }
        {
            Registry& all = registry();
            const std::lock_guard lock(all.mutex);
            if (output->previous != nullptr)
                output->previous->next = output->next;
            else
                all.first = output->next;
            if (output->next != nullptr) output->next->previous = output->previous;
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
        output->next = all.first;
        if (all.first != nullptr) all.first->previous = output;
        all.first = output;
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

std::error_code write_thread_output(std::string_view bytes)
{
    if (bytes.empty()) return {};
    ThreadOutput* const output = own_output();
    if (output == nullptr) return write_locked(bytes);
    const std::lock_guard lock(output->mutex);
    std::error_code error;
    if (output->size + bytes.size() > capacity) {
        error = write_lines(*output);
        if (output->size + bytes.size() > capacity) {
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
            if (bytes.size() > capacity) {
                if (const std::error_code failed = write_all(standard_output().descriptor(), bytes)) error = failed;
                return error;
            }
        }
    }
    const std::size_t size = output->size;
    std::memcpy(output->bytes + size, bytes.data(), bytes.size());
    output->size.store(size + bytes.size(), std::memory_order_relaxed);
    if (writes_to_terminal() && std::memchr(bytes.data(), '\n', bytes.size()) != nullptr) {
        if (const std::error_code failed = write_lines(*output)) error = failed;
    }
    return error;
}

std::error_code flush_thread_output() noexcept
{
    ThreadOutput* const output = thread_output;
    if (output == nullptr || output->size.load(std::memory_order_relaxed) == 0) return {};
    const std::lock_guard lock(output->mutex);
    return write_everything(*output);
}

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

void write_thread_output_at_death() noexcept
{
    ThreadOutput* const output = thread_output;
    if (output == nullptr || !output->mutex.try_lock()) return;
    (void)write_all(STDOUT_FILENO, std::string_view(output->bytes, output->size));
    output->size.store(0, std::memory_order_relaxed);
    output->mutex.unlock();
}

}  // namespace runner::io
