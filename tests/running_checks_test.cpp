// The registry of running checks that the process's last words read, and the line they make of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/last_words/running_checks.hpp"
#include "runner/last_words/running_checks_text.hpp"
#include "runner/last_words/signal_safe_text.hpp"

namespace {

using runner::last_words::RunningCheckScope;

// A multiset compares names without depending on the order in which they are visited, and still
// notices a name listed twice.
std::multiset<std::string> running_now()
{
    std::multiset<std::string> names;
    // The callback captures nothing and gets the set through the context pointer. Each name is
    // copied into a string, so the result stays usable after the checks have ended.
    const std::size_t unlisted = runner::last_words::for_each_running_check(
        [](std::string_view name, void* context) { static_cast<std::multiset<std::string>*>(context)->emplace(name); },
        &names);
    // A count above zero would mean that running checks are missing from the set, making
    // comparisons with it worthless.
    EXPECT_EQ(unlisted, 0u);
    return names;
}

// The text `add_running_checks` writes, read back through a pipe.
std::string running_checks_line()
{
    std::array<int, 2> ends{};
    EXPECT_EQ(pipe(ends.data()), 0);
    {
        // The whole line is written before any of it is read, so it has to fit into the pipe. The
        // longest one here is about 6,000 bytes.
        runner::last_words::SignalSafeText text(ends[1]);
        runner::last_words::add_running_checks(text);
        text.flush();
    }
    close(ends[1]);
    // The loop ends at end of file, which needs the write end closed first.
    std::string line;
    char buffer[4096];
    for (ssize_t count; (count = read(ends[0], buffer, sizeof(buffer))) > 0;)
        line.append(buffer, static_cast<std::size_t>(count));
    close(ends[0]);
    return line;
}

TEST(RunningChecksTest, ChecksOnManyThreadsAreListedWhileTheyRunAndNotAfter)
{
    constexpr std::size_t thread_count = 16;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < thread_count; ++i) names.push_back("module::check_" + std::to_string(i));
    // One more than the threads, as the main thread takes part too. The first barrier opens when
    // every check is registered; the second keeps the scopes alive until the main thread has
    // looked.
    std::barrier registered(thread_count + 1);
    std::barrier checked(thread_count + 1);
    // Each thread writes only its own element and the main thread reads after the joins, so no
    // lock is needed.
    std::vector<std::string> seen_by_thread(thread_count);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < thread_count; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // start.
        threads.emplace_back([&, i] {
            {
                const RunningCheckScope running(names[i]);
                seen_by_thread[i] = std::string(runner::last_words::current_thread_check());
                registered.arrive_and_wait();
                checked.arrive_and_wait();
            }
            EXPECT_EQ(runner::last_words::current_thread_check(), "");
        });
    }
    registered.arrive_and_wait();
    EXPECT_EQ(running_now(), std::multiset<std::string>(names.begin(), names.end()));
    // Sixteen checks are running at this point, yet the main thread has none: the current check
    // belongs to a thread.
    EXPECT_EQ(runner::last_words::current_thread_check(), "");
    checked.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(seen_by_thread, names);
    EXPECT_TRUE(running_now().empty());
}

TEST(RunningChecksTest, NestedScopePutsBackTheOuterCheck)
{
    // The inner scope hides the outer check only as the thread's current one. In the registry both
    // stay listed.
    const RunningCheckScope outer("module::outer");
    {
        const RunningCheckScope inner("module::inner");
        EXPECT_EQ(runner::last_words::current_thread_check(), "module::inner");
        // The extra parentheses keep the comma between the names from splitting the macro's
        // arguments.
        EXPECT_EQ(running_now(), (std::multiset<std::string>{"module::inner", "module::outer"}));
    }
    EXPECT_EQ(runner::last_words::current_thread_check(), "module::outer");
    EXPECT_EQ(running_now(), std::multiset<std::string>{"module::outer"});
}

TEST(RunningChecksTest, LineNamesEveryRunningCheckOrNone)
{
    EXPECT_EQ(running_checks_line(), "while no test was running\n");
    const RunningCheckScope first("module::first");
    EXPECT_EQ(running_checks_line(), "while these tests were running: module::first\n");
    const RunningCheckScope second("module::second");
    const std::string line = running_checks_line();
    // Either order is accepted, as the line promises only that both names are there.
    EXPECT_TRUE(line == "while these tests were running: module::first, module::second\n" ||
                line == "while these tests were running: module::second, module::first\n")
        << line;
}

// Readers never see the name of one check with the length of another, however fast the slots
// change hands: writers register names of different lengths over and over while a reader checks
// every name it is shown. The names share one buffer, so a torn pair reads only valid memory.
TEST(RunningChecksTest, ReadersNeverSeeATornNameAndLength)
{
    // The longest name must stay last. Even its start combined with any other name's length then
    // ends inside the buffer.
    static const std::string storage =
        "a|module::bb|module::ccccccccccccccccccc|module::d|module::eeeeeeeeeeeeeeeeeeeeeee";
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start < storage.size();) {
        // After the last name find returns npos, which min turns into the end of the storage.
        const std::size_t end = std::min(storage.find('|', start), storage.size());
        names.push_back(std::string_view(storage).substr(start, end - start));
        start = end + 1;
    }
    // A mixed pair is not in this set: the start of "a" with the length of "module::bb" reads
    // "a|module::".
    const std::set<std::string_view> known(names.begin(), names.end());
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            // Relaxed order is enough because the flag only ends the loop and publishes no other
            // data. Adding the round moves each writer on to a name of another length every time.
            for (std::size_t round = 0; !done.load(std::memory_order_relaxed); ++round)
                const RunningCheckScope running(names[(i + round) % names.size()]);
        });
    }
    // Only the reading thread touches the counter, so it need not be atomic.
    struct Seen {
        const std::set<std::string_view>* known;
        std::size_t torn = 0;
    } seen{&known};
    for (int read = 0; read < 200000; ++read) {
        (void)runner::last_words::for_each_running_check(
            [](std::string_view name, void* context) {
                auto& counts = *static_cast<Seen*>(context);
                if (!counts.known->contains(name)) ++counts.torn;
            },
            &seen);
    }
    done.store(true);
    // The writers use names and done by reference and must have ended before either goes out of
    // scope.
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(seen.torn, 0u);
}

// Beyond the fixed table a check is counted, not named, and the line says how many were left out.
TEST(RunningChecksTest, ChecksBeyondTheTableAreCountedInTheLine)
{
    // The names are complete before the first scope is made, so no string moves while a check is
    // registered under it.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 1030; ++i) names.push_back("c" + std::to_string(i));
    std::vector<std::unique_ptr<RunningCheckScope>> scopes;
    for (const auto& name : names) scopes.push_back(std::make_unique<RunningCheckScope>(name));

    std::size_t visited = 0;
    const std::size_t unlisted = runner::last_words::for_each_running_check(
        [](std::string_view, void* context) { ++*static_cast<std::size_t*>(context); }, &visited);
    EXPECT_EQ(visited, 1024u);
    // 1030 checks less the 1024 that were visited.
    EXPECT_EQ(unlisted, 6u);
    const std::string line = running_checks_line();
    const std::string tail = ", and 6 more\n";
    // A shorter line has to stop the test here: the subtraction below could wrap around, and
    // substr would throw.
    ASSERT_GT(line.size(), 4096u);  // longer than the text buffer: written in more than one piece, whole
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_EQ(line.substr(0, 35), "while these tests were running: c0,");

    // Ending the scopes must clear the six uncounted names as well as the table, or the line would
    // still report checks.
    scopes.clear();
    EXPECT_EQ(running_checks_line(), "while no test was running\n");
}

}  // namespace
