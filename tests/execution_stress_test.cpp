// Many checks on many workers at once, printing, starting threads and panicking: exact totals, and
// every line each check wrote in that check's output, in order.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/capture/output_capture.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/execution/execute_checks.hpp"
#include "runner/execution/helper_threads.hpp"
#include "runner/failure/panic.hpp"
#include "runner/last_words/thread_name.hpp"
#include "tests/fixture/recording_sink.hpp"

namespace {

using runner::check::CheckResult;

// Each index below this gets its own function and a name padded to four digits. A count above
// 10000 would bring in a five-digit number, and the padding length `4 - number.size()` would wrap
// around.
constexpr std::size_t check_count = 2000;

// The opening '<' is what tagged_lines looks for, and the closing ">|" keeps tags distinct: "<1>|"
// is not the start of "<12>|", so a line that lands in the wrong check's output cannot match by
// accident.
std::string tag(std::size_t index) { return "<" + std::to_string(index) + ">|"; }

// The divisors share no factor, so the cases also combine: 15 starts a thread and panics, and 21
// starts a thread and returns a failure. 35 only panics, because a body that panics never reaches
// its return.
bool starts_thread(std::size_t index) { return index % 3 == 0; }
bool panics(std::size_t index) { return index % 5 == 0; }
bool returns_failure(std::size_t index) { return !panics(index) && index % 7 == 0; }

// The lines a check writes, in order; every one begins with the check's tag.
std::vector<std::string> expected_lines(std::size_t index)
{
    std::vector<std::string> lines{tag(index) + "out 1", tag(index) + "err 1",  tag(index) + "cout",
                                   tag(index) + "cerr",  tag(index) + "printf", tag(index) + "fputs stderr"};
    if (starts_thread(index)) lines.push_back(tag(index) + "thread");
    if (starts_thread(index)) lines.push_back(tag(index) + "thread puts");
    lines.push_back(tag(index) + "out 2");
    return lines;
}

CheckResult stress_body(std::size_t index)
{
    const std::string own = tag(index);
    runner::capture::print(own + "out 1\n");
    runner::capture::eprint(own + "err 1\n");
    std::cout << own << "cout\n";
    std::cerr << own << "cerr\n";
    std::printf("%sprintf\n", own.c_str());
    std::fputs((own + "fputs stderr\n").c_str(), stderr);
    if (starts_thread(index)) {
        std::thread([own, named = index % 2 == 0] {
            if (named) runner::last_words::set_current_thread_name("stress-helper");
            runner::capture::print(own + "thread\n");
            std::puts((own + "thread puts").c_str());
            runner::failure::panic("a helper thread panics");
        }).join();
    }
    runner::capture::print(own + "out 2\n");
    if (panics(index)) runner::failure::panic("a stress check panics");
    if (returns_failure(index)) return "a stress check returns a failure";
    return std::nullopt;
}

// Turns an index into a distinct function without parameters, which is what the table of checks
// stores.
template <std::size_t Index>
CheckResult stress_check()
{
    return stress_body(Index);
}

// The pack expands in order, so element i of the array runs stress_body(i).
template <std::size_t... Index>
constexpr std::array<runner::check::CheckFunction, sizeof...(Index)> stress_functions(std::index_sequence<Index...>)
{
    return {&stress_check<Index>...};
}

// The lines of `output` that a check wrote (they begin with a tag); a failure report adds others.
std::vector<std::string> tagged_lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (line.starts_with('<')) lines.push_back(line);
    return lines;
}

TEST(Stress, ThousandsOfChecksOnManyWorkers)
{
    runner::capture::install_output_capture();
    runner::execution::install_thread_start_hook();
    static const auto functions = stress_functions(std::make_index_sequence<check_count>{});
    std::vector<std::string> names;
    names.reserve(check_count);
    runner::check::CheckList list{{}, true};
    for (std::size_t index = 0; index < check_count; ++index) {
        std::string number = std::to_string(index);
        names.push_back("stress::check_" + std::string(4 - number.size(), '0') + number);
        list.entries.push_back({{.name = names.back()}, functions[index]});
    }

    fixture::RecordingSink sink;
    const runner::options::MapEnvironment environment;
    const auto result =
        runner::execution::execute_checks(runner::options::RunOptions{.worker_count = 16}, list, sink,
                                          runner::execution::ExecutorSettings{.environment = &environment});
    EXPECT_FALSE(std::get<std::error_code>(result));

    const auto finished = sink.finished();
    ASSERT_EQ(finished.size(), check_count);
    std::vector<bool> seen(check_count, false);
    std::size_t failed = 0;
    std::size_t expected_failed = 0;
    for (const auto& check : finished) {
        const std::size_t index = check.id;
        ASSERT_LT(index, check_count);
        EXPECT_FALSE(seen[index]) << "finished twice: " << index;
        seen[index] = true;
        EXPECT_EQ(check.descriptor.name, names[index]);
        // A helper thread's panic fails a check that would have passed.
        const bool fails = panics(index) || returns_failure(index) || starts_thread(index);
        const runner::execution::CheckOutcome expected =
            panics(index) || returns_failure(index) ? runner::execution::CheckOutcome::failed()
            : starts_thread(index)
                ? runner::execution::CheckOutcome::failed_with_message(runner::execution::helper_thread_panicked_text)
                : runner::execution::CheckOutcome::ok();
        EXPECT_EQ(check.outcome, expected) << index;
        EXPECT_EQ(tagged_lines(check.output.text()), expected_lines(index)) << index;
        failed += check.outcome.is_failure() ? 1 : 0;
        expected_failed += fails ? 1 : 0;
    }
    EXPECT_EQ(failed, expected_failed);
    EXPECT_EQ(sink.lines().size(), 2 + 2 * check_count);
}

}  // namespace
