// How a check ended, and the record that carries it from the worker to the report writers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/capture/captured_output.hpp"
#include "runner/check/check_entry.hpp"
#include "runner/selection/run_plan.hpp"

namespace runner::execution {

// Nanoseconds per iteration over a benchmark's samples.
struct SampleSummary {
    double sum = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;

    friend bool operator==(const SampleSummary&, const SampleSummary&) = default;
};

struct BenchMeasurement {
    SampleSummary statistics;
    // Megabytes (10^6 bytes) per second; 0 when the benchmark set no bytes per iteration.
    std::uint64_t throughput = 0;

    friend bool operator==(const BenchMeasurement&, const BenchMeasurement&) = default;
};

enum class OutcomeKind { Ok, Failed, FailedWithMessage, Ignored, Measured, TimeLimitExceeded };

struct CheckOutcome {
    OutcomeKind kind = OutcomeKind::Ok;
    // The text the report writers show, for FailedWithMessage.
    std::string message;
    // The benchmark's figures, for Measured.
    BenchMeasurement measurement;

    static CheckOutcome ok() { return {}; }
    static CheckOutcome failed() { return {OutcomeKind::Failed, {}, {}}; }
    static CheckOutcome failed_with_message(std::string text)
    {
        return {OutcomeKind::FailedWithMessage, std::move(text), {}};
    }
    static CheckOutcome ignored() { return {OutcomeKind::Ignored, {}, {}}; }
    static CheckOutcome measured(BenchMeasurement figures) { return {OutcomeKind::Measured, {}, figures}; }
    static CheckOutcome time_limit_exceeded() { return {OutcomeKind::TimeLimitExceeded, {}, {}}; }

    // Failed, FailedWithMessage and TimeLimitExceeded: the outcomes that fail a run.
    bool is_failure() const noexcept
    {
        return kind == OutcomeKind::Failed || kind == OutcomeKind::FailedWithMessage ||
               kind == OutcomeKind::TimeLimitExceeded;
    }

    friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};

struct CompletedCheck {
    selection::CheckId id = 0;
    check::CheckDescriptor descriptor;
    CheckOutcome outcome;
    // Measured execution time: present only when time limits are set and the check function ran.
    std::optional<std::chrono::nanoseconds> duration;
    // Everything captured while the check ran, its failure report included, in the pieces it was
    // captured in.
    capture::CapturedOutput output;
    // How long the check function ran, measured when times are reported or enforced and when the
    // harness's document is written (it shows every check's time); zero otherwise, and when it
    // did not run on a worker.
    std::chrono::nanoseconds run_time{};
    // The text of the panic (or of the returned failure) that ended the check, when it had one.
    std::string failure_text;
};

}  // namespace runner::execution
