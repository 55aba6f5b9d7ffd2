#include "runner/execution/thread.hpp"

#include <sched.h>
#include <sys/mman.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "runner/execution/thread_boundary.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/last_words/signal_stack.hpp"
#include "runner/last_words/thread_name.hpp"

namespace runner::execution {

namespace {

// A thread's processor affinity, of whatever size the system's processor numbers need.
class Affinity {
public:
    // The calling thread's affinity, or nothing when it cannot be read.
    static std::optional<Affinity> of_this_thread()
    {
        for (std::size_t words = 16; words <= (std::size_t{1} << 16); words *= 2) {
            Affinity affinity(words);
            if (sched_getaffinity(0, affinity.bytes(), affinity.set()) == 0) return affinity;
            if (errno != EINVAL) return std::nullopt;
        }
        return std::nullopt;
    }

    // Only `processor`, in a mask of the same size as this one; nothing when this one lacks it.
    std::optional<Affinity> only(int processor) const
    {
        if (processor < 0 || !CPU_ISSET_S(static_cast<std::size_t>(processor), bytes(), set())) return std::nullopt;
        Affinity one(words_.size());
        CPU_SET_S(static_cast<std::size_t>(processor), one.bytes(), one.set());
        return one;
    }

    // Makes this the calling thread's affinity; false when the system refuses.
    bool apply() const { return sched_setaffinity(0, bytes(), set()) == 0; }

private:
    explicit Affinity(std::size_t words) : words_(words, 0) {}
    std::size_t bytes() const { return words_.size() * sizeof(unsigned long); }
    cpu_set_t* set() const { return reinterpret_cast<cpu_set_t*>(const_cast<unsigned long*>(words_.data())); }

    std::vector<unsigned long> words_;
};

}  // namespace

// One mapping for a thread: from the bottom, a guard page, the alternate signal stack, a guard page
// and the thread's own stack. The thread uses its alternate stack without taking it back at its
// end (the mapping outlives the thread), and nothing on the thread asks the system where its stack
// lies. Kept for the next thread once the thread is joined, as the system's own stacks are.
struct ThreadStacks {
    void* mapping;
    std::size_t mapping_size;
    void* signal_stack;
    void* stack;
    std::size_t stack_size;
};

// What a new thread needs. The thread and its handle share it: whichever of them is done with it
// last frees it, so a joined thread's record, the body and the name with it, is freed by the
// joining thread, which allocated it, and a thread frees nothing of its creator's. A thread whose
// handle was dropped unjoined frees its record itself when its main routine ends.
struct StartRecord {
    std::string name;
    ThreadInheritance inherited;
    std::function<void()> body;
    // The affinity to take on first, for a thread started confined to its creator's processor.
    std::optional<Affinity> widen_to;
    // The stacks the creator mapped for the thread, or null when the system made its stack.
    const ThreadStacks* stacks = nullptr;
    // Set by the first of the two to be done with the record.
    std::atomic<bool> one_done{false};
};

namespace {

// The thread's or the handle's end of a shared record: the second to be done frees it.
void done_with(StartRecord* start) noexcept
{
    if (start != nullptr && start->one_done.exchange(true, std::memory_order_acq_rel)) delete start;
}

// The runner maps its threads' stacks where nothing else keeps its own alternate stack in their
// place: a sanitizer runtime installs one on each thread and unmaps whatever alternate stack the
// thread has when it ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool maps_own_stacks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool maps_own_stacks = false;
#else
constexpr bool maps_own_stacks = true;
#endif
#else
constexpr bool maps_own_stacks = true;
#endif

std::size_t page_size() noexcept
{
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

// Stacks of joined threads. Never destroyed: threads may be joined while static objects are torn
// down.
struct StackPool {
    std::mutex mutex;
    std::vector<ThreadStacks*> free;
};

StackPool& stack_pool()
{
    static auto* const pool = new StackPool;
    return *pool;
}

// Stacks with a thread stack of `stack_size` bytes (a whole number of pages), from the pool or newly
// mapped; null when none can be had.
ThreadStacks* take_stacks(std::size_t stack_size) noexcept
{
    {
        StackPool& pool = stack_pool();
        const std::lock_guard lock(pool.mutex);
        for (auto it = pool.free.begin(); it != pool.free.end(); ++it) {
            if ((*it)->stack_size != stack_size) continue;
            ThreadStacks* const found = *it;
            *it = pool.free.back();
            pool.free.pop_back();
            return found;
        }
    }
    const std::size_t page = page_size();
    const std::size_t signal_size = last_words::signal_stack_size();
    const std::size_t total = page + signal_size + page + stack_size;
    void* const memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    char* const bottom = static_cast<char*>(memory);
    if (mprotect(bottom, page, PROT_NONE) != 0 || mprotect(bottom + page + signal_size, page, PROT_NONE) != 0) {
        (void)munmap(memory, total);
        return nullptr;
    }
    auto* const stacks =
        new (std::nothrow) ThreadStacks{memory, total, bottom + page, bottom + page + signal_size + page, stack_size};
    if (stacks == nullptr) (void)munmap(memory, total);
    return stacks;
}

void give_back_stacks(ThreadStacks* stacks) noexcept
{
    if (stacks == nullptr) return;
    StackPool& pool = stack_pool();
    try {
        const std::lock_guard lock(pool.mutex);
        pool.free.push_back(stacks);
    } catch (...) {
        (void)munmap(stacks->mapping, stacks->mapping_size);
        delete stacks;
    }
}

// The main routine of a runner thread inside the thread boundary: its body.
void* run_body(void* body)
{
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

// Not noexcept: the forced unwinding of a thread that ends early (pthread_exit, cancellation) must
// pass through to the thread's end.
void* thread_main(void* argument)
{
    // First of all, so that a stack overflow anywhere in the thread is reported.
    const ThreadStacks* const stacks = static_cast<StartRecord*>(argument)->stacks;
    std::optional<last_words::SignalStack> signal_stack;
    if (stacks == nullptr || !last_words::use_signal_stack(stacks->signal_stack, stacks->stack)) signal_stack.emplace();
    // The thread's end of the record, given up however the main routine ends.
    struct ThreadEnd {
        StartRecord* start;
        ~ThreadEnd() { done_with(start); }
    } const record{static_cast<StartRecord*>(argument)};
    StartRecord& start = *record.start;
    if (start.widen_to) (void)start.widen_to->apply();
    if (!start.name.empty()) last_words::set_current_thread_name_view(start.name);

    return cross_thread_boundary(std::move(start.inherited), &run_body, &start.body, PanicNotice::ExitValue);
}

// pthread_attr_setstacksize refuses sizes below the system's minimum; a smaller request gets it.
std::size_t usable_stack_size(std::size_t requested)
{
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    return std::max(requested,
                    minimum > 0 ? static_cast<std::size_t>(minimum) : static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

}  // namespace

bool is_runner_thread_start(void* (*routine)(void*)) noexcept { return routine == &thread_main; }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      joinable_(std::exchange(other.joinable_, false)),
      stacks_(std::exchange(other.stacks_, nullptr)),
      start_(std::exchange(other.start_, nullptr))
{
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        detach();
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
        stacks_ = std::exchange(other.stacks_, nullptr);
        start_ = std::exchange(other.start_, nullptr);
    }
    return *this;
}

Thread::~Thread() { detach(); }

// A detached thread's stacks stay mapped for good: no one learns when it ends.
void Thread::detach() noexcept
{
    if (joinable_) pthread_detach(handle_);
    joinable_ = false;
    stacks_ = nullptr;
    done_with(std::exchange(start_, nullptr));
}

void Thread::ended() noexcept
{
    give_back_stacks(std::exchange(stacks_, nullptr));
    done_with(std::exchange(start_, nullptr));
}

bool Thread::join()
{
    if (!joinable_) return false;
    joinable_ = false;
    void* exit_value = nullptr;
    if (pthread_join(handle_, &exit_value) != 0) {
        // Not joined: the thread stays in charge of its own end.
        stacks_ = nullptr;
        done_with(std::exchange(start_, nullptr));
        return false;
    }
    ended();
    return ended_by_panic(exit_value);
}

std::optional<bool> Thread::join_until(std::chrono::steady_clock::time_point deadline)
{
    if (!joinable_) return false;
    io::flush_thread_output_before_wait();
    // The system's timed join counts by the calendar clock; waits of at most a second each keep a
    // step of that clock from moving the end of the wait far from the deadline.
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::min<std::chrono::steady_clock::duration>(
            deadline > now ? deadline - now : std::chrono::steady_clock::duration::zero(), std::chrono::seconds(1));
        const auto until = std::chrono::system_clock::now().time_since_epoch() +
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until);
        const timespec at{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(until - seconds).count())};
        void* exit_value = nullptr;
        const int error = pthread_timedjoin_np(handle_, &exit_value, &at);
        if (error == ETIMEDOUT) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            continue;
        }
        joinable_ = false;
        if (error != 0) {
            stacks_ = nullptr;
            done_with(std::exchange(start_, nullptr));
            return false;
        }
        ended();
        return ended_by_panic(exit_value);
    }
}

std::variant<Thread, std::error_code> try_start_thread(std::string name, std::function<void()>& body,
                                                       std::size_t stack_size, const ThreadCreator& creator,
                                                       ThreadPlacement placement)
{
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        return std::error_code(error, std::system_category());
    struct AttributesGuard {
        pthread_attr_t& attributes;
        ~AttributesGuard() { pthread_attr_destroy(&attributes); }
    } guard{attributes};
    const std::size_t page = page_size();
    const std::size_t usable = usable_stack_size(stack_size);
    // A size no mapping can have is left for the system to refuse.
    const bool mappable = usable <= std::numeric_limits<std::size_t>::max() / 2;
    const std::size_t size = mappable ? (usable + page - 1) / page * page : usable;
    ThreadStacks* const stacks = maps_own_stacks && mappable ? take_stacks(size) : nullptr;
    const int attribute_error = stacks != nullptr ? pthread_attr_setstack(&attributes, stacks->stack, size)
                                                  : pthread_attr_setstacksize(&attributes, size);
    if (attribute_error != 0) {
        give_back_stacks(stacks);
        return std::error_code(attribute_error, std::system_category());
    }

    auto start = std::unique_ptr<StartRecord>(
        new StartRecord{std::move(name), ThreadInheritance::of_this_thread(), std::move(body), {}, stacks});
    // A new thread inherits its creator's affinity: the creator narrows its own to the processor it
    // runs on for the creation, and the thread widens its own back first thing.
    std::optional<Affinity> restore;  // the creator's own affinity, taken back after the creation
    if (placement == ThreadPlacement::CallersProcessor) {
        if (auto wide = Affinity::of_this_thread()) {
            if (auto one = wide->only(sched_getcpu()); one && one->apply()) {
                start->widen_to = wide;
                restore = std::move(wide);
            }
        }
    }
    pthread_t handle{};
    const int error = creator ? creator(&handle, &attributes, &thread_main, start.get())
                              : pthread_create(&handle, &attributes, &thread_main, start.get());
    if (restore) (void)restore->apply();
    if (error != 0) {
        body = std::move(start->body);
        give_back_stacks(stacks);
        return std::error_code(error, std::system_category());
    }
    // The thread and its handle share the record now.
    Thread thread(handle);
    thread.stacks_ = stacks;
    thread.start_ = start.release();
    return thread;
}

std::string os_error_text(std::error_code error)
{
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace runner::execution
