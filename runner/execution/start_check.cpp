#include "runner/execution/start_check.hpp"

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "runner/capture/capture.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/execution/classify_outcome.hpp"
#include "runner/execution/helper_threads.hpp"
#include "runner/failure/expectation.hpp"
#include "runner/failure/panic.hpp"
#include "runner/last_words/exit_guard.hpp"
#include "runner/last_words/runner_process.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/last_words/thread_check.hpp"

namespace runner::execution {

namespace {

using Clock = std::chrono::steady_clock;

// Calls `body` through the marker frame inside the catch point: the panic value it ended with, or
// the failure text it returned as one, or nothing when it succeeded.
// An exception that is not a panic is reported at `declared`, the check's own position.
template <class Body>
std::optional<failure::PanicValue> call_check_body(Body& body, failure::SourcePosition declared)
{
    check::CheckResult result;
    auto call = [&] { result = body(); };
    if (auto panic = failure::catch_panic([&] { failure::call_through_marker(call); }, declared))
        return std::move(panic->value());
    if (result) return failure::PanicValue::built(std::move(*result));
    return std::nullopt;
}

// Where an exception that leaves the check is reported: the check's own name, or the catch point for
// a check that has no source position.
failure::SourcePosition declared_position(const check::CheckDescriptor& descriptor,
                                          failure::SourceLocation at = PRC_CURRENT_LOCATION)
{
    if (descriptor.source_file.empty()) return failure::SourcePosition::from(at);
    return {descriptor.source_file, static_cast<std::uint32_t>(descriptor.start_line),
            static_cast<std::uint32_t>(descriptor.start_column)};
}

// A check with failed expectations fails, and its report ends with their count.
CheckOutcome after_expectations(CheckOutcome outcome, std::size_t failed_expectations)
{
    if (failed_expectations == 0) return outcome;
    std::string text = failure::failed_expectations_text(failed_expectations);
    if (outcome.kind == OutcomeKind::FailedWithMessage) text = std::move(outcome.message) + "\n" + text;
    return CheckOutcome::failed_with_message(std::move(text));
}

// The check function, or a benchmark body called once with a single-pass driver.
check::CheckResult call_as_check(const check::CheckBody& body)
{
    if (const auto* function = std::get_if<check::CheckFunction>(&body)) return (*function)();
    BenchmarkDriver driver(BenchmarkDriver::Mode::SinglePass);
    if (const auto* benchmark = std::get_if<check::BenchmarkAsCheck>(&body)) return benchmark->function(driver);
    return std::get<check::BenchmarkFunction>(body)(driver);
}

// Points the calling thread's capture at the check's fresh buffer for the lifetime of the scope,
// unless capture is off, and puts back what was there before.
class CheckCapture {
public:
    CheckCapture(bool no_capture, capture::CaptureScope buffer) : buffer_(std::move(buffer)), active_(!no_capture)
    {
        if (active_) previous_ = capture::set_capture(buffer_);
    }
    CheckCapture(const CheckCapture&) = delete;
    CheckCapture& operator=(const CheckCapture&) = delete;
    ~CheckCapture() { stop(); }

    void stop()
    {
        // Uncaptured output the thread still holds goes out before the check's result is reported.
        if (active_)
            capture::set_capture(std::move(previous_));
        else
            capture::flush_output();
        active_ = false;
    }
    // The captured bytes, moved out; the buffer takes no more.
    capture::CapturedOutput take_output() { return buffer_->take(); }
    const capture::CaptureScope& buffer() const noexcept { return buffer_; }

private:
    capture::CaptureScope buffer_;
    capture::CaptureScope previous_;
    bool active_;
};

// Points the calling thread's helper-thread record at the check's fresh one while the check runs,
// with capture on or off, and puts back what was there before.
class CheckThreads {
public:
    explicit CheckThreads(HelperThreadsScope record)
        : record_(std::move(record)), previous_(set_helper_threads(record_))
    {
    }
    CheckThreads(const CheckThreads&) = delete;
    CheckThreads& operator=(const CheckThreads&) = delete;
    ~CheckThreads() { set_helper_threads(std::move(previous_)); }

    // Whether a thread the check started ended by a panic before now; later ones no longer count.
    bool close() noexcept { return record_->close(); }

private:
    HelperThreadsScope record_;
    HelperThreadsScope previous_;
};

// Makes sure the runner hears of the check however its routine ends. A routine that ends without
// sending the check's result (its thread ended early by pthread_exit or cancellation, whose forced
// unwinding passes every catch point, or the result could not be made, for lack of memory) leaves a
// missing result, which the runner reports as a failure of the check with its captured output. On
// the runner's own thread an early end stops the run: the process ends with 101, naming the check.
class ResultGuard {
public:
    ResultGuard(ResultSender results, selection::CheckId id, const check::CheckDescriptor& descriptor,
                capture::CaptureScope output) noexcept
        : results_(std::move(results)), id_(id), descriptor_(descriptor), output_(std::move(output))
    {
    }
    ResultGuard(const ResultGuard&) = delete;
    ResultGuard& operator=(const ResultGuard&) = delete;
    ~ResultGuard()
    {
        if (sent_) return;
        if (!body_returned_ && last_words::on_initial_thread()) last_words::end_for_runner_thread_end();
        (void)results_->send_missing(
            {id_, descriptor_, body_returned_ ? no_result_text : ended_early_text, std::move(output_)});
    }

    void body_returned() noexcept { body_returned_ = true; }
    void sent() noexcept { sent_ = true; }

private:
    static constexpr const char* ended_early_text =
        "the test's thread ended before the test returned (pthread_exit or cancellation)";
    static constexpr const char* no_result_text = "the test's thread ended without reporting a result";

    ResultSender results_;
    selection::CheckId id_;
    check::CheckDescriptor descriptor_;
    capture::CaptureScope output_;
    bool body_returned_ = false;
    bool sent_ = false;
};

// What a worker thread runs: one check from start to its completed record on the queue.
struct CheckRoutine {
    selection::CheckId id;
    check::CheckEntry entry;
    bool no_capture;
    std::optional<options::TimeLimits> time_limits;
    ResultSender results;
    // Whether the run time is measured: with time limits, and for the harness's document, which
    // shows every check's time. Otherwise no clock is read.
    bool measure_time;
    // The check's output and the record of the threads it starts, made by the thread that starts
    // the check, which frees them too: a check that allocates nothing has its worker allocate
    // nothing.
    capture::CaptureScope output = std::make_shared<capture::CaptureBuffer>();
    HelperThreadsScope helpers = std::make_shared<HelperThreads>();

    void operator()()
    {
        // Before the capture: threads the check starts take both on.
        const last_words::ThreadCheckScope own(entry.descriptor.name);
        CheckCapture capture(no_capture, output);
        // Listed as running while the body runs; an early end of the thread unwinds the guard first,
        // so that the last words on the runner's own thread still find the check listed.
        std::optional<last_words::RunningCheckScope> running(std::in_place, entry.descriptor.name);
        ResultGuard guard(results, id, entry.descriptor, capture.buffer());
        CheckThreads threads(helpers);
        const std::optional<Clock::time_point> start = measure_time ? std::optional(Clock::now()) : std::nullopt;
        auto body = [this] { return call_as_check(entry.body); };
        (void)failure::take_failed_expectations();
        const std::optional<failure::PanicValue> panic = call_check_body(body, declared_position(entry.descriptor));
        running.reset();
        const auto run_time = start ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *start)
                                    : std::chrono::nanoseconds::zero();
        const std::size_t failed_expectations = failure::take_failed_expectations();
        last_words::end_if_forked_child(panic.has_value() || failed_expectations != 0);
        guard.body_returned();
        std::optional<std::chrono::nanoseconds> duration;
        if (time_limits) duration = run_time;
        capture.stop();

        CheckOutcome outcome = after_expectations(
            classify_outcome(entry.descriptor, panic ? &*panic : nullptr, time_limits, duration), failed_expectations);
        if (threads.close()) outcome = after_helper_thread_panic(std::move(outcome));
        CompletedCheck completed{id, std::move(entry.descriptor), std::move(outcome), duration, capture.take_output()};
        completed.run_time = run_time;
        if (panic) completed.failure_text = std::string(panic->text().value_or(std::string_view()));
        results->send(std::move(completed));
        guard.sent();
    }
};

// A benchmark measured on the calling thread; no duration, no time limit.
void run_benchmark(const options::RunOptions& options, selection::CheckId id, check::CheckEntry entry,
                   const ResultSender& results)
{
    const last_words::ThreadCheckScope own(entry.descriptor.name);
    CheckCapture capture(options.no_capture, std::make_shared<capture::CaptureBuffer>());
    // As in a check routine: listed as running until the body is over, the guard unwound first.
    std::optional<last_words::RunningCheckScope> running(std::in_place, entry.descriptor.name);
    ResultGuard guard(results, id, entry.descriptor, capture.buffer());
    CheckThreads threads(std::make_shared<HelperThreads>());
    BenchmarkDriver driver(BenchmarkDriver::Mode::Measure);
    const check::BenchmarkFunction function = std::get<check::BenchmarkFunction>(entry.body);
    auto body = [&] { return function(driver); };
    (void)failure::take_failed_expectations();
    const bool failed = call_check_body(body, declared_position(entry.descriptor)).has_value() ||
                        failure::take_failed_expectations() != 0;
    running.reset();
    last_words::end_if_forked_child(failed);
    guard.body_returned();
    capture.stop();
    CheckOutcome outcome = classify_benchmark(failed, driver);
    if (threads.close()) outcome = after_helper_thread_panic(std::move(outcome));
    results->send(
        CompletedCheck{id, std::move(entry.descriptor), std::move(outcome), std::nullopt, capture.take_output()});
    guard.sent();
}

}  // namespace

RunningCheck start_check(const options::RunOptions& options, bool force_ignore, selection::CheckId id,
                         check::CheckEntry entry, const ResultSender& results, const WorkerSettings& settings,
                         ThreadPlacement placement)
{
    if (force_ignore || entry.descriptor.ignored) {
        results->send(CompletedCheck{id, std::move(entry.descriptor), CheckOutcome::ignored(), std::nullopt, {}});
        return {};
    }
    if (std::holds_alternative<check::BenchmarkFunction>(entry.body)) {
        run_benchmark(options, id, std::move(entry), results);
        return {};
    }

    std::string name(entry.descriptor.name);
    const bool measure_time = options.time_limits.has_value() || options.junit_file.has_value();
    std::function<void()> routine =
        CheckRoutine{id, std::move(entry), options.no_capture, options.time_limits, results, measure_time};
    auto started = try_start_thread(std::move(name), routine, settings.stack_size, settings.create_thread, placement);
    if (auto* thread = std::get_if<Thread>(&started)) return {std::move(*thread)};

    const std::error_code error = std::get<std::error_code>(started);
    // The system is short of threads for now: the check runs here, to completion.
    if (error.value() == EAGAIN) {
        routine();
        return {};
    }
    failure::raise_panic(failure::PanicValue::built("failed to spawn thread to run test: " + os_error_text(error)),
                         failure::SourcePosition::from(failure::SourceLocation::current()));
}

void join_check(RunningCheck running, CompletedCheck& completed)
{
    if (running.thread.joinable() && running.thread.join())
        completed.outcome = after_thread_panic(std::move(completed.outcome));
}

CompletedCheck join_and_receive(RunningCheck running, ResultQueue& results)
{
    const bool panicked = running.thread.joinable() && running.thread.join();
    CompletedCheck completed = results.receive();
    if (panicked) completed.outcome = after_thread_panic(std::move(completed.outcome));
    return completed;
}

}  // namespace runner::execution
