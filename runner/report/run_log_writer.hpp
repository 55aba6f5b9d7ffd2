// The run log as a report writer: a plain-text file with one line per listed or finished check.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "runner/io/descriptor_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

// Writes "{kind} {name}\n" for each listed check and, for each finished check, "{result} {name}",
// " <{seconds}>" when it has a duration, and a line end; {result} is "ok", "failed", "failed:
// {message}", "ignored" or "ignored: {reason}", the benchmark's figures, or "failed (time limit
// exceeded)". Each line is one write, so a process that dies between lines leaves only whole lines
// behind. It reads nothing from the tally.
class RunLogWriter final : public Reporter {
public:
    explicit RunLogWriter(io::DescriptorSink log) : log_(std::move(log)) {}

    // A writer on the log at `path`, created (or truncated) now; or the error that kept the log from
    // being created.
    static std::variant<std::unique_ptr<RunLogWriter>, std::error_code> create(const std::string& path);

    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    bool shows_tally_output() const override { return false; }

private:
    io::DescriptorSink log_;
};

}  // namespace runner::report
