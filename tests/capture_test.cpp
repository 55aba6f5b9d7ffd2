// In process: the catch point and the panic state, the handler slot, panic values shared between
// threads, and capture handed on to the threads a capturing thread starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/capture/output_capture.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/panic_state.hpp"
#include "runner/last_words/thread_name.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using namespace runner::failure;
using runner::capture::CaptureBuffer;
using runner::capture::set_capture;

// Runs `f` with a fresh capture buffer in the calling thread's slot; returns what it captured.
template <class F>
std::string captured(F&& f)
{
    auto buffer = std::make_shared<CaptureBuffer>();
    // `f` runs between the two calls of set_capture: the first hands back the scope it replaces,
    // the second puts that scope in the slot again. `f` must return normally, since the second
    // call is a plain statement that an exception would pass by.
    auto previous = set_capture(buffer);
    f();
    set_capture(std::move(previous));
    // Read once `f` is done, so a thread started by `f` has to be joined inside it for its output
    // to be counted.
    return buffer->contents();
}

// ---------------------------------------------------------------------------------------------
// The catch point.

TEST(CatchPointTest, DropsThePanicStateItReceives)
{
    std::size_t during = 0;
    const auto raised = test_support::run_captured([&during] {
        // The destructor runs while the panic unwinds the body, after the raise and before the
        // catch point, so it reads the count in between: 1 there, and 0 once run_captured has
        // returned.
        struct Probe {
            std::size_t& seen;
            ~Probe() { seen = thread_panic_count(); }
        } probe{during};
        panic("counted");
    });
    ASSERT_TRUE(raised.panic.has_value());
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(thread_panic_count(), 0u);
    EXPECT_FALSE(thread_panicking());
    EXPECT_FALSE(any_thread_panicking());
}

// Unwinding "outer" runs a destructor that raises a second panic. The nested run_captured catches
// it inside the destructor; if it got out, the process would be terminated, as destructors are
// noexcept by default.
TEST(CatchPointTest, SecondPanicDuringCleanupGetsAFullTraceAndBothAreDropped)
{
    std::size_t inner_count = 0;
    std::string inner_report;
    const auto raised = test_support::run_captured([&] {
        struct CleanUp {
            std::size_t& count;
            std::string& report;
            ~CleanUp()
            {
                auto inner = test_support::run_captured([this] {
                    // Read before the inner panic is raised, so the outer one alone is counted,
                    // which gives the 1 expected below.
                    count = thread_panic_count();
                    panic("in clean-up");
                });
                report = inner.output;
            }
        } clean_up{inner_count, inner_report};
        panic("outer");
    });
    ASSERT_TRUE(raised.panic.has_value());
    // Catching the inner panic must not disturb the one still propagating: the outer catch point
    // receives "outer" and not "in clean-up".
    EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>("outer"));
    EXPECT_EQ(inner_count, 1u);
    EXPECT_NE(inner_report.find("panicked at tests/capture_test.cpp:"), std::string::npos) << inner_report;
    EXPECT_NE(inner_report.find("in clean-up\nstack backtrace:\n"), std::string::npos) << inner_report;
    EXPECT_EQ(thread_panic_count(), 0u);
    EXPECT_FALSE(any_thread_panicking());
}

TEST(CatchPointTest, ExceptionsThatAreNotPanicsBecomePanics)
{
    // Each row pairs a body with the panic text expected from it: what() for a standard exception,
    // the name of the thrown type for anything else.
    struct Case {
        std::function<void()> body;
        std::string text;
    };
    // A local type, so its name contains the class that TEST generates. Renaming the suite or the
    // test means changing the expected text of the last row as well.
    struct NoText {};
    const std::vector<Case> cases{
        {[] { throw std::runtime_error("out of disk"); }, "out of disk"},
        {[] { throw std::logic_error(""); }, ""},
        {[] { throw 7; }, "int"},
        {[] { throw NoText{}; },
         "(anonymous namespace)::CatchPointTest_ExceptionsThatAreNotPanicsBecomePanics_Test::TestBody()::NoText"},
    };
    for (const auto& c : cases) {
        const auto raised = test_support::run_captured(c.body);
        ASSERT_TRUE(raised.panic.has_value()) << c.text;
        // An empty what() has to arrive as a text that is present and empty; an optional without a
        // value would not compare equal to it.
        EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>(c.text));
        // The position is in the support header that holds the catch point, although the throw
        // expressions stand in this file.
        EXPECT_EQ(raised.panic->position().file, "tests/support/caught_panic.hpp");
        EXPECT_NE(raised.output.find("panicked at tests/support/caught_panic.hpp:"), std::string::npos)
            << raised.output;
        // For the empty text this looks for ":\n\n", so the report keeps a line for the text even
        // when there is nothing on it.
        EXPECT_NE(raised.output.find(":\n" + c.text + "\n"), std::string::npos) << raised.output;
        EXPECT_EQ(thread_panic_count(), 0u);
    }
}

TEST(CaptureBufferTest, TakingTheOutputClosesTheBufferAndSendsLaterReportsToStandardError)
{
    const auto buffer = std::make_shared<CaptureBuffer>();
    buffer->append("the check's output");
    EXPECT_EQ(buffer->take(), "the check's output");
    buffer->append("printed after the check finished");
    EXPECT_EQ(buffer->contents(), "");
    // The temporary lock is gone at the end of this statement, so the buffer is free again before
    // the late panic below is reported.
    EXPECT_TRUE(CaptureBuffer::Lock(*buffer).closed());

    // A thread that outlived its check still reports, where the user sees it: on standard error
    // (the capture fixture's end-to-end tests read it there).
    const runner::capture::CaptureScope previous = set_capture(buffer);
    const auto raised = catch_panic([] { panic("a late panic, reported on standard error"); });
    // Put back before the assertion, because a failing ASSERT_TRUE returns from the test and would
    // leave the closed buffer in the slot.
    set_capture(previous);
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(buffer->contents(), "");
}

TEST(CatchPointTest, PoisonsABufferWhoseLockIsHeldWhilePropagating)
{
    CaptureBuffer buffer;
    const auto raised = test_support::run_captured([&buffer] {
        // Declared inside the body so that the exception unwinds through it; a lock destroyed that
        // way is what marks the buffer poisoned.
        const CaptureBuffer::Lock lock(buffer);
        EXPECT_FALSE(lock.poisoned());
        throw std::runtime_error("while holding the lock");
    });
    ASSERT_TRUE(raised.panic.has_value());
    EXPECT_TRUE(buffer.poisoned());
    // Still usable.
    buffer.append("after");
    EXPECT_EQ(buffer.contents(), "after");
    // The mark outlasts the append above: a later lock can be taken as usual and still reports it.
    const CaptureBuffer::Lock again(buffer);
    EXPECT_TRUE(again.poisoned());
}

// The process's last words write a capture buffer, or hand it piece by piece to a report writer,
// only when that cannot wait or read a buffer left half-written, and say whether they did: a free
// buffer, one whose lock another thread holds, a poisoned one.
TEST(CaptureBufferTest, WritesItsContentsAtDeathOnlyWhenFreeAndSaysSo)
{
    enum class State { Free, Locked, Poisoned };
    const struct {
        State state;
        bool written;
    } cases[] = {{State::Free, true}, {State::Locked, false}, {State::Poisoned, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        CaptureBuffer buffer;
        // Filled before the state is set up, so that a refusal below comes from the state of the
        // buffer and not from its being empty.
        buffer.append("the dying check's output\n");
        if (c.state == State::Poisoned) {
            (void)test_support::run_captured([&buffer] {
                const CaptureBuffer::Lock lock(buffer);
                throw std::runtime_error("while holding the lock");
            });
            ASSERT_TRUE(buffer.poisoned());
        }
        // The two flags fix the order for the locked case: the holder sets `locked` once it has
        // the lock, and keeps the lock until `release` is set, after both attempts have been made.
        std::atomic<bool> locked{false};
        std::atomic<bool> release{false};
        std::thread holder;
        if (c.state == State::Locked) {
            holder = std::thread([&] {
                const CaptureBuffer::Lock lock(buffer);
                locked.store(true);
                while (!release.load()) std::this_thread::yield();
            });
            while (!locked.load()) std::this_thread::yield();
        }
        // A pipe stands in for the dying process's output. The text is 25 bytes, which a pipe
        // holds, so it can be written first and read later on the same thread.
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        EXPECT_EQ(buffer.write_if_free(pipe_ends[1]), c.written);
        std::string visited;
        // The callback captures nothing and reaches `visited` through the context pointer; it
        // appends, so the pieces may come in any number.
        EXPECT_EQ(buffer.visit_if_free(
                      [](std::string_view bytes, void* context) { static_cast<std::string*>(context)->append(bytes); },
                      &visited),
                  c.written);
        EXPECT_EQ(visited, c.written ? "the dying check's output\n" : "");
        ::close(pipe_ends[1]);
        release.store(true);
        if (holder.joinable()) holder.join();
        std::string written;
        char bytes[256];
        // The loop ends when read returns 0, which needs the write end closed beforehand; with it
        // open, the read would wait for more bytes.
        for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof(bytes))) > 0;)
            written.append(bytes, static_cast<std::size_t>(got));
        ::close(pipe_ends[0]);
        // A refusal has to leave the descriptor untouched, not just return false.
        EXPECT_EQ(written, c.written ? "the dying check's output\n" : "");
    }
}

// ---------------------------------------------------------------------------------------------
// The handler slot.

TEST(PanicHandlerTest, InstalledHandlerReplacesTheDefaultUntilTakenBack)
{
    std::vector<std::string> seen;
    // The handler refers to `seen`, so it has to be taken back before the test ends. It adds a
    // suffix when the panic cannot propagate; the plain "one at f.cpp:1:2" expected below
    // therefore also shows that this one can.
    install_panic_handler([&seen](const PanicContext& context) {
        seen.push_back(std::string(context.value.text().value_or("?")) + " at " + to_string(context.position) +
                       (context.can_propagate ? "" : " cannot propagate"));
    });
    const auto with_handler = test_support::run_captured([] {
        raise_panic(PanicValue::fixed("one"), {"f.cpp", 1, 2});
    });
    PanicHandler taken = take_panic_handler();
    EXPECT_TRUE(static_cast<bool>(taken));
    // Taking the handler empties the slot, so a second call gets an empty one and the next panic
    // goes to the default report.
    EXPECT_FALSE(static_cast<bool>(take_panic_handler()));
    const auto with_default = test_support::run_captured([] {
        raise_panic(PanicValue::fixed("two"), {"f.cpp", 3, 4});
    });

    EXPECT_EQ(seen, std::vector<std::string>{"one at f.cpp:1:2"});
    // The installed handler prints nothing, so empty output shows that the default report did not
    // run beside it.
    EXPECT_EQ(with_handler.output, "");
    EXPECT_NE(with_default.output.find(") panicked at f.cpp:3:4:\ntwo\n"), std::string::npos) << with_default.output;
}

TEST(PanicHandlerTest, PanickingThreadCannotChangeTheHandler)
{
    std::vector<std::string> refusals;
    const auto raised = test_support::run_captured([&refusals] {
        // Its destructor runs while "propagating" unwinds, which puts both attempts on a panicking
        // thread: installing first (0), taking second (1). Each refusal is itself a panic, so
        // try_panic has to catch it before it can leave the destructor.
        struct Changer {
            std::vector<std::string>& refusals;
            ~Changer()
            {
                for (int which = 0; which < 2; ++which) {
                    const auto refused = test_support::try_panic([which] {
                        if (which == 0)
                            install_panic_handler([](const PanicContext&) {});
                        else
                            (void)take_panic_handler();
                    });
                    refusals.push_back(refused ? refused->text : "allowed");
                }
            }
        } changer{refusals};
        panic("propagating");
    });
    ASSERT_TRUE(raised.panic.has_value());
    EXPECT_EQ(refusals, std::vector<std::string>(2, "cannot modify the panic hook from a panicking thread"));
    // The thread no longer panics, so this call is allowed; the empty result shows that the
    // refused install left nothing behind.
    EXPECT_FALSE(static_cast<bool>(take_panic_handler()));
}

// ---------------------------------------------------------------------------------------------
// Panic values.

TEST(PanicValueLifetimeTest, BuiltTextOutlivesTheValueItCameFrom)
{
    // The view is taken from `original` and used after that value is destroyed. It stays valid
    // because `copy` shares the text, which the equal data addresses below show.
    std::optional<std::string_view> text;
    PanicValue copy = PanicValue::fixed("placeholder");
    {
        const PanicValue original = PanicValue::built(std::string(40, 'x') + "tail");
        text = original.text();
        copy = original;
    }
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*copy.text(), std::string(40, 'x') + "tail");
    EXPECT_EQ(copy.text()->data(), text->data());
    // A moved value keeps the view valid as well.
    const PanicValue moved = std::move(copy);
    EXPECT_EQ(moved.text()->data(), text->data());
}

TEST(PanicValueLifetimeTest, AssembledPanicMessagesAreOwned)
{
    const auto caught = test_support::catch_panic([] { panic(std::string(40, 'x') + "tail"); });
    EXPECT_EQ(caught.text, std::string(40, 'x') + "tail");
    // A panic raised by panic() carries the place of the call, here in this file, unlike the
    // converted exceptions above.
    EXPECT_EQ(caught.position.file, "tests/capture_test.cpp");
}

TEST(PanicValueLifetimeTest, CopiesOnManyThreadsBuildTheTextOnce)
{
    std::atomic<int> builds{0};
    // Built from a function instead of a string, and its text is not asked for before the readers
    // start, so the four threads may all ask for the first time at once.
    const PanicValue value = PanicValue::built([&builds] {
        builds.fetch_add(1);
        return std::string("built once");
    });
    std::vector<std::thread> readers;
    // Sized before the threads start: each writes its own element, and the vector never
    // reallocates under them.
    std::vector<std::string> texts(4);
    for (std::size_t i = 0; i < texts.size(); ++i)
        readers.emplace_back([copy = value, &texts, i] { texts[i] = std::string(copy.text().value_or("")); });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(texts, std::vector<std::string>(4, "built once"));
}

// ---------------------------------------------------------------------------------------------
// Capture handed on to new threads.

class ThreadCaptureTest : public testing::Test {
protected:
    // Runs once, before the suite's first test. Both installs are needed: one leads std::cout and
    // std::cerr to the capture slot, the other hands the creator's slot on to the threads it
    // starts. The fixture does not undo them.
    static void SetUpTestSuite()
    {
        runner::capture::install_output_capture();
        runner::execution::install_thread_start_hook();
    }
};

TEST_F(ThreadCaptureTest, ChildAndGrandchildThreadsWriteIntoTheCreatorsBuffer)
{
    // Each thread is joined before its creator writes again, which makes the order of the lines
    // certain. The four ways of writing are mixed on purpose: they must all end in the one buffer.
    const std::string output = captured([] {
        std::cout << "parent\n";
        std::thread([] {
            runner::capture::print("child\n");
            std::thread([] { std::cerr << "grandchild\n"; }).join();
            std::cout << "child again\n";
        }).join();
        runner::capture::eprint("parent again\n");
    });
    EXPECT_EQ(output, "parent\nchild\ngrandchild\nchild again\nparent again\n");
}

TEST_F(ThreadCaptureTest, CreatorsScopeIsLeftAsItWas)
{
    auto buffer = std::make_shared<CaptureBuffer>();
    auto previous = set_capture(buffer);
    std::thread([] {}).join();
    // Compares shared pointers, so it has to be the same buffer object and not merely one with
    // equal contents.
    EXPECT_EQ(runner::capture::current_capture(), buffer);
    set_capture(std::move(previous));
}

TEST_F(ThreadCaptureTest, ThreadsOfDifferentChecksKeepTheirOwnBuffers)
{
    std::vector<std::string> outputs(3);
    std::vector<std::thread> checks;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        checks.emplace_back([&outputs, i] {
            // The slot belongs to the calling thread, so the three checks can capture at the same
            // time. Each buffer has a single writer, the inner thread, and its 50 lines therefore
            // stay whole and in order.
            outputs[i] = captured([i] {
                std::thread([i] {
                    for (int line = 0; line < 50; ++line) std::cout << "check " << i << '\n';
                }).join();
            });
        });
    }
    for (auto& check : checks) check.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::string expected;
        for (int line = 0; line < 50; ++line) expected += "check " + std::to_string(i) + "\n";
        EXPECT_EQ(outputs[i], expected);
    }
}

TEST_F(ThreadCaptureTest, PanicOnAStartedThreadIsReportedIntoTheBufferAndEndsThatThreadOnly)
{
    const std::string output = captured([] {
        // An exception leaving a std::thread's function would normally terminate the process. Here
        // the panic has to be reported and stopped at the thread's start, so that join returns and
        // the parent prints its line.
        std::thread([] {
            runner::capture::print("before\n");
            raise_panic(PanicValue::fixed("in a started thread"), {"t.cpp", 5, 6});
        }).join();
        runner::capture::print("parent goes on\n");
    });
    // The thread's number varies from run to run and the note line may be absent, so the pattern
    // leaves both open; regex_match still requires the rest of the output to fit with nothing left
    // over.
    static const std::regex layout(
        "before\n\nthread '<unnamed>' \\([0-9]+\\) panicked at t.cpp:5:6:\n"
        "in a started thread\n(note: [^\n]*\n)?parent goes on\n");
    EXPECT_TRUE(std::regex_match(output, layout)) << output;
    EXPECT_FALSE(any_thread_panicking());
}

}  // namespace
