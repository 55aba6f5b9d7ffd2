#include "tests/capture_fixture/capture_checks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <source_location>
#include <stdexcept>
#include <thread>

#include "runner/check/check_list.hpp"
#include "runner/execution/helper_threads.hpp"
#include "runner/failure/assertion.hpp"
#include "runner/failure/panic.hpp"
#include "tests/capture_fixture/failing_allocation.hpp"
#include "tests/support/described.hpp"

namespace capture_fixture {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

void passes_before() { std::cout << before_text; }

void passes_after() { std::cout << after_text; }

void prints_a_mebibyte()
{
    static const std::string text = mebibyte_text();
    const std::size_t half = text.size() / 2;
    std::cout.write(text.data(), static_cast<std::streamsize>(half));
    std::fwrite(text.data() + half, 1, text.size() - half, stdout);
}

// A thread the check starts and joins fails an assertion after printing.
void thread_asserts()
{
    std::thread([] {
        std::printf("%s", helper_prints_text.data());
        RUNNER_ASSERT_EQ(1 + 1, 3);
    }).join();
}

// A thread the check starts and joins throws an exception that is not a panic.
void thread_throws()
{
    std::thread([] { throw std::runtime_error("the helper thread throws"); }).join();
}

std::atomic<bool> late_panic_over{false};

// Set during the unwinding of the late panic, after its report is written.
struct MarksLatePanicOver {
    ~MarksLatePanicOver() { late_panic_over.store(true); }
};

// A detached thread that panics only once its check's result has been sent.
void detached_thread_panics_later()
{
    std::thread([] {
        const MarksLatePanicOver marks;
        const runner::execution::HelperThreadsScope check = runner::execution::current_helper_threads();
        while (check && !check->closed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runner::failure::panic("the detached thread panics after its check finished");
    }).detach();
}

// Keeps the run going until the detached thread's panic is over, so that it is reported.
void waits_for_the_late_panic()
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!late_panic_over.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void print_mixed()
{
    std::cout << "cout 1\n";
    std::printf("printf %d\n", 2);
    std::puts("puts 3");
    std::fputs("fputs to stderr 4\n", stderr);
    std::fwrite("fwrite 5\n", 1, 9, stdout);
    std::putchar('6');
    std::putchar('\n');
    std::cerr << "cerr 7\n";
    std::fprintf(stderr, "fprintf to stderr %d\n", 8);
    std::fputs("fputs 9\n", stdout);
}

void mixes_c_and_cpp_output() { print_mixed(); }

void mixes_then_fails()
{
    print_mixed();
    runner::failure::panic("fails after printing");
}

// A panic whose text is built while every allocation of the thread fails.
void panics_without_memory()
{
    runner::failure::PanicValue value =
        runner::failure::PanicValue::built([] { return std::string("a text that needs memory to be built"); });
    const FailingAllocations failing;
    runner::failure::raise_panic(std::move(value),
                                 runner::failure::SourcePosition::from(std::source_location::current()));
}

// A thread that throws std::bad_alloc while every allocation of the thread fails.
void thread_throws_without_memory()
{
    std::thread([] {
        fail_allocations(true);
        throw std::bad_alloc();
    }).join();
}

}  // namespace

std::vector<CheckEntry> capture_checks(std::size_t big_checks)
{
    std::vector<CheckEntry> table{
        CheckEntry{described("capture::a_passes_before"), check_function<&passes_before>},
        CheckEntry{described("capture::helper::detached_thread_panics_later"),
                   check_function<&detached_thread_panics_later>},
        CheckEntry{described("capture::helper::thread_asserts"), check_function<&thread_asserts>},
        CheckEntry{described("capture::helper::thread_throws"), check_function<&thread_throws>},
        CheckEntry{described("capture::helper::waits_for_the_late_panic"), check_function<&waits_for_the_late_panic>},
        CheckEntry{described("capture::memory::panics_without_memory"), check_function<&panics_without_memory>},
        CheckEntry{described("capture::memory::thread_throws_without_memory"),
                   check_function<&thread_throws_without_memory>},
        CheckEntry{described("capture::stdio::mixes_c_and_cpp_output"), check_function<&mixes_c_and_cpp_output>},
        CheckEntry{described("capture::stdio::mixes_then_fails"), check_function<&mixes_then_fails>},
        CheckEntry{described("capture::z_passes_after"), check_function<&passes_after>},
    };
    add_pending_checks(table);
    add_huge_checks(table);
    add_output_checks(table);
    add_stream_checks(table);
    // The names live as long as the process: descriptors only view them.
    static std::deque<std::string> big_names;
    for (std::size_t i = 0; i < big_checks; ++i) {
        char number[8];
        std::snprintf(number, sizeof(number), "%04zu", i % 10000);
        big_names.push_back("capture::big::prints_a_mebibyte_" + std::string(number));
        table.push_back(CheckEntry{described(big_names.back()), check_function<&prints_a_mebibyte>});
    }
    std::sort(table.begin(), table.end(),
              [](const CheckEntry& a, const CheckEntry& b) { return a.descriptor.name < b.descriptor.name; });
    return table;
}

}  // namespace capture_fixture
