#include "tests/misbehaving/process_checks.hpp"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/failure/assertion.hpp"
#include "runner/failure/panic.hpp"
#include "tests/support/described.hpp"

extern char** environ;

namespace misbehaving {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;
using test_support::described;

void say(std::string_view text) { std::cout << text << std::flush; }

void sleep_for(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

// Waits until `count` checks arrived here, or two seconds passed (a serial run has one at a time).
void meet(std::atomic<int>& arrived, int count)
{
    arrived.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (arrived.load() < count && std::chrono::steady_clock::now() < until) {
    }
}

// Two checks call exit(0) at the same moment: the run must never read as passed.
std::atomic<int> exit_race{0};
void exit_race_first()
{
    say("exit_race_first says goodbye\n");
    meet(exit_race, 2);
    std::exit(0);
}
void exit_race_second()
{
    say("exit_race_second says goodbye\n");
    meet(exit_race, 2);
    std::exit(0);
}

// One check prints without pause through every routed stream while another calls exit(1), or
// forks, until the other is done.
std::atomic<bool> printing{false};
std::atomic<bool> printing_done{false};
void prints_without_pause()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !printing_done.load()) {
        std::printf("printf line from the printing check\n");
        std::cout << "cout line from the printing check\n";
        std::fputs("fputs line from the printing check\n", stderr);
        printing.store(true);
    }
}
void exits_while_another_prints()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!printing.load() && std::chrono::steady_clock::now() < until) {
    }
    std::exit(1);
}

// An object that a running check uses while another check exits: the exit must not destroy it.
struct Watched {
    std::atomic<bool> alive{true};
    ~Watched()
    {
        alive.store(false);
        // The check that uses it runs on: say so where the test sees it.
        constexpr std::string_view text = "a static object was destroyed under a running check\n";
        (void)::write(STDERR_FILENO, text.data(), text.size());
    }
};
Watched& watched()
{
    static Watched object;
    return object;
}
std::atomic<bool> using_static{false};
void uses_a_static()
{
    (void)watched();
    using_static.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (!watched().alive.load()) runner::failure::panic("the static object is gone");
    }
}
void exits_while_another_uses_a_static()
{
    say("exits_under_a_static says goodbye\n");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!using_static.load() && std::chrono::steady_clock::now() < until) {
    }
    std::exit(0);
}

// A thread the check leaves behind calls exit once the check has ended, while the next check runs.
void leaves_a_thread_that_exits()
{
    say("leaves_a_thread says goodbye\n");
    std::thread([] {
        sleep_for(std::chrono::milliseconds(300));
        std::cout << "the left thread says goodbye" << std::endl;
        std::exit(0);
    }).detach();
}
void runs_a_while()
{
    say("runs_a_while says hello\n");
    sleep_for(std::chrono::seconds(3));
}

// The status of a child, as the test's failure text shows it.
std::string status_text(int status)
{
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended oddly";
}

// Forks a child that runs `child` and checks the status it ends with.
template <class Child>
void fork_and_expect(Child child, const std::string& expected)
{
    say("the parent says hello\n");
    const pid_t pid = fork();
    if (pid == 0) child();
    if (pid < 0) runner::failure::panic("fork failed");
    int status = 0;
    runner::failure::assert_eq(waitpid(pid, &status, 0), pid);
    runner::failure::assert_eq(status_text(status), expected);
    say("the parent saw its child " + expected + "\n");
}

void child_exits_with_zero()
{
    fork_and_expect(
        [] {
            std::cout << "the child says goodbye" << std::endl;
            std::printf("the child's printf\n");
            std::exit(0);
        },
        "exited with 0");
}

void child_exits_with_three()
{
    fork_and_expect([] { std::exit(3); }, "exited with 3");
}

void child_aborts()
{
    fork_and_expect(
        [] {
            std::cout << "the child aborts" << std::endl;
            std::abort();
        },
        "killed by signal 6");
}

// A volatile pointer, so the compiler cannot see that it is null.
int* volatile nowhere = nullptr;

void child_writes_through_null()
{
    fork_and_expect([] { *nowhere = 1; }, "killed by signal 11");
}

// The child fails an assertion and returns from the check's body: it ends with 101 on its own.
void child_fails_an_assertion()
{
    fork_and_expect([] { runner::failure::assert_eq(1, 2); }, "exited with 101");
}

// The child leaves the check's body by returning: it ends with 0 on its own.
void child_returns()
{
    say("the parent says hello\n");
    const pid_t pid = fork();
    if (pid == 0) return;
    if (pid < 0) runner::failure::panic("fork failed");
    int status = 0;
    runner::failure::assert_eq(waitpid(pid, &status, 0), pid);
    runner::failure::assert_eq(status_text(status), std::string("exited with 0"));
}

void system_exits_with_three()
{
    say("system says hello\n");
    const int status = std::system("exit 3");
    runner::failure::assert_eq(status_text(status), std::string("exited with 3"));
}

void spawned_shell_exits_with_three()
{
    pid_t pid = 0;
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char script[] = "exit 3";
    char* arguments[] = {shell, dash_c, script, nullptr};
    runner::failure::assert_eq(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    runner::failure::assert_eq(waitpid(pid, &status, 0), pid);
    runner::failure::assert_eq(status_text(status), std::string("exited with 3"));
}

// A child made by vfork shares the parent's memory until it ends: its exit must run none of the
// parent's exit handlers and destroy none of its static objects there.
// Set, in the parent's memory, when the static object below is destroyed while the child runs.
std::atomic<bool> vfork_child_running{false};
std::atomic<bool> destroyed_under_the_parent{false};
struct WatchedAcrossVfork {
    ~WatchedAcrossVfork()
    {
        if (vfork_child_running.load()) destroyed_under_the_parent.store(true);
    }
};
void vfork_child_exits_with_five()
{
    say("the parent says hello\n");
    static WatchedAcrossVfork watched_across_vfork;
    vfork_child_running.store(true);
    const pid_t pid = vfork();
    if (pid == 0) std::exit(5);
    if (pid < 0) runner::failure::panic("vfork failed");
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    vfork_child_running.store(false);
    runner::failure::assert_eq(waited, pid);
    runner::failure::assert_eq(status_text(status), std::string("exited with 5"));
    if (destroyed_under_the_parent.load()) runner::failure::panic("the vfork child destroyed a static object");
}

// Forks again and again while another check prints without pause: a fork can find the standard
// output's lock (or a thread's pending output) held by the printing thread, and the child, which
// prints too, must not wait for it for ever. Each child has two seconds.
void forks_while_another_prints()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!printing.load() && std::chrono::steady_clock::now() < until) {
    }
    for (int round = 0; round < 100; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::cout << "a line from a child\n" << std::flush;
            std::printf("a printf line from a child\n");
            std::exit(0);
        }
        if (pid < 0) runner::failure::panic("fork failed");
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        pid_t waited = 0;
        while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            sleep_for(std::chrono::milliseconds(1));
        if (waited == 0) {
            (void)kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
            runner::failure::panic("a child waited for a lock it inherited held");
        }
        runner::failure::assert_eq(status_text(status), std::string("exited with 0"));
    }
    printing_done.store(true);
}

// A thread the check started forks; the child exits with 7 from that thread.
void helper_thread_forks()
{
    std::thread([] { fork_and_expect([] { std::exit(7); }, "exited with 7"); }).join();
}

// Read through a volatile flag, so the compiler sees no endless recursion; the addition after the
// call keeps it from being a tail call.
volatile bool keep_recursing = true;

[[gnu::noinline]] std::size_t recurse(std::size_t depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!keep_recursing) return depth;
    return recurse(depth + 1) + static_cast<std::size_t>(frame[0]);
}

// The overflow happens on a thread the check started: the runner's threads are not the only ones
// with a stack for the crash handler.
void helper_thread_overflows()
{
    say("helper_thread_overflows says goodbye\n");
    std::thread([] { (void)recurse(0); }).join();
}

// A pool of one thread that the first check starts and the second one uses: the thread prints for
// the second check after the first one's output is complete.
std::mutex pool_mutex;
std::condition_variable pool_changed;
bool pool_task = false;
bool pool_done = false;

void starts_a_pool()
{
    say("starts_a_pool says hello\n");
    std::thread([] {
        std::unique_lock lock(pool_mutex);
        pool_changed.wait(lock, [] { return pool_task; });
        std::cout << "the pool prints for the later check" << std::endl;
        pool_done = true;
        pool_changed.notify_all();
    }).detach();
}

void uses_the_pool()
{
    std::unique_lock lock(pool_mutex);
    pool_task = true;
    pool_changed.notify_all();
    if (!pool_changed.wait_for(lock, std::chrono::seconds(10), [] { return pool_done; }))
        runner::failure::panic("the pool did not answer");
}

// The check's thread ends in the middle of its body.
void thread_exits_early()
{
    say("thread_exits_early says goodbye\n");
    pthread_exit(nullptr);
}

void thread_cancels_itself()
{
    say("thread_cancels_itself says goodbye\n");
    (void)pthread_cancel(pthread_self());
    pthread_testcancel();
}

// A benchmark runs on the runner's own thread.
runner::check::CheckResult benchmark_exits_its_thread(runner::execution::BenchmarkDriver&)
{
    say("benchmark_exits_its_thread says goodbye\n");
    pthread_exit(nullptr);
}

// Takes every byte of the heap it can get and keeps it, then fails by the last std::bad_alloc: what
// the worker needs after the body (the outcome, the output, the result's place in the queue) may
// not be there any more.
std::vector<void*> kept;
void uses_up_the_heap()
{
    say("uses_up_the_heap says goodbye\n");
    kept.reserve(1 << 20);
    for (std::size_t size = std::size_t{1} << 26; size >= 16; size /= 2) {
        while (kept.size() < kept.capacity()) {
            void* block = std::malloc(size);
            if (block == nullptr) break;
            kept.push_back(block);
        }
    }
    throw std::bad_alloc();
}

constexpr std::array table = {
    CheckEntry{described("misbehaving::benchmark_exits_its_thread"), &benchmark_exits_its_thread},
    CheckEntry{described("misbehaving::exit_race_first"), &check_function<&exit_race_first>},
    CheckEntry{described("misbehaving::exit_race_second"), &check_function<&exit_race_second>},
    CheckEntry{described("misbehaving::exits_under_a_static"), &check_function<&exits_while_another_uses_a_static>},
    CheckEntry{described("misbehaving::exits_while_another_prints"), &check_function<&exits_while_another_prints>},
    CheckEntry{described("misbehaving::fork_child_aborts"), &check_function<&child_aborts>},
    CheckEntry{described("misbehaving::fork_child_exits_with_three"), &check_function<&child_exits_with_three>},
    CheckEntry{described("misbehaving::fork_child_exits_with_zero"), &check_function<&child_exits_with_zero>},
    CheckEntry{described("misbehaving::fork_child_fails_an_assertion"), &check_function<&child_fails_an_assertion>},
    CheckEntry{described("misbehaving::fork_child_returns"), &check_function<&child_returns>},
    CheckEntry{described("misbehaving::fork_child_writes_through_null"), &check_function<&child_writes_through_null>},
    CheckEntry{described("misbehaving::fork_from_a_helper_thread"), &check_function<&helper_thread_forks>},
    CheckEntry{described("misbehaving::forks_while_another_prints"), &check_function<&forks_while_another_prints>},
    CheckEntry{described("misbehaving::helper_thread_overflows"), &check_function<&helper_thread_overflows>},
    CheckEntry{described("misbehaving::leaves_a_thread_that_exits"), &check_function<&leaves_a_thread_that_exits>},
    CheckEntry{described("misbehaving::pool_a_starts"), &check_function<&starts_a_pool>},
    CheckEntry{described("misbehaving::pool_b_uses"), &check_function<&uses_the_pool>},
    CheckEntry{described("misbehaving::posix_spawn_exits_with_three"),
               &check_function<&spawned_shell_exits_with_three>},
    CheckEntry{described("misbehaving::prints_without_pause"), &check_function<&prints_without_pause>},
    CheckEntry{described("misbehaving::runs_a_while"), &check_function<&runs_a_while>},
    CheckEntry{described("misbehaving::system_exits_with_three"), &check_function<&system_exits_with_three>},
    CheckEntry{described("misbehaving::thread_cancels_itself"), &check_function<&thread_cancels_itself>},
    CheckEntry{described("misbehaving::thread_exits_early"), &check_function<&thread_exits_early>},
    CheckEntry{described("misbehaving::uses_a_static"), &check_function<&uses_a_static>},
    CheckEntry{described("misbehaving::uses_up_the_heap"), &check_function<&uses_up_the_heap>},
    CheckEntry{described("misbehaving::vfork_child_exits_with_five"), &check_function<&vfork_child_exits_with_five>},
};
static_assert(runner::check::names_ascend(table));

}  // namespace

std::span<const CheckEntry> process_checks() { return table; }

}  // namespace misbehaving
