// The JUnit XML report: results are held until the run ends and written as one document on one line.
// Two documents share the writer: the junit format's on standard output, whose bytes are fixed,
// and the harness's at the path a test harness names, which its readers merge across shards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "runner/capture/captured_output.hpp"
#include "runner/last_words/crash_output.hpp"
#include "runner/last_words/signal_safe_text.hpp"
#include "runner/report/last_words_log.hpp"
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
//
// Each check's piece is rendered when it finishes and kept until the end, all but the captured
// output it shows: that is kept as the check's output (shared, not copied) and rendered only when
// the document is written, a slice at a time. So the process's last words (last_words/crash_output.hpp)
// can complete the document when the run dies: the pieces so far with their outputs, then each
// check still running as a failure naming the cause, with the dying thread's captured output, then
// the suite's end.
class JunitReporter final : public Reporter, public last_words::LastWordsReport {
public:
    // The junit format's document on `sink`. When `death_descriptor` names the descriptor that the
    // sink writes to (standard output), a dying run completes the document there, in place of the
    // raw output of the dying check.
    explicit JunitReporter(OutputSink sink, std::optional<int> death_descriptor = std::nullopt);

    // The harness's document, for the file at `path`: every check a test case (an ignored one with
    // <skipped message="{reason}"/>), times measured whether or not they are reported, failures with
    // the message of the panic's first line, and the suite named `suite_name`. The document is
    // written to a file beside `path` ("{path}.{pid}.tmp", created now, 0666 less the umask) and
    // renamed to `path` when it is complete, at the end of the run or at its death; a file already
    // at `path` is removed now, so that a run killed outright leaves none. A `path` that names
    // something other than a regular file (a device) is written directly. The error is the one
    // that kept the file from being created.
    static std::variant<std::unique_ptr<JunitReporter>, std::error_code> harness_file(const std::string& path,
                                                                                      std::string suite_name);

    ~JunitReporter() override;
    JunitReporter(const JunitReporter&) = delete;
    JunitReporter& operator=(const JunitReporter&) = delete;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code check_completed(const execution::CompletedCheck& check, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    bool shows_tally_output() const override { return false; }

    void complete_at_death(const last_words::DeathNotice& notice) noexcept override;
    bool replaces_reveal() const noexcept override { return style_ == Style::Console && death_descriptor_; }

private:
    enum class Style { Console, Harness };

    // What a check still running at a death needs: its name (a view of the check table) and kind.
    struct StartedCheck {
        const char* name;
        std::size_t name_size;
        check::CheckKind kind;
    };

    // Where a kept output goes in the document: before the piece byte at `at`.
    struct OutputMark {
        std::size_t at;
        capture::CapturedOutput* output;
    };

    JunitReporter(OutputSink sink, Style style, std::optional<int> death_descriptor);

    void add_piece(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                   std::chrono::nanoseconds time, const capture::CapturedOutput& output, bool show_output,
                   std::string_view failure_text);
    std::string suite_opening(std::size_t failures, std::size_t tests, std::size_t skipped) const;
    check::CheckKind started_kind(std::string_view name) const noexcept;
    void add_dying_case(last_words::SignalSafeText& out, std::string_view name, std::string_view message,
                        bool with_output) const noexcept;
    void finish_registration() noexcept;
    void add_finished_cases(last_words::SignalSafeText& out) const noexcept;
    void append_piece(std::string_view text);
    std::error_code write_output(std::string& document, capture::CapturedOutput& output);

    OutputSink sink_;
    Style style_;
    std::optional<int> death_descriptor_;
    // The harness file: the descriptor written at a death, the file written until it is complete,
    // and its final name; both paths empty when the file is written directly.
    std::string temporary_path_;
    std::string final_path_;
    bool renamed_ = false;
    // The suite's opening up to its failure count, fixed when the writer is made.
    std::string suite_prefix_;

    // The pieces of finished checks, in completion order, the outputs they show and where, and the
    // counts that go with them. A mark is published before the piece text around it, and counts
    // only once that text is published too. The outputs never move while the log is read.
    LastWordsLog<char, 64 * 1024> pieces_;
    std::size_t piece_bytes_ = 0;
    LastWordsLog<OutputMark, 256> output_marks_;
    std::deque<capture::CapturedOutput> outputs_;
    LastWordsLog<StartedCheck, 512> started_;
    std::atomic<std::size_t> failures_{0};
    std::atomic<std::size_t> ignored_{0};
    std::atomic<std::size_t> total_{0};
    bool registered_ = false;
};

}  // namespace runner::report
