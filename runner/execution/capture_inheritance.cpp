#include "runner/execution/capture_inheritance.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "runner/execution/thread.hpp"
#include "runner/execution/thread_boundary.hpp"
#include "runner/io/standard_stream.hpp"

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The sanitizer runtimes define pthread_create as a weak alias of their interceptor. Calling the
// interceptor by this name keeps it in the path even where this file's definition replaced the
// alias (a runtime linked statically into the executable).
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

// A statically linked program has no next definition to look up. There the C library's
// pthread_create is a weak alias of this function, which this file's definition overrides; the
// runner's link options keep it in the link (see CMakeLists.txt). In a dynamically linked program
// the name is not exported and stays null.
extern "C" int __pthread_create_2_1(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) __attribute__((weak));

namespace runner::execution {

namespace {

std::atomic<bool> hook_installed{false};

CreateThread next_create_thread() noexcept
{
    static const CreateThread next = []() noexcept -> CreateThread {
        if (&__interceptor_pthread_create != nullptr) return &__interceptor_pthread_create;
        if (&__pthread_create_2_1 != nullptr) return &__pthread_create_2_1;
        return reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    }();
    return next;
}

// What a thread started by check code needs; it owns this from its first instruction on.
struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
    ThreadInheritance inherited;
};

void* start_with_inherited_capture(void* raw)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    void* (*const routine)(void*) = start->routine;
    void* const argument = start->argument;
    ThreadInheritance inherited = std::move(start->inherited);
    start.reset();
    return cross_thread_boundary(std::move(inherited), routine, argument, PanicNotice::HelperRecord);
}

}  // namespace

void install_thread_start_hook() noexcept
{
    // A statically linked program without the C library's thread creation in its link cannot start
    // a thread at all: every check would run on the runner's thread without a word.
    static const bool warned = [] {
        if (next_create_thread() == nullptr) {
            (void)io::standard_error().write(
                "warning: this program was linked without the C library's thread creation (a static link needs "
                "-Wl,--undefined=__pthread_create_2_1): no thread can be started, every test runs on the main "
                "thread\n");
        }
        return true;
    }();
    (void)warned;
    hook_installed.store(true, std::memory_order_release);
}

bool thread_start_hook_installed() noexcept { return hook_installed.load(std::memory_order_acquire); }

}  // namespace runner::execution

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using namespace runner::execution;
    const CreateThread next = next_create_thread();
    if (next == nullptr) return EAGAIN;
    // The runner's own threads cross the thread boundary on their own.
    if (!thread_start_hook_installed() || is_runner_thread_start(routine))
        return next(thread, attributes, routine, argument);
    auto* start = new (std::nothrow) ThreadStart{routine, argument, ThreadInheritance::of_this_thread()};
    if (start == nullptr) return EAGAIN;
    const int result = next(thread, attributes, &start_with_inherited_capture, start);
    if (result != 0) delete start;
    return result;
}
