// The JSON event stream: one JSON object per line for each operation of a run or a listing.
#pragma once

#include <optional>
#include <string>

#include "runner/last_words/crash_output.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

// Lines have fixed spacing ("{ ", "\"key\": value", ", ", " }") and a fixed key order; each is built
// whole and written with one write, so that no other output lands inside it, except a result line
// whose captured output makes it larger than a piece (lossy_utf8.hpp): that one goes out in pieces.
// Never colours.
//
// When `death_descriptor` names the descriptor the sink writes to (standard output), a run that
// dies still ends its stream in events: each check still running gets its "failed" line, with the
// cause as "message" and, for the dying thread's check, its captured output as "stdout", in place
// of the raw output the last words would otherwise show.
class JsonReporter final : public Reporter, public last_words::LastWordsReport {
public:
    explicit JsonReporter(OutputSink sink, std::optional<int> death_descriptor = std::nullopt)
        : sink_(std::move(sink)), death_descriptor_(death_descriptor)
    {
    }
    ~JsonReporter() override;
    JsonReporter(const JsonReporter&) = delete;
    JsonReporter& operator=(const JsonReporter&) = delete;

    std::error_code begin_listing() override;
    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;
    std::error_code end_listing(const ListingTally& tally) override;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    bool shows_tally_output() const override { return false; }

    void complete_at_death(const last_words::DeathNotice& notice) noexcept override;
    bool replaces_reveal() const noexcept override { return death_descriptor_.has_value(); }

private:
    std::error_code write_run_line(const std::string& line);
    void finish_registration() noexcept;

    OutputSink sink_;
    std::optional<int> death_descriptor_;
    bool registered_ = false;
};

// A number as the stream writes a double: the shortest round-trip form in positional notation, or
// null for an infinity or NaN, which JSON cannot hold.
std::string json_number(double value);

}  // namespace runner::report
