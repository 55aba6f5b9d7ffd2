// A runner around a table of checks that misbehave in ways a catch point cannot catch: they call
// exit or quick_exit, abort, write through a null pointer, recurse without end, or sleep until a
// signal arrives. Each sits between two passing checks, so runs show what happens to the rest.
#include <pthread.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"
#include "runner/entry/runner_main.hpp"
#include "runner/failure/panic.hpp"
#include "tests/misbehaving/dying_run_checks.hpp"
#include "tests/misbehaving/fault_checks.hpp"
#include "tests/misbehaving/process_checks.hpp"
#include "tests/misbehaving/signal_checks.hpp"
#include "tests/support/described.hpp"

// The C library's own exit and quick_exit, past the runner's wrap of them: the way a call from a
// shared library, or from code linked without the runner's link options, reaches them.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __real_quick_exit(int status);

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

// Every check says goodbye in its captured output before it misbehaves, so runs can show that the
// output of a dying check is not lost.
void say(std::string_view text) { std::cout << text << std::flush; }

void passes_before() { say("before says hello\n"); }

void calls_abort()
{
    say("abort says goodbye\n");
    std::abort();
}

// Read through a volatile flag, so the compiler neither sees an endless recursion nor turns it
// into a loop; the addition after the call keeps it from being a tail call.
volatile bool keep_recursing = true;

[[gnu::noinline]] std::size_t recurse(std::size_t depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!keep_recursing) return depth;
    return recurse(depth + 1) + static_cast<std::size_t>(frame[0]);
}

void recurses_without_end()
{
    say("deep_recursion says goodbye\n");
    (void)recurse(0);
}

// The abort comes from a thread the check started: it has no name of its own.
void helper_thread_aborts()
{
    say("helper_thread_aborts says goodbye\n");
    std::thread helper([] { std::abort(); });
    helper.join();
}

void exits_with_three()
{
    say("exit_three says goodbye\n");
    std::exit(3);
}

void exits_with_zero()
{
    say("exit_zero says goodbye\n");
    std::exit(0);
}

void exits_past_the_wrap()
{
    say("exit_past_the_wrap says goodbye\n");
    __real_exit(0);
}

void quick_exits_past_the_wrap()
{
    say("quick_exit_past_the_wrap says goodbye\n");
    __real_quick_exit(0);
}

// A volatile pointer, so the compiler cannot see that it is null and put a trap in its place.
int* volatile nowhere = nullptr;

void writes_through_null()
{
    say("null_write says goodbye\n");
    *nowhere = 1;
}

void raise_where_it_cannot_unwind() noexcept { runner::failure::panic("cannot leave this function"); }

void panics_in_noexcept()
{
    say("panics_in_noexcept says goodbye\n");
    raise_where_it_cannot_unwind();
}

void passes_quietly() {}

void calls_quick_exit()
{
    say("quick_exit says goodbye\n");
    std::quick_exit(4);
}

// Says so on standard output and sleeps until a signal ends the process, or 30 seconds pass.
void sleeps_for_signals()
{
    say("sleeping\n");
    for (int second = 0; second < 30; ++second) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
}

void passes_after() { say("after says hello\n"); }

constexpr std::array table = {
    CheckEntry{described("misbehaving::a_aborts_once_ready"), &check_function<&misbehaving::aborts_once_ready>},
    CheckEntry{described("misbehaving::a_fails_first"), &check_function<&misbehaving::fails_first>},
    CheckEntry{described("misbehaving::a_fails_loudly"), &check_function<&misbehaving::fails_loudly>},
    CheckEntry{described("misbehaving::a_passes_before"), &check_function<&passes_before>},
    CheckEntry{described("misbehaving::abort"), &check_function<&calls_abort>},
    CheckEntry{described("misbehaving::benchmark_aborts"), &misbehaving::benchmark_aborts},
    CheckEntry{described("misbehaving::deep_recursion"), &check_function<&recurses_without_end>},
    CheckEntry{described("misbehaving::exit_past_the_wrap"), &check_function<&exits_past_the_wrap>},
    CheckEntry{described("misbehaving::exit_three"), &check_function<&exits_with_three>},
    CheckEntry{described("misbehaving::exit_zero"), &check_function<&exits_with_zero>},
    CheckEntry{described("misbehaving::helper_thread_aborts"), &check_function<&helper_thread_aborts>},
    CheckEntry{described("misbehaving::null_write"), &check_function<&writes_through_null>},
    CheckEntry{described("misbehaving::panics_in_noexcept"), &check_function<&panics_in_noexcept>},
    // Its log line alone is longer than 512 bytes.
    CheckEntry{
        described("misbehaving::passes_with_a_name_longer_than_a_file_size_limit_of_one_block_"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
        &check_function<&passes_quietly>},
    CheckEntry{described("misbehaving::quick_exit"), &check_function<&calls_quick_exit>},
    CheckEntry{described("misbehaving::quick_exit_past_the_wrap"), &check_function<&quick_exits_past_the_wrap>},
    CheckEntry{described("misbehaving::signals::children_get_default_signal_actions"),
               &check_function<&misbehaving::children_get_default_signal_actions>},
    CheckEntry{described("misbehaving::signals::prints_much_then_aborts"),
               &check_function<&misbehaving::prints_much_then_aborts>},
    CheckEntry{described("misbehaving::signals::two_threads_abort"), &check_function<&misbehaving::two_threads_abort>},
    CheckEntry{described("misbehaving::sleeps_for_signals"), &check_function<&sleeps_for_signals>},
    CheckEntry{described("misbehaving::waits_after_ready_file"), &check_function<&misbehaving::waits_after_ready_file>},
    CheckEntry{described("misbehaving::z_aborts_once_ready"), &check_function<&misbehaving::aborts_once_ready>},
    CheckEntry{described("misbehaving::z_passes_after"), &check_function<&passes_after>},
};
static_assert(runner::check::names_ascend(table));

}  // namespace

int main(int argc, char** argv)
{
    misbehaving::install_own_signal_handlers();
    // The runner sorts the joined tables by name.
    std::vector<CheckEntry> all = misbehaving::with_fault_checks(table);
    const auto more = misbehaving::process_checks();
    all.insert(all.end(), more.begin(), more.end());
    return runner::entry::run_entry(argc, argv, all);
}
