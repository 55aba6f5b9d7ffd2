#include "runner/last_words/signal_stack.hpp"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace runner::last_words {

namespace {

// Plain data, so that the handler can read it without initialisation on first use.
// The addresses an overflow of the calling thread's stack faults at: [overflow_low, overflow_high).
thread_local std::uintptr_t overflow_low = 0;
thread_local std::uintptr_t overflow_high = 0;

// Room for the handler, its text buffer and a sanitizer runtime's signal machinery.
constexpr std::size_t handler_stack_size = 64 * 1024;
// An access this far below the stack's end still counts as running off it: a frame larger than the
// guard page jumps past the page itself.
constexpr std::uintptr_t overflow_reach = 1024 * 1024;

std::size_t page_size() noexcept
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Stacks of ended threads, kept for the next ones: unmapping memory in a process with many threads
// costs every core a flush of its address translations, which made starting checks several times
// slower. Never destroyed: threads may end while static objects are torn down.
struct StackPool {
    std::mutex mutex;
    std::vector<void*> free;
};

StackPool& stack_pool()
{
    static auto* pool = new StackPool;
    return *pool;
}

std::size_t stack_size() noexcept
{
    static const std::size_t size = [] {
        const std::size_t page = page_size();
        const long minimum = sysconf(_SC_MINSIGSTKSZ);
        const std::size_t wanted =
            std::max(handler_stack_size, minimum > 0 ? 4 * static_cast<std::size_t>(minimum) : 0);
        return (wanted + page - 1) / page * page;
    }();
    return size;
}

// A stack from the pool, or a new mapping with one guard page below it, so that a handler that runs
// out of room faults instead of writing over whatever lies there. Null when none can be had.
void* take_stack() noexcept
{
    {
        StackPool& pool = stack_pool();
        const std::lock_guard lock(pool.mutex);
        if (!pool.free.empty()) {
            void* stack = pool.free.back();
            pool.free.pop_back();
            return stack;
        }
    }
    const std::size_t page = page_size();
    void* memory =
        mmap(nullptr, stack_size() + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    (void)mprotect(memory, page, PROT_NONE);
    return static_cast<char*>(memory) + page;
}

void give_back_stack(void* stack) noexcept
{
    StackPool& pool = stack_pool();
    try {
        const std::lock_guard lock(pool.mutex);
        pool.free.push_back(stack);
    } catch (...) {
        // No room to keep it: it stays mapped, unused.
    }
}

void record_bounds(std::uintptr_t stack_low, std::size_t guard) noexcept
{
    const std::uintptr_t reach = std::max<std::uintptr_t>(guard, overflow_reach);
    overflow_low = stack_low > reach ? stack_low - reach : 0;
    // The last page of the stack itself counts too: some systems report the fault there.
    overflow_high = stack_low + page_size();
}

// The lowest address the process's initial thread's stack may grow to, when the calling thread is
// that thread, worked out without reading the process's memory map as the system does: the
// program's file name is the last thing at the top of that stack, and the stack may grow down from
// that top by its resource limit. Null on another thread, or when either is unknown.
std::uintptr_t initial_stack_low() noexcept
{
    const auto* const file_name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    rlimit limit{};
    if (file_name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0) return 0;
    const std::size_t page = page_size();
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(file_name) + std::strlen(file_name) + 1 + sizeof(void*);
    const std::uintptr_t top = (end + page - 1) / page * page;
    // An unlimited stack (RLIM_INFINITY, the largest limit there is) has no lowest address: it ends
    // here too.
    if (top <= limit.rlim_cur) return 0;
    const std::uintptr_t low = top - limit.rlim_cur;
    const int here = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(&here);
    return at >= low && at < top ? low : 0;
}

void record_stack_bounds() noexcept
{
    // The system would read the memory map for the initial thread's stack.
    if (const std::uintptr_t low = initial_stack_low(); low != 0) {
        record_bounds(low, page_size());
        return;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    if (pthread_attr_getguardsize(&attributes, &guard) != 0) guard = 0;
    pthread_attr_destroy(&attributes);
    if (!known || low == nullptr) return;
    record_bounds(reinterpret_cast<std::uintptr_t>(low), guard);
}

}  // namespace

SignalStack::SignalStack() noexcept
{
    record_stack_bounds();
    void* memory = take_stack();
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = stack_size();
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &previous_) != 0) {
        give_back_stack(memory);
        return;
    }
    memory_ = memory;
    installed_ = true;
}

SignalStack::~SignalStack()
{
    if (!installed_) return;
    stack_t restore = previous_;
    if ((restore.ss_flags & SS_DISABLE) != 0 || restore.ss_sp == nullptr) {
        restore = stack_t{};
        restore.ss_flags = SS_DISABLE;
    } else {
        restore.ss_flags = 0;
    }
    (void)sigaltstack(&restore, nullptr);
    give_back_stack(memory_);
    overflow_low = 0;
    overflow_high = 0;
}

std::size_t signal_stack_size() noexcept { return stack_size(); }

bool use_signal_stack(void* memory, const void* stack_low) noexcept
{
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = stack_size();
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) return false;
    record_bounds(reinterpret_cast<std::uintptr_t>(stack_low), page_size());
    return true;
}

bool has_signal_stack() noexcept { return overflow_high != 0; }

bool is_stack_overflow_address(const void* address) noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= overflow_low && at < overflow_high;
}

void reset_signal_stacks_after_fork() noexcept { ::new (static_cast<void*>(&stack_pool().mutex)) std::mutex; }

}  // namespace runner::last_words
