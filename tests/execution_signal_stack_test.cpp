// The signal stacks of worker threads: each check thread handles signals on a stack of its own,
// the stacks of ended threads serve the next ones, so a long run keeps a bounded number of
// mappings, and a thread gets back the alternate stack it had before.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runner/execution/execute_checks.hpp"
#include "runner/failure/panic.hpp"
#include "runner/last_words/signal_stack.hpp"
#include "tests/fixture/recording_sink.hpp"

namespace {

using runner::check::CheckResult;

constexpr std::size_t together = 8;

std::array<stack_t, together> seen_stacks{};
std::atomic<std::size_t> arrived{0};

// Records the calling thread's signal stack, then waits until all `together` checks have arrived,
// so that they all run at once (at most 20 seconds).
template <std::size_t Index>
CheckResult records_its_signal_stack()
{
    if (sigaltstack(nullptr, &seen_stacks[Index]) != 0) runner::failure::panic("sigaltstack failed");
    arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < together && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (arrived.load() < together) runner::failure::panic("the other checks did not arrive");
    return std::nullopt;
}

template <std::size_t... Index>
std::vector<runner::check::CheckFunction> recording_functions(std::index_sequence<Index...>)
{
    return {&records_its_signal_stack<Index>...};
}

CheckResult passes() { return std::nullopt; }

std::size_t mapping_count()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);) ++lines;
    return lines;
}

runner::execution::ExecutionResult run(const runner::check::CheckList& list, std::size_t workers,
                                       fixture::RecordingSink& sink)
{
    static const runner::options::MapEnvironment environment;
    return runner::execution::execute_checks(runner::options::RunOptions{.worker_count = workers}, list, sink,
                                             runner::execution::ExecutorSettings{.environment = &environment});
}

TEST(SignalStackTest, ChecksRunningTogetherHaveSignalStacksOfTheirOwn)
{
    // Twice: the second round's threads take the stacks the first round's left behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        arrived.store(0);
        const auto functions = recording_functions(std::make_index_sequence<together>{});
        std::vector<std::string> names;
        for (std::size_t index = 0; index < together; ++index) names.push_back("stacks::" + std::to_string(index));
        runner::check::CheckList list{{}, true};
        for (std::size_t index = 0; index < together; ++index)
            list.entries.push_back({{.name = names[index]}, functions[index]});
        fixture::RecordingSink sink;
        EXPECT_FALSE(std::get<std::error_code>(run(list, together, sink)));
        for (const auto& check : sink.finished())
            EXPECT_EQ(check.outcome, runner::execution::CheckOutcome::ok()) << check.output;
        std::set<void*> stacks;
        for (const stack_t& stack : seen_stacks) {
            EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
            EXPECT_NE(stack.ss_sp, nullptr);
            EXPECT_GE(stack.ss_size, static_cast<std::size_t>(MINSIGSTKSZ));
            stacks.insert(stack.ss_sp);
        }
        EXPECT_EQ(stacks.size(), together);
    }
}

// A signal stack gives the thread back the alternate stack it had before (a sanitizer runtime's, or
// one of the program's own), or none when it had none.
TEST(SignalStackTest, PutsBackTheAlternateStackThatWasThereBefore)
{
    std::thread([] {
        std::vector<char> own(64 * 1024);
        for (const bool install_own : {false, true}) {
            SCOPED_TRACE(install_own);
            if (install_own) {
                stack_t stack{};
                stack.ss_sp = own.data();
                stack.ss_size = own.size();
                ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
            }
            stack_t before{};
            ASSERT_EQ(sigaltstack(nullptr, &before), 0);
            {
                const runner::last_words::SignalStack signal_stack;
                stack_t during{};
                ASSERT_EQ(sigaltstack(nullptr, &during), 0);
                EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
                EXPECT_NE(during.ss_sp, before.ss_sp);
            }
            stack_t after{};
            ASSERT_EQ(sigaltstack(nullptr, &after), 0);
            EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
            if ((before.ss_flags & SS_DISABLE) == 0) {
                EXPECT_EQ(after.ss_sp, before.ss_sp);
                EXPECT_EQ(after.ss_size, before.ss_size);
            }
        }
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        (void)sigaltstack(&none, nullptr);
    }).join();
}

TEST(SignalStackTest, ThousandsOfChecksKeepTheMappingsBounded)
{
    constexpr std::size_t check_count = 2000;
    std::vector<std::string> names;
    names.reserve(check_count);
    runner::check::CheckList list{{}, true};
    for (std::size_t index = 0; index < check_count; ++index) {
        const std::string number = std::to_string(index);
        names.push_back("mappings::check_" + std::string(4 - number.size(), '0') + number);
        list.entries.push_back({{.name = names.back()}, &passes});
    }
    // A first run lets the process reach its steady state (thread stacks, allocator arenas).
    fixture::RecordingSink warm_up;
    EXPECT_FALSE(std::get<std::error_code>(run(list, together, warm_up)));
    const std::size_t before = mapping_count();
    fixture::RecordingSink sink;
    EXPECT_FALSE(std::get<std::error_code>(run(list, together, sink)));
    EXPECT_EQ(sink.finished().size(), check_count);
    // A stack kept per ended thread would add two mappings (the stack and its guard page) a check.
    EXPECT_LT(mapping_count(), before + 200) << "before: " << before;
}

}  // namespace
