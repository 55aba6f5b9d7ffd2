// The JUnit XML report: results are held until the run ends and written as one document on one line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

// The class of a unit check whose name has no "::": the check sits at the top of the namespace tree.
inline constexpr std::string_view top_level_class = "global";

struct ClassAndName {
    std::string class_name;
    std::string name;

    friend bool operator==(const ClassAndName&, const ClassAndName&) = default;
};

// A check's class and name in the report, by kind. Unit: the name split at every "::", the last part
// the name and the others, joined by "::", the class (`top_level_class` for a single part).
// Integration and unknown: the class "integration" or "unknown" and the full name. Documentation:
// the name split at " - " into two parts, class and name, each trimmed of white space at both ends;
// a name that does not split into exactly two parts gets the class "documentation" and the full name.
ClassAndName split_class_name(const check::CheckDescriptor& descriptor);

// Writes the XML declaration when the run begins and the rest of the document when it ends. Never
// colours; the listing and progress operations write nothing.
class JunitReporter final : public Reporter {
public:
    explicit JunitReporter(OutputSink sink) : sink_(std::move(sink)) {}

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    bool shows_tally_output() const override { return false; }

private:
    struct Result {
        check::CheckDescriptor descriptor;
        execution::CheckOutcome outcome;
        std::chrono::nanoseconds duration;
        capture::CapturedOutput output;
    };

    OutputSink sink_;
    // In completion order.
    std::vector<Result> results_;
};

}  // namespace runner::report
