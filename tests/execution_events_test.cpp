// The executor's events: their order in serial and parallel runs, fail-fast, long-running warnings,
// sink errors, and what happens when a worker thread cannot be made.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/execution/execute_checks.hpp"
#include "runner/execution/start_check.hpp"
#include "runner/execution/thread.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/stack_trace.hpp"
#include "tests/fixture/execution_helpers.hpp"
#include "tests/fixture/recording_sink.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using fixture::entry;
using fixture::list_of;
using fixture::RecordingSink;
using runner::check::CheckList;
using runner::check::CheckResult;
using runner::check::PanicExpectation;
using runner::execution::ExecutorSettings;
using runner::options::RunOptions;
using Lines = std::vector<std::string>;

// The sink of the running test, for checks that wait for an event.
RecordingSink* active_sink = nullptr;
// Points at the gate of the AbandoningRun being built and is null otherwise, so waits_for_release
// may only be used in a run started there.
fixture::Gate* release_gate = nullptr;

// A string literal as a template argument, so that waits_for<"finished c ok"> is a plain function
// whose address can go into a check entry. N counts the closing zero: for "finished c ok" it is
// 14.
template <std::size_t N>
struct Text {
    // Public because a class type can only be a template argument when its members are public.
    char chars[N];
    // Not explicit, so that a literal converts to Text by itself and N is deduced from its length.
    constexpr Text(const char (&text)[N]) { std::copy_n(text, N, chars); }
    // Leaves out the closing zero; with it the text would never equal a recorded event line.
    std::string str() const { return std::string(chars, N - 1); }
};

// An empty result means the check passed; a text in it, as in returns_failure, means it failed.
CheckResult passes() { return std::nullopt; }
// Needs no return statement because panic does not come back to its caller.
CheckResult panics() { runner::failure::panic("boom"); }
CheckResult returns_failure() { return "the check returned a failure text"; }
// Stands for any exception that is not a panic; the serial cases check that its text can meet an
// expected panic message.
CheckResult throws() { throw std::runtime_error("the disk is full"); }
// A benchmark body: it takes the driver and hands it an empty closure. Outside benchmark mode the
// same function is run as an ordinary check.
CheckResult measures(runner::execution::BenchmarkDriver& driver)
{
    driver.iterate([] {});
    return std::nullopt;
}

// Passes once the sink has been given `Line`.
template <Text Line>
CheckResult waits_for()
{
    // The wait gives up at some point, so an event that does not come shows as a failed check and
    // a wrong event list instead of a test that hangs.
    if (!active_sink->wait_for(Line.str())) runner::failure::panic("gave up waiting for an event");
    return std::nullopt;
}

// Passes once the test opens the release gate.
CheckResult waits_for_release()
{
    // As in waits_for, giving up turns a gate that stays shut into a failure instead of a hang.
    if (!release_gate->wait()) runner::failure::panic("gave up waiting for the release");
    return std::nullopt;
}

// One run and the exact events it must deliver, from the filtered-out count to the last result.
struct EventCase {
    const char* name;
    RunOptions options;
    CheckList checks;
    Lines expected;
};

// Runs each case with a fresh sink and compares the whole event list, so an extra event fails a
// case just as a missing one does. The order has to be certain for each case given here; checks
// that run at once must be held in order by waits_for.
void run_cases(const std::vector<EventCase>& cases)
{
    // Has no variables set, so what the run reads from it does not depend on the shell the tests
    // are started from. It is handed over by address and has to outlive the runs.
    const runner::options::MapEnvironment environment;
    for (const EventCase& event_case : cases) {
        SCOPED_TRACE(event_case.name);
        RecordingSink sink;
        // Set before the run, since checks on other threads read the plain pointer without a lock,
        // and cleared after it so that it does not dangle once the sink is gone.
        active_sink = &sink;
        const auto result = runner::execution::execute_checks(event_case.options, event_case.checks, sink,
                                                              ExecutorSettings{.environment = &environment});
        active_sink = nullptr;
        // The result is a variant, and std::get on the wrong alternative would throw. A failed
        // ASSERT leaves run_cases, so the cases after it are skipped.
        ASSERT_TRUE(std::holds_alternative<std::error_code>(result));
        EXPECT_FALSE(std::get<std::error_code>(result));
        EXPECT_EQ(sink.lines(), event_case.expected);
    }
}

// With one worker a check's finished event comes before the next started event, so complete lists
// can be compared. The cases differ in their options and in the kinds of checks they hold.
TEST(SerialRun, EventsAlternatePerCheckInStartOrder)
{
    // The other option sets below are copies of this one, so they all keep the single worker that
    // makes the order certain.
    const RunOptions serial{.worker_count = 1};
    RunOptions fail_fast = serial;
    fail_fast.fail_fast = true;
    RunOptions benchmark_only = serial;
    // Checks switched off are still reported, as ignored, and still count as selected.
    benchmark_only.run_checks = false;
    benchmark_only.run_benchmarks = true;
    RunOptions with_benchmarks = serial;
    with_benchmarks.run_benchmarks = true;
    RunOptions filtered = serial;
    // Matches only the check named c of a, b and c, which gives "filtered out 2" and "selected 1".
    filtered.filters = {"c"};
    RunOptions fail_fast_with_benchmarks = with_benchmarks;
    fail_fast_with_benchmarks.fail_fast = true;
    // With limits of zero even an empty check takes too long, so the outcome does not hang on the
    // machine's speed.
    const runner::options::DurationThresholds none_allowed{std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
    RunOptions fail_fast_over_time = fail_fast;
    // The leading true is fail_on_excess; without it the time would be measured but a would still
    // end ok, and fail-fast would go on to b.
    fail_fast_over_time.time_limits = runner::options::TimeLimits{true, none_allowed, none_allowed, none_allowed};

    // The selected count is taken before fail-fast cuts a run short. With benchmarks and
    // fail-fast, a is a benchmark and moves behind b and c; b fails first, so neither c nor a
    // starts, yet the list says "selected 3". A check that was expected to panic and passes, like
    // e in the first case, fails with a message.
    run_cases({
        {"every kind of ending, in table order",
         serial,
         list_of({entry("a", &passes), entry("b", &panics), entry("c", &passes, true), entry("d", &returns_failure),
                  entry("e", &passes, false, PanicExpectation::yes())}),
         {"filtered out 0", "selected 5", "started a", "finished a ok", "started b", "finished b failed", "started c",
          "finished c ignored", "started d", "finished d failed", "started e", "finished e failed with message"}},
        {"an exception other than a panic ends the check as a panic whose text is its message",
         serial,
         list_of(
             {entry("a", &throws), entry("b", &throws, false, PanicExpectation::yes_with_text("the disk is full"))}),
         {"filtered out 0", "selected 2", "started a", "finished a failed", "started b", "finished b ok"}},
        {"fail-fast stops after the first failing check",
         fail_fast,
         list_of(
             {entry("a", &passes), entry("b", &panics), entry("c", &passes), entry("d", &passes), entry("e", &passes)}),
         {"filtered out 0", "selected 5", "started a", "finished a ok", "started b", "finished b failed"}},
        {"fail-fast is not stopped by ignored checks or met expectations",
         fail_fast,
         list_of({entry("a", &passes, true), entry("b", &panics, false, PanicExpectation::yes()), entry("c", &passes)}),
         {"filtered out 0", "selected 3", "started a", "finished a ignored", "started b", "finished b ok", "started c",
          "finished c ok"}},
        {"fail-fast stops before the benchmarks, which run after the checks",
         fail_fast_with_benchmarks,
         list_of({entry("a", &measures), entry("b", &panics), entry("c", &passes)}),
         {"filtered out 0", "selected 3", "started b", "finished b failed"}},
        {"fail-fast stops after a check over its time limit",
         fail_fast_over_time,
         list_of({entry("a", &passes), entry("b", &passes)}),
         {"filtered out 0", "selected 2", "started a", "finished a time limit exceeded"}},
        {"benchmarks run once as checks outside benchmark mode",
         serial,
         list_of({entry("a", &measures), entry("b", &passes)}),
         {"filtered out 0", "selected 2", "started a", "finished a ok", "started b", "finished b ok"}},
        {"benchmarks run last in benchmark mode",
         with_benchmarks,
         list_of({entry("a", &measures), entry("b", &passes)}),
         {"filtered out 0", "selected 2", "started b", "finished b ok", "started a", "finished a measured"}},
        {"benchmark-only mode reports the checks as ignored",
         benchmark_only,
         list_of({entry("a", &measures), entry("b", &passes)}),
         {"filtered out 0", "selected 2", "started b", "finished b ignored", "started a", "finished a measured"}},
        {"filtered-out and selected counts",
         filtered,
         list_of({entry("a", &passes), entry("b", &passes), entry("c", &passes)}),
         {"filtered out 2", "selected 1", "started c", "finished c ok"}},
        {"an empty selection starts nothing", serial, list_of({}), {"filtered out 0", "selected 0"}},
    });
}

// The checks wait for events given to the sink, not for one another's end, so each finished line
// has to be delivered before the next check can end. That makes the order of a parallel run
// certain without sleeping.
TEST(ParallelRun, ResultsComeInCompletionOrder)
{
    // Three workers for four checks: a, b and c take them all, so d can start only when c's result
    // has been collected. With a fourth worker "started d" would come before "finished c ok" and
    // the expected list would be wrong.
    const RunOptions three{.worker_count = 3};
    run_cases({
        // c ends first and lets a end, which lets b end, which lets d end; d starts when c is collected.
        {"completion order",
         three,
         list_of({entry("a", &waits_for<"finished c ok">), entry("b", &waits_for<"finished a ok">), entry("c", &passes),
                  entry("d", &waits_for<"finished b ok">)}),
         {"filtered out 0", "selected 4", "started a", "started b", "started c", "finished c ok", "started d",
          "finished a ok", "finished b ok", "finished d ok"}},
        {"an ignored check finishes before it could block anyone",
         three,
         list_of({entry("a", &passes, true), entry("b", &waits_for<"finished a ignored">)}),
         {"filtered out 0", "selected 2", "started a", "started b", "finished a ignored", "finished b ok"}},
    });
}

// Runs `checks` with two workers and a counting thread creator; the checks that wait for the release
// gate are let go after the run, and the test waits until every worker has ended, so that the
// abandoned ones are seen to finish after the executor has returned.
struct AbandoningRun {
    // Sink and gate are members because checks left running still reach them through the global
    // pointers after execute_checks has returned.
    RecordingSink sink;
    fixture::Gate gate;
    // Counts the threads it makes and knows when they have ended, which the executor's result does
    // not tell about abandoned ones.
    fixture::TestThreadCreator creator;
    runner::execution::ExecutionResult result;

    // The whole run happens in the constructor; a test then only reads the members. When fail_at
    // is given, the sink returns its error at the event with that line.
    AbandoningRun(RunOptions options, CheckList checks, std::optional<std::string> fail_at = std::nullopt)
    {
        const runner::options::MapEnvironment environment;
        // Has to be in place before the run starts, as the sink may be meant to fail at an early
        // event.
        sink.fail_at = std::move(fail_at);
        active_sink = &sink;
        // The checks read both globals from their own threads, so they are set before any thread
        // is made.
        release_gate = &gate;
        result = runner::execution::execute_checks(
            options, std::move(checks), sink,
            ExecutorSettings{.environment = &environment, .create_thread = creator.creator()});
        // Opened only after the run has returned. Had the executor waited for the held check, that
        // check would have given up and panicked, and its result would show in the events.
        gate.open();
        // Comes before the globals are cleared and the members can be destroyed: an abandoned
        // check may still be using them until its thread has ended.
        EXPECT_TRUE(creator.wait_until_all_ended());
        active_sink = nullptr;
        release_gate = nullptr;
    }
};

// a is held by the gate, so b's failure is the first result. The run returns with a still running
// and c not started, and a's later end must add no event.
TEST(ParallelRun, FailFastAbandonsRunningChecks)
{
    AbandoningRun run(RunOptions{.worker_count = 2, .fail_fast = true},
                      list_of({entry("a", &waits_for_release), entry("b", &panics), entry("c", &passes)}));
    EXPECT_FALSE(std::get<std::error_code>(run.result));
    EXPECT_EQ(run.sink.lines(), (Lines{"filtered out 0", "selected 3", "started a", "started b", "finished b failed"}));
    // One thread each for a and b; a third would mean that c was started after the failure.
    EXPECT_EQ(run.creator.state().created, 2);
}

// An error from the sink ends the run at once and comes back as the run's own result, also when it
// comes from the very first event.
TEST(SinkError, StopsTheRunAndIsReturned)
{
    for (const std::size_t workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        // With one worker a must pass at once: b starts only after a has ended, and the gate opens
        // only after the run. With two workers a is held instead, so that "finished a ok" cannot
        // slip in before "started b".
        AbandoningRun run(RunOptions{.worker_count = workers},
                          list_of({entry("a", workers == 1 ? &passes : &waits_for_release), entry("b", &passes),
                                   entry("c", &passes)}),
                          "started b");
        // The caller gets the very error the sink returned, not one the executor made up.
        EXPECT_EQ(std::get<std::error_code>(run.result), run.sink.error);
        // The sink records a line before it fails on it, so "started b" is the last entry. Nothing
        // follows it: no result for b and no start of c.
        const Lines serial{"filtered out 0", "selected 3", "started a", "finished a ok", "started b"};
        const Lines parallel{"filtered out 0", "selected 3", "started a", "started b"};
        EXPECT_EQ(run.sink.lines(), workers == 1 ? serial : parallel);
    }
    // The first events fail as well.
    for (const char* line : {"filtered out 0", "selected 1"}) {
        RecordingSink sink;
        // These two events come before any check starts, so no gate or thread counting is needed
        // here.
        sink.fail_at = line;
        const runner::options::MapEnvironment environment;
        const auto result = runner::execution::execute_checks(RunOptions{}, list_of({entry("a", &passes)}), sink,
                                                              ExecutorSettings{.environment = &environment});
        EXPECT_EQ(std::get<std::error_code>(result), sink.error) << line;
        // The line that failed is also the last one recorded, which shows that the run sent
        // nothing after the error.
        EXPECT_EQ(sink.lines().back(), line);
    }
}

TEST(RunningLong, OneWarningForACheckStillRunningAfterTheDeadline)
{
    // quick is collected long before the deadline and is dropped silently when it passes; slow is
    // warned about once and finishes after its warning.
    RecordingSink sink;
    // slow waits for its own warning through this pointer, so it cannot end before it has been
    // warned about.
    active_sink = &sink;
    const runner::options::MapEnvironment environment;
    // One second gives quick ample time to be collected before the deadline. A much shorter one
    // could let quick be warned about on a busy machine and change the list.
    const auto result = runner::execution::execute_checks(
        RunOptions{.worker_count = 2},
        list_of({entry("quick", &passes), entry("slow", &waits_for<"running long slow">)}), sink,
        ExecutorSettings{.warning_after = std::chrono::seconds(1), .environment = &environment});
    active_sink = nullptr;
    EXPECT_FALSE(std::get<std::error_code>(result));
    EXPECT_EQ(sink.lines(), (Lines{"filtered out 0", "selected 2", "started quick", "started slow", "finished quick ok",
                                   "running long slow", "finished slow ok"}));
}

TEST(RunningLong, LateResultIsWarnedAboutBeforeItFinishes)
{
    // The deadline passes as each check starts, and b's thread is made only after a's has ended, so
    // a's result is waiting when the runner first looks: both get their warning first.
    RecordingSink sink;
    fixture::TestThreadCreator creator;
    // Holds back the making of the second thread until one thread has ended, so a's result is
    // already queued when b starts.
    creator.state().wait_for_ended_before_second = 1;
    const runner::options::MapEnvironment environment;
    // With warning_after at zero each check is overdue as soon as it starts. Two workers let both
    // start before the runner looks for results.
    const auto result = runner::execution::execute_checks(RunOptions{.worker_count = 2},
                                                          list_of({entry("a", &passes), entry("b", &passes)}), sink,
                                                          ExecutorSettings{.warning_after = std::chrono::nanoseconds(0),
                                                                           .environment = &environment,
                                                                           .create_thread = creator.creator()});
    EXPECT_FALSE(std::get<std::error_code>(result));
    EXPECT_EQ(sink.lines(), (Lines{"filtered out 0", "selected 2", "started a", "started b", "running long a",
                                   "running long b", "finished a ok", "finished b ok"}));
}

// The deadline of zero would bring a warning for each check if a serial run looked for overdue
// ones; the list has only starts and results.
TEST(RunningLong, NeverInSerialMode)
{
    RecordingSink sink;
    const runner::options::MapEnvironment environment;
    const auto result = runner::execution::execute_checks(
        RunOptions{.worker_count = 1}, list_of({entry("a", &passes), entry("b", &passes)}), sink,
        ExecutorSettings{.warning_after = std::chrono::nanoseconds(0), .environment = &environment});
    EXPECT_FALSE(std::get<std::error_code>(result));
    EXPECT_EQ(sink.lines(),
              (Lines{"filtered out 0", "selected 2", "started a", "finished a ok", "started b", "finished b ok"}));
}

TEST(RunningLong, WarnsAtTheDeadlineWhileNothingElseFinishes)
{
    // Each check passes only once its own warning was delivered, so the warnings have to come while
    // the checks run and no other result arrives: the last check alone, and two checks together.
    EXPECT_EQ(ExecutorSettings{}.warning_after, std::chrono::seconds(60));
    // first_lines is the part of the list whose order is certain. For a alone that is the whole
    // list; for a and b it stops after the two warnings, because either check may end first.
    const struct {
        std::vector<std::string> checks;
        Lines first_lines;
    } cases[] = {
        {{"a"}, {"filtered out 0", "selected 1", "started a", "running long a", "finished a ok"}},
        {{"a", "b"}, {"filtered out 0", "selected 2", "started a", "started b", "running long a", "running long b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checks.size());
        RecordingSink sink;
        active_sink = &sink;
        std::vector<runner::check::CheckEntry> entries;
        for (const std::string& name : c.checks) {
            // The awaited text is a template argument and must be known when the test is compiled,
            // so it cannot be put together from name.
            entries.push_back(name == "a" ? entry("a", &waits_for<"running long a">)
                                          : entry("b", &waits_for<"running long b">));
        }
        const runner::options::MapEnvironment environment;
        // With 50 milliseconds and no result on its way, the runner has to wake up by itself at
        // the deadline. If it only woke for results, the checks would wait until they gave up.
        const auto result = runner::execution::execute_checks(
            RunOptions{.worker_count = 2}, CheckList{entries, true}, sink,
            ExecutorSettings{.warning_after = std::chrono::milliseconds(50), .environment = &environment});
        active_sink = nullptr;
        EXPECT_FALSE(std::get<std::error_code>(result));
        Lines lines = sink.lines();
        // Must hold before the iterators below are moved forward by that many lines, or they would
        // run past the end.
        ASSERT_GE(lines.size(), c.first_lines.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.first_lines.size())),
                  c.first_lines);
        // Two results come in the order their checks end.
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(c.first_lines.size()), lines.end());
        if (c.checks.size() == 2) {
            // Six certain lines come first: two counts, two starts and two warnings. The remaining
            // two are the results, now in name order.
            EXPECT_EQ(Lines(lines.begin() + 6, lines.end()), (Lines{"finished a ok", "finished b ok"}));
        } else {
            // For the single check nothing may follow its result, such as a second warning.
            EXPECT_EQ(lines.size(), c.first_lines.size());
        }
    }
}

// ---- Worker threads ----

std::mutex seen_mutex;
// Filled by notes_its_thread under seen_mutex, one entry per check that ran. Tests clear it before
// a run and read it once the run has returned.
std::vector<std::thread::id> seen_threads;
// This and the stack size hold what the last check noted, so they say something definite only for
// runs with a single check.
std::string seen_name;
std::size_t seen_stack_size = 0;

// Notes the thread it runs on, that thread's name and its stack size, then prints a line so that a
// test can also see whether capture worked there.
CheckResult notes_its_thread()
{
    const std::lock_guard lock(seen_mutex);
    seen_threads.push_back(std::this_thread::get_id());
    // Linux thread names take at most 15 bytes and a closing zero. The zeroed array leaves an
    // empty name should the call fail.
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    seen_name = name.data();
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, not the defaults. The call may allocate
    // memory for them, which is why they are destroyed once the size has been read.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &seen_stack_size);
        pthread_attr_destroy(&attributes);
    }
    runner::capture::print("printed on the check's thread\n");
    return std::nullopt;
}

// When no thread can be had for want of resources, the run goes on with the checks on the calling
// thread, and their output is still captured.
TEST(WorkerThread, RefusedForLackOfResourcesRunsTheCheckOnTheRunnerThread)
{
    // One worker takes the serial path and three the parallel one; both have to fall back in the
    // same way.
    for (const std::size_t workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        seen_threads.clear();
        fixture::TestThreadCreator creator;
        // EAGAIN is what pthread_create returns when the system lacks the resources for another
        // thread. Here every attempt to make a thread is refused.
        creator.state().refuse_with = EAGAIN;
        RecordingSink sink;
        const runner::options::MapEnvironment environment;
        const auto result = runner::execution::execute_checks(
            RunOptions{.worker_count = workers},
            list_of({entry("a", &notes_its_thread), entry("b", &notes_its_thread)}), sink,
            ExecutorSettings{.environment = &environment, .create_thread = creator.creator()});
        EXPECT_FALSE(std::get<std::error_code>(result));
        // Both checks ran, and both on the thread that called execute_checks, so the list is that
        // thread's id twice.
        EXPECT_EQ(seen_threads, (std::vector{std::this_thread::get_id(), std::this_thread::get_id()}));
        // An ASSERT, since the loop below would pass without testing anything if no check had
        // finished.
        ASSERT_EQ(sink.finished().size(), 2u);
        for (const auto& check : sink.finished()) {
            EXPECT_EQ(check.outcome, runner::execution::CheckOutcome::ok());
            EXPECT_EQ(check.output, "printed on the check's thread\n");
        }
    }
    // The runner thread's own capture slot is left as it was.
    EXPECT_EQ(runner::capture::current_capture(), nullptr);
}

CheckResult panics_on_its_thread() { runner::failure::panic("a refused worker's check panics"); }

// The check ran on the runner thread, the process's initial one, so its report names "main".
TEST(WorkerThread, FailureReportOfARefusedWorkersCheckNamesMain)
{
    fixture::TestThreadCreator creator;
    // The refusal moves the check to the calling thread; on a worker the report would carry the
    // name of the check.
    creator.state().refuse_with = EAGAIN;
    RecordingSink sink;
    const runner::options::MapEnvironment environment;
    (void)runner::execution::execute_checks(
        RunOptions{.worker_count = 1}, list_of({entry("a", &panics_on_its_thread)}), sink,
        ExecutorSettings{.environment = &environment, .create_thread = creator.creator()});
    const auto finished = sink.finished();
    ASSERT_EQ(finished.size(), 1u);
    const auto& check = finished.front();
    EXPECT_EQ(check.outcome, runner::execution::CheckOutcome::failed());
    // The head ends in an open bracket here because the thread id that follows differs from run to
    // run.
    EXPECT_TRUE(check.output.text().starts_with("\nthread 'main' (")) << check.output;
    EXPECT_NE(check.output.text().find("a refused worker's check panics\n"), std::string::npos) << check.output;
}

// Only a lack of resources leads to the fallback. Any other error from making the thread is a
// panic in the caller of execute_checks, with the system's message in its text.
TEST(WorkerThread, OtherCreationErrorsArePanics)
{
    fixture::TestThreadCreator creator;
    // EINVAL is 22 on Linux, which gives the "os error 22" expected below.
    creator.state().refuse_with = EINVAL;
    RecordingSink sink;
    const runner::options::MapEnvironment environment;
    const auto caught = test_support::catch_panic([&] {
        (void)runner::execution::execute_checks(
            RunOptions{.worker_count = 1}, list_of({entry("a", &passes)}), sink,
            ExecutorSettings{.environment = &environment, .create_thread = creator.creator()});
    });
    EXPECT_EQ(caught.text, "failed to spawn thread to run test: Invalid argument (os error 22)");
}

TEST(WorkerThread, NamedWithTheCheckNameAndGivenTheStackSize)
{
    // The first 15 bytes are "module::a_check", which is all that the kernel keeps of it as the
    // thread's name.
    const std::string name = "module::a_check_name_longer_than_fifteen_bytes";
    // The environment variable gives the stack size in bytes. 8388608 is 8 << 20 and is taken as
    // it is; an unset variable and the unreadable "lots" both give 2 << 20; a leading plus sign is
    // accepted, so "+4194304" gives 4 << 20.
    struct Case {
        const char* variable;
        std::size_t requested;
    };
    // The size asked for is read from the attributes the thread is created with: the system may hand
    // out a larger cached stack of an ended thread, so the stack a thread gets is only at least that.
    for (const Case& stack :
         {Case{"8388608", 8u << 20}, Case{nullptr, 2u << 20}, Case{"lots", 2u << 20}, Case{"+4194304", 4u << 20}}) {
        SCOPED_TRACE(stack.variable ? stack.variable : "unset");
        runner::options::MapEnvironment environment;
        // For the null case the variable is left out altogether, which is not the same as setting
        // it to an empty text.
        if (stack.variable) environment.set(std::string(runner::options::min_stack_variable), stack.variable);
        std::size_t requested = 0;
        // Reads the stack size out of the attributes and then makes the thread as usual. The run
        // has one check and so makes one thread, which leaves requested with that thread's size.
        const runner::execution::ThreadCreator creator =
            [&requested](pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
                pthread_attr_getstacksize(attributes, &requested);
                return pthread_create(thread, attributes, start, argument);
            };
        RecordingSink sink;
        seen_threads.clear();
        (void)runner::execution::execute_checks(
            RunOptions{.worker_count = 1}, list_of({entry(name, &notes_its_thread)}), sink,
            ExecutorSettings{.environment = &environment, .create_thread = creator});
        // Guards the index below; it also shows that the check ran exactly once.
        ASSERT_EQ(seen_threads.size(), 1u);
        // Even with one worker a check gets a thread of its own; the calling thread is used only
        // when making one is refused.
        EXPECT_NE(seen_threads[0], std::this_thread::get_id());
        EXPECT_EQ(seen_name, name.substr(0, 15));
        EXPECT_EQ(requested, stack.requested);
        EXPECT_GE(seen_stack_size, stack.requested);
    }
}

// Written by the check on its worker and read by the test after the run has returned.
pid_t panicking_thread_id = 0;

CheckResult notes_its_thread_id_and_panics()
{
    // The kernel's id, as the report prints it; std::this_thread::get_id would give the pthread
    // handle instead.
    panicking_thread_id = gettid();
    runner::failure::panic("a worker panics");
}

// The head names the thread that panicked by the kernel's id for it, which on a worker differs from
// the process id.
TEST(WorkerThread, FailureReportShowsTheWorkersThreadId)
{
    RecordingSink sink;
    const runner::options::MapEnvironment environment;
    (void)runner::execution::execute_checks(RunOptions{.worker_count = 1},
                                            list_of({entry("module::panics", &notes_its_thread_id_and_panics)}), sink,
                                            ExecutorSettings{.environment = &environment});
    const auto finished = sink.finished();
    ASSERT_EQ(finished.size(), 1u);
    // On Linux the initial thread's id equals the process id. Were the two equal here, the report
    // could be printing the process id and the test would not notice.
    ASSERT_NE(panicking_thread_id, getpid());
    EXPECT_TRUE(finished[0].output.text().starts_with("\nthread 'module::panics' (" +
                                                      std::to_string(panicking_thread_id) + ") panicked at "))
        << finished[0].output;
}

// A thread can still panic after its check has reported, for instance while cleaning up.
// join_check sees that at the join and changes the outcome only if it was a success; other
// outcomes already say more.
TEST(JoinCheck, PanicAfterReportingTurnsOnlySuccessIntoFailure)
{
    using runner::execution::CheckOutcome;
    // reported is the outcome known before the join, expected the one after it.
    struct Case {
        CheckOutcome reported;
        bool thread_panics;
        CheckOutcome expected;
    };
    const Case cases[] = {
        {CheckOutcome::ok(), true, CheckOutcome::failed_with_message("panicked after reporting success")},
        {CheckOutcome::ok(), false, CheckOutcome::ok()},
        {CheckOutcome::failed(), true, CheckOutcome::failed()},
        {CheckOutcome::ignored(), true, CheckOutcome::ignored()},
        {CheckOutcome::time_limit_exceeded(), true, CheckOutcome::time_limit_exceeded()},
    };
    for (const Case& join_case : cases) {
        const bool panics_now = join_case.thread_panics;
        std::function<void()> body = [panics_now] {
            if (panics_now) runner::failure::panic("clean-up failed");
        };
        // The thread has no name here and a stack of 1 MiB. The result holds either a thread or an
        // error, and std::get throws if it is the error.
        auto started = runner::execution::try_start_thread({}, body, std::size_t{1} << 20);
        runner::execution::RunningCheck running{std::get<runner::execution::Thread>(std::move(started))};
        runner::execution::CompletedCheck completed{.outcome = join_case.reported};
        // Takes over the thread, waits for its end and corrects completed in place.
        runner::execution::join_check(std::move(running), completed);
        EXPECT_EQ(completed.outcome, join_case.expected);
    }
}

// The same rule for the other order, in which the runner joins the thread first and only then
// takes its result out of the queue.
TEST(JoinCheck, JoiningBeforeReceivingTakesTheResultAndTurnsOnlySuccessIntoFailure)
{
    using runner::execution::CheckOutcome;
    struct Case {
        CheckOutcome reported;
        bool thread_panics;
        CheckOutcome expected;
    };
    const Case cases[] = {
        {CheckOutcome::ok(), true, CheckOutcome::failed_with_message("panicked after reporting success")},
        {CheckOutcome::ok(), false, CheckOutcome::ok()},
        {CheckOutcome::failed(), true, CheckOutcome::failed()},
    };
    for (const Case& join_case : cases) {
        // Shared by the test and the thread's body, so the queue lives as long as either of them
        // still uses it.
        auto results = std::make_shared<runner::execution::ResultQueue>();
        // The thread sends its result, then lingers, so a runner that did not wait for its end would
        // miss the panic that follows.
        std::function<void()> body = [results, join_case] {
            results->send(runner::execution::CompletedCheck{.id = 7, .outcome = join_case.reported, .output = "out"});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (join_case.thread_panics) runner::failure::panic("clean-up failed");
        };
        auto started = runner::execution::try_start_thread({}, body, std::size_t{1} << 20);
        runner::execution::RunningCheck running{std::get<runner::execution::Thread>(std::move(started))};
        // The body sends before it ends, so after the join the result must already be queued and
        // receiving it cannot block.
        const auto completed = runner::execution::join_and_receive(std::move(running), *results);
        // The id and the output show that it is the sent result that comes back, with nothing but
        // the outcome changed.
        EXPECT_EQ(completed.id, 7u);
        EXPECT_EQ(completed.output, "out");
        EXPECT_EQ(completed.outcome, join_case.expected);
    }
}

// Whatever the receiver falls behind by, results come out in the order they were sent, also when
// more are queued at once than the queue made room for.
TEST(ResultQueue, HandsOutResultsInTheOrderTheyWereSent)
{
    // 's' sends the next check, 'r' receives one.
    for (const std::string steps : {"srsrsr", "sssrrr", "ssrsrsrsrr", "ssssrsrrsssrrrrr", "ssrrsssrrrssssrrrr"}) {
        SCOPED_TRACE(steps);
        // Made with room for two, while the steps queue up to five at once. "sssrrr" already goes
        // one beyond the room, and "ssssrsrrsssrrrrr" does so after some results were taken, when
        // the oldest one is no longer the first that was stored.
        runner::execution::ResultQueue results(2);
        runner::selection::CheckId sent = 0;
        std::vector<runner::selection::CheckId> received;
        for (const char step : steps) {
            if (step == 's') {
                // The output repeats the id, so a result whose fields were mixed with those of
                // another would be noticed on receipt.
                results.send(runner::execution::CompletedCheck{.id = sent, .output = std::to_string(sent)});
                ++sent;
            } else {
                // Sender and receiver are the same thread, so receiving from an empty queue would
                // wait for ever. A new step text must not have more 'r' than 's' at any point.
                const auto check = results.receive();
                EXPECT_EQ(check.output, std::to_string(check.id));
                received.push_back(check.id);
            }
        }
        // Ids are given out from 0 upwards, so the expected order is simply 0, 1, 2 and so on.
        std::vector<runner::selection::CheckId> expected(received.size());
        for (std::size_t index = 0; index < expected.size(); ++index) expected[index] = index;
        EXPECT_EQ(received, expected);
        // Each step text takes out as many results as it sends, so the queue is empty now. A
        // deadline that has already come makes the call return nothing instead of waiting.
        EXPECT_FALSE(results.receive_until(std::chrono::steady_clock::now()).has_value());
    }
}

// Guards body_ended_on, which is written on whichever thread destroys the note.
std::mutex body_end_mutex;
std::condition_variable body_end_seen;
// Empty until a note has been destroyed since the last reset. Each later destruction overwrites
// the value, so it names the latest one.
std::optional<std::thread::id> body_ended_on;

// Records the thread it is destroyed on: what a thread's body holds ends where the body does.
struct NotesWhereItEnds {
    NotesWhereItEnds() = default;
    // Copyable because std::function needs that of what it holds. Each copy records its own end,
    // temporaries included, so building a body already sets body_ended_on and tests have to reset
    // it afterwards.
    NotesWhereItEnds(const NotesWhereItEnds&) = default;
    NotesWhereItEnds& operator=(const NotesWhereItEnds&) = default;
    ~NotesWhereItEnds()
    {
        // Told under the lock: a thread left unjoined touches nothing of the test's once the test
        // has seen it.
        const std::lock_guard lock(body_end_mutex);
        body_ended_on = std::this_thread::get_id();
        body_end_seen.notify_all();
    }
};

// A joined thread's body ends on the thread that joins it, which made it; a thread left unjoined
// ends its body itself, once it is done.
TEST(Thread, TheBodyEndsWithTheJoinOrWithAnUnjoinedThreadItself)
{
    for (const bool joined : {true, false}) {
        SCOPED_TRACE(joined ? "joined" : "dropped");
        std::thread::id ran_on;
        // Keeps the body running until the test lets it go, so what is checked before that cannot
        // depend on how fast the thread is.
        std::atomic<bool> release{false};
        // Holds ran_on and release by reference, so the test must not leave this round while the
        // thread is still in the body. The join ensures that in one case and the wait for the note
        // in the other.
        std::function<void()> body = [note = NotesWhereItEnds(), &ran_on, &release] {
            ran_on = std::this_thread::get_id();
            while (!release.load()) std::this_thread::yield();
        };
        {
            // Past the temporaries that made the body.
            const std::lock_guard lock(body_end_mutex);
            // Forgets the ends recorded while the closure was moved into std::function, and those
            // of the previous round.
            body_ended_on.reset();
        }
        auto started = runner::execution::try_start_thread("body-end", body, std::size_t{1} << 20);
        auto& thread = std::get<runner::execution::Thread>(started);
        if (joined) {
            // Must come before the join, which would otherwise wait for ever on the spinning body.
            release = true;
            // join tells whether the thread panicked; this body did not.
            EXPECT_FALSE(thread.join());
            const std::lock_guard lock(body_end_mutex);
            ASSERT_TRUE(body_ended_on.has_value());
            EXPECT_EQ(*body_ended_on, std::this_thread::get_id());
        } else {
            {
                // Moves the thread into an object that dies at the end of the block, which lets go
                // of it without joining. What is left in started no longer holds a thread.
                [[maybe_unused]] const auto dropped = std::move(thread);
            }
            {
                const std::lock_guard lock(body_end_mutex);
                // The body is still spinning, so letting go of the thread must neither have waited
                // for it nor destroyed what it holds.
                EXPECT_FALSE(body_ended_on.has_value());
            }
            release = true;
            std::unique_lock lock(body_end_mutex);
            // The condition is tested before waiting, so an end that came before this line is not
            // missed. The ten seconds only bound a failing test.
            ASSERT_TRUE(
                body_end_seen.wait_for(lock, std::chrono::seconds(10), [] { return body_ended_on.has_value(); }));
            // Reading ran_on is in order here: the thread wrote it before it took the lock to
            // record its end, and the test has since held that lock.
            EXPECT_EQ(*body_ended_on, ran_on);
        }
    }
}

// Move-assignment takes the other thread and lets go of its own as dropping it would: the old
// thread runs on, detached, and ends its body itself. A thread assigned to itself stays joinable.
// Joining a thread that holds none tells of no panic.
TEST(Thread, MoveAssignmentTakesTheOtherThreadAndDetachesItsOwn)
{
    using runner::execution::Thread;
    std::thread::id old_ran_on;
    // Each thread has a flag of its own, so the old one can be let go and seen to end while the
    // new one is still running.
    std::atomic<bool> release_old{false};
    std::function<void()> old_body = [note = NotesWhereItEnds(), &old_ran_on, &release_old] {
        old_ran_on = std::this_thread::get_id();
        while (!release_old.load()) std::this_thread::yield();
    };
    std::atomic<bool> release_new{false};
    // Carries no note, so an end seen in body_ended_on can only be that of the old body.
    std::function<void()> new_body = [&release_new] {
        while (!release_new.load()) std::this_thread::yield();
    };
    {
        const std::lock_guard lock(body_end_mutex);
        body_ended_on.reset();
    }
    auto old_started = runner::execution::try_start_thread("old", old_body, std::size_t{1} << 20);
    auto new_started = runner::execution::try_start_thread("new", new_body, std::size_t{1} << 20);
    Thread& thread = std::get<Thread>(old_started);
    Thread& other = std::get<Thread>(new_started);
    // Both bodies are still spinning. If the assignment joined the old thread instead of detaching
    // it, the test would hang here, since release_old is set only further down.
    thread = std::move(other);
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(other.joinable());
    {
        const std::lock_guard lock(body_end_mutex);
        // The old thread was let go, not stopped: its body has not ended yet.
        EXPECT_FALSE(body_ended_on.has_value());
    }
    release_old = true;
    {
        std::unique_lock lock(body_end_mutex);
        // Waits for the detached thread to end its body before old_ran_on and release_old, which
        // the body refers to, go out of scope.
        ASSERT_TRUE(body_end_seen.wait_for(lock, std::chrono::seconds(10), [] { return body_ended_on.has_value(); }));
        EXPECT_EQ(*body_ended_on, old_ran_on);
    }

    Thread& same = thread;
    // An assignment that let go of its own thread before looking at the source would lose the
    // thread here, and the next line would find nothing to join.
    thread = std::move(same);
    EXPECT_TRUE(thread.joinable());
    release_new = true;
    // Shows that the thread held after the self-assignment is still the new one, which ends only
    // now that release_new is set.
    EXPECT_FALSE(thread.join());
    EXPECT_FALSE(thread.joinable());
    // Nothing is left to join, in the moved-from thread or in the joined one: no panic to tell of.
    EXPECT_FALSE(other.join());
    EXPECT_FALSE(thread.join());
}

// Counts the processors the calling thread may run on. It returns 0 when the call fails, a count
// no running thread can have.
std::size_t processors_of_this_thread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 means the calling thread, not the whole process, so the answer on a worker is the
    // worker's own.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

// Starting a thread on the caller's processor must not leave it tied there: by the time its body
// runs it may use as many processors as the caller. On a machine with a single processor the
// counts agree in any case.
TEST(ThreadPlacement, AThreadStartedOnTheCallersProcessorSeesTheCallersProcessors)
{
    const std::size_t before = processors_of_this_thread();
    for (const auto placement :
         {runner::execution::ThreadPlacement::Anywhere, runner::execution::ThreadPlacement::CallersProcessor}) {
        std::size_t seen = 0;
        std::function<void()> body = [&seen] { seen = processors_of_this_thread(); };
        auto started = runner::execution::try_start_thread("placed", body, std::size_t{1} << 20, {}, placement);
        ASSERT_TRUE(std::holds_alternative<runner::execution::Thread>(started));
        // Joined before seen is read, which makes the plain variable fit for use by both threads.
        std::get<runner::execution::Thread>(started).join();
        EXPECT_EQ(seen, before);
        // Placing the new thread must not leave the caller itself restricted either.
        EXPECT_EQ(processors_of_this_thread(), before);
    }
}

std::atomic<std::size_t> processors_seen_by_check{0};

CheckResult records_its_processors()
{
    processors_seen_by_check = processors_of_this_thread();
    return std::nullopt;
}

TEST(ThreadPlacement, ChecksSeeTheRunnersProcessorsInEitherMode)
{
    const std::size_t before = processors_of_this_thread();
    for (const std::size_t workers : {1, 2}) {
        // Reset for each round. before is at least 1 when the call works, so a check that did not
        // run would leave 0 and fail the comparison.
        processors_seen_by_check = 0;
        RecordingSink sink;
        (void)runner::execution::execute_checks(RunOptions{.worker_count = workers},
                                                list_of({entry("a", &records_its_processors)}), sink);
        EXPECT_EQ(processors_seen_by_check.load(), before) << workers << " workers";
        EXPECT_EQ(processors_of_this_thread(), before);
    }
}

// ---- The thread boundary ----

// How often the calling thread's stack passes through the marker frame: once for each catch point
// opened through it, the thread's own and a check's.
std::size_t marker_frames_on_this_stack()
{
    const std::string trace = runner::failure::format_stack_trace(runner::failure::TraceStyle::Full);
    // Matched from the dash to the line's end so that only the frame's own line counts. The text
    // spells out the function's signature: if call_through_marker is renamed or its parameters
    // change, the count drops to 0 and this line has to follow.
    const std::string marker = " - runner::failure::call_through_marker(void (*)(void*), void*)\n";
    std::size_t count = 0;
    // Searching on from one past the last match finds the next frame's line.
    for (std::size_t at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1)) ++count;
    return count;
}

std::atomic<std::size_t> markers_seen_by_check{0};
std::atomic<std::size_t> markers_seen_by_helper{0};

// Takes the count on its own stack first and then on that of a thread it starts directly with
// std::thread. It joins that thread before it returns, so both counts are in place when the check
// reports.
CheckResult counts_markers_and_starts_a_counting_thread()
{
    markers_seen_by_check = marker_frames_on_this_stack();
    std::thread([] { markers_seen_by_helper = marker_frames_on_this_stack(); }).join();
    return std::nullopt;
}

// With the thread-start hook installed, a thread the runner starts crosses the thread boundary
// once, whether it is made by pthread_create or by a creator that forwards to it: the hook does not
// wrap it again. A check on a worker adds its own catch point; a thread the check starts crosses
// the boundary once, through the hook.
TEST(ThreadBoundary, EveryThreadCrossesItOnce)
{
    // The Capture test installs the hook as well, so installing it again in the same process has
    // to be harmless.
    runner::execution::install_thread_start_hook();
    // Calls pthread_create from the test's own code, where the hook could mistake the runner's
    // thread for one started by a check and wrap it a second time.
    const runner::execution::ThreadCreator forwarding = [](pthread_t* thread, const pthread_attr_t* attributes,
                                                           void* (*start)(void*), void* argument) {
        return pthread_create(thread, attributes, start, argument);
    };
    // An empty creator makes try_start_thread use pthread_create itself.
    for (const runner::execution::ThreadCreator& creator : {runner::execution::ThreadCreator{}, forwarding}) {
        SCOPED_TRACE(creator ? "forwarding creator" : "pthread_create");
        std::size_t seen = 0;
        std::function<void()> body = [&seen] { seen = marker_frames_on_this_stack(); };
        auto started = runner::execution::try_start_thread("boundary", body, std::size_t{1} << 20, creator);
        ASSERT_TRUE(std::holds_alternative<runner::execution::Thread>(started));
        EXPECT_FALSE(std::get<runner::execution::Thread>(started).join());
        // 0 would mean that the body ran without the boundary, 2 that the hook had wrapped the
        // thread again.
        EXPECT_EQ(seen, 1u);
    }
    for (const std::size_t workers : {1, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        markers_seen_by_check = 0;
        markers_seen_by_helper = 0;
        RecordingSink sink;
        const runner::options::MapEnvironment environment;
        (void)runner::execution::execute_checks(RunOptions{.worker_count = workers},
                                                list_of({entry("a", &counts_markers_and_starts_a_counting_thread)}),
                                                sink, ExecutorSettings{.environment = &environment});
        ASSERT_EQ(sink.finished().size(), 1u);
        // One frame for the worker thread's own catch point and one for the check's. The
        // single-worker run gives the same count because it too runs the check on a thread of its
        // own.
        EXPECT_EQ(markers_seen_by_check.load(), 2u);
        // The helper has a stack of its own, so none of the check's two frames are on it; its one
        // frame comes from the hook.
        EXPECT_EQ(markers_seen_by_helper.load(), 1u);
    }
}

// ---- Capture, durations and time limits ----

CheckResult prints_and_starts_a_printing_thread()
{
    runner::capture::print("out ");
    runner::capture::eprint("err ");
    // Joined before the next print, which fixes the place of "helper " in the output.
    std::thread([] { runner::capture::print("helper "); }).join();
    runner::capture::print("end");
    return std::nullopt;
}

TEST(Capture, ACheckAndTheThreadsItStartsWriteIntoItsOutput)
{
    // The hook lets a thread started with plain std::thread write into the output of the check
    // that started it.
    runner::execution::install_thread_start_hook();
    for (const bool no_capture : {false, true}) {
        RecordingSink sink;
        const runner::options::MapEnvironment environment;
        (void)runner::execution::execute_checks(RunOptions{.no_capture = no_capture, .worker_count = 2},
                                                list_of({entry("a", &prints_and_starts_a_printing_thread)}), sink,
                                                ExecutorSettings{.environment = &environment});
        ASSERT_EQ(sink.finished().size(), 1u);
        // Both print and eprint go into one output in the order they were written, which gives
        // "out err helper end". With no_capture nothing is collected and the output is empty.
        EXPECT_EQ(sink.finished()[0].output, no_capture ? "" : "out err helper end") << no_capture;
    }
}

// Setting limits is what makes a duration appear in the results; whether exceeding them changes an
// outcome depends on fail_on_excess alone.
TEST(TimeLimits, DurationOnlyWhenLimitsAreSetAndEnforcedOnlyWithFailOnExcess)
{
    const runner::options::DurationThresholds none_allowed{std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
    // Zero limits are exceeded by any check, yet with fail_on_excess off a still ends ok and only
    // its duration is added.
    const runner::options::TimeLimits shown{false, none_allowed, none_allowed, none_allowed};
    runner::options::TimeLimits enforced = shown;
    enforced.fail_on_excess = true;
    struct Case {
        std::optional<runner::options::TimeLimits> limits;
        bool has_duration;
        // The event for a, the one passing check looked at here, since its outcome is what
        // enforcing the limits changes.
        const char* passing;
    };
    for (const Case& limit_case : {Case{std::nullopt, false, "finished a ok"}, Case{shown, true, "finished a ok"},
                                   Case{enforced, true, "finished a time limit exceeded"}}) {
        RecordingSink sink;
        const runner::options::MapEnvironment environment;
        (void)runner::execution::execute_checks(
            RunOptions{.worker_count = 1, .time_limits = limit_case.limits},
            list_of({entry("a", &passes), entry("b", &panics), entry("c", &passes, true), entry("d", &measures)}), sink,
            ExecutorSettings{.environment = &environment});
        const auto finished = sink.finished();
        ASSERT_EQ(finished.size(), 4u);
        // The lines are the two counts, then a start and a result for each check: index 2 is
        // "started a", 3 is a's result, 4 is "started b" and 5 is b's result. The single worker
        // keeps these places fixed.
        EXPECT_EQ(sink.lines()[3], limit_case.passing);
        // b is over its limit as well, but a panic stays a plain failure even when limits are
        // enforced.
        EXPECT_EQ(sink.lines()[5], "finished b failed");
        EXPECT_EQ(finished[0].duration.has_value(), limit_case.has_duration);
        EXPECT_EQ(finished[1].duration.has_value(), limit_case.has_duration);
        EXPECT_FALSE(finished[2].duration.has_value()) << "an ignored check has no duration";
        // A benchmark run as a check is timed like any check.
        EXPECT_EQ(finished[3].duration.has_value(), limit_case.has_duration);
    }
}

}  // namespace
