/*
 * Turns the calls of a listing or a run into lines of JSON. A `Line` gathers members in the order
 * they are added, and its finished text goes to the sink, for a run by way of `write_run_line`.
 * Given a death descriptor, the writer is also registered for the last words from `begin_run`
 * until `end_run` or its destruction. A death in that time leads to `complete_at_death`, which
 * bypasses `Line` and the sink and writes the closing events straight to the descriptor.
 */
#include "runner/report/json_reporter.hpp"

#include <cmath>
#include <iterator>
#include <string>

#include "runner/capture/capture.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/report/last_words_text.hpp"
#include "runner/report/lossy_utf8.hpp"
#include "runner/report/number_text.hpp"
#include "runner/text/json_escape.hpp"

namespace runner::report {

namespace {

// Builds one line: "{ " members separated by ", " " }\n".
class Line {
public:
    // Only the value is escaped. Keys go out as they are, so they must be literals that need no
    // escaping.
    Line& text(std::string_view key, std::string_view value)
    {
        open(key);
        text_ += '"';
        text::append_escaped_json(text_, value);
        text_ += '"';
        return *this;
    }
    // The value is written without quotes or escaping, so it must already be valid JSON, such as a
    // number, true, false or null.
    Line& bare(std::string_view key, std::string_view value)
    {
        open(key);
        text_ += value;
        return *this;
    }
    // Callers cast other integer types to 64 bits: an int, for one, converts equally well to this
    // overload and to the double one, and the call would be ambiguous.
    Line& number(std::string_view key, std::uint64_t value) { return bare(key, std::to_string(value)); }
    Line& number(std::string_view key, double value) { return bare(key, json_number(value)); }
    Line& flag(std::string_view key, bool value) { return bare(key, value ? "true" : "false"); }

    // The string member `key` with the captured output decoded as UTF-8 and escaped. A line that
    // grows past a piece on the way is written to `sink` in pieces (the line so far, then a piece
    // at a time), so that a large output is never held whole; a smaller line stays one write.
    std::error_code output(std::string_view key, const capture::CapturedOutput& captured, OutputSink& sink)
    {
        open(key);
        text_ += '"';
        const std::error_code error = for_each_decoded_piece(captured, [this, &sink](std::string_view piece) {
            text::append_escaped_json(text_, piece);
            // The size counts the members already in the line and what escaping added, not just
            // this piece. Below the limit the text stays here and goes out with the rest of the
            // line.
            if (text_.size() < decoded_piece_size) return std::error_code();
            const std::error_code written = sink.write(text_);
            // Only the text is emptied; `first_` stays false, so a member added after the output
            // still begins with a comma and not a new brace.
            text_.clear();
            return written;
        });
        text_ += '"';
        return error;
    }

    // Moves the text out, so it is the last call on a line. The opening brace comes from the first
    // member, so a line needs at least one.
    std::string finish()
    {
        text_ += " }\n";
        return std::move(text_);
    }

private:
    // The first member opens the object and later ones are set off by a comma: "type" then "event"
    // gives { "type": "suite", "event": "discovery" } once finished.
    void open(std::string_view key)
    {
        text_ += first_ ? "{ \"" : ", \"";
        first_ = false;
        text_ += key;
        text_ += "\": ";
    }

    std::string text_;
    bool first_ = true;
};

}  // namespace

std::string json_number(double value) { return std::isfinite(value) ? shortest_decimal(value) : "null"; }

std::error_code JsonReporter::begin_listing()
{
    return sink_.write(Line().text("type", "suite").text("event", "discovery").finish());
}

std::error_code JsonReporter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    // Every line of a listing has the same keys: a check without an ignore reason gets an empty
    // "ignore_message", while a run's "ignored" event leaves "message" out.
    return sink_.write(Line()
                           .text("type", kind)
                           .text("event", "discovered")
                           .text("name", descriptor.name)
                           .flag("ignore", descriptor.ignored)
                           .text("ignore_message", descriptor.ignore_reason.value_or(""))
                           .text("source_path", descriptor.source_file)
                           .number("start_line", static_cast<std::uint64_t>(descriptor.start_line))
                           .number("start_col", static_cast<std::uint64_t>(descriptor.start_column))
                           .number("end_line", static_cast<std::uint64_t>(descriptor.end_line))
                           .number("end_col", static_cast<std::uint64_t>(descriptor.end_column))
                           .finish());
}

std::error_code JsonReporter::end_listing(const ListingTally& tally)
{
    return sink_.write(Line()
                           .text("type", "suite")
                           .text("event", "completed")
                           .number("tests", static_cast<std::uint64_t>(tally.tests))
                           .number("benchmarks", static_cast<std::uint64_t>(tally.benchmarks))
                           .number("total", static_cast<std::uint64_t>(tally.tests + tally.benchmarks))
                           .number("ignored", static_cast<std::uint64_t>(tally.ignored))
                           .finish());
}

std::error_code JsonReporter::begin_run(std::size_t count, std::optional<std::uint64_t> seed)
{
    // The flag keeps a repeated `begin_run` from registering the same object twice.
    if (death_descriptor_ && !registered_) {
        last_words::register_last_words_report(this);
        registered_ = true;
    }
    Line line;
    line.text("type", "suite").text("event", "started").number("test_count", static_cast<std::uint64_t>(count));
    if (seed) line.number("shuffle_seed", *seed);
    return write_run_line(line.finish());
}

std::error_code JsonReporter::check_started(const check::CheckDescriptor& descriptor)
{
    return write_run_line(Line().text("type", "test").text("event", "started").text("name", descriptor.name).finish());
}

// The "timeout" event only says that the check is taking long. A check that exceeds its time limit
// is reported by `check_finished` as "failed" with a reason.
std::error_code JsonReporter::check_running_long(const check::CheckDescriptor& descriptor)
{
    return write_run_line(Line().text("type", "test").text("event", "timeout").text("name", descriptor.name).finish());
}

std::error_code JsonReporter::check_finished(const check::CheckDescriptor& descriptor,
                                             const execution::CheckOutcome& outcome,
                                             std::optional<std::chrono::nanoseconds> duration,
                                             const capture::CapturedOutput& output, const RunTally& tally)
{
    using execution::OutcomeKind;
    Line line;
    // A measured check gets a line of its own shape and returns early, so its captured output is
    // not shown. The deviation is the whole spread: a minimum of 90 and a maximum of 130 give 40.
    // A throughput of zero leaves its member out.
    if (outcome.kind == OutcomeKind::Measured) {
        const auto& statistics = outcome.measurement.statistics;
        line.text("type", "bench")
            .text("name", descriptor.name)
            .number("median", statistics.median)
            .number("deviation", statistics.max - statistics.min);
        if (outcome.measurement.throughput != 0) line.number("mib_per_second", outcome.measurement.throughput);
        return write_run_line(line.finish());
    }

    // The default stands for all the remaining kinds: a plain failure, one with a message and an
    // exceeded time limit.
    std::string_view event = "failed";
    if (outcome.kind == OutcomeKind::Ok) event = "ok";
    if (outcome.kind == OutcomeKind::Ignored) event = "ignored";
    line.text("type", "test").text("name", descriptor.name).text("event", event);
    if (duration) line.number("exec_time", to_seconds(*duration));
    if (!output.empty() && (tally.show_output || outcome.kind != OutcomeKind::Ok)) {
        // On an error part of the line may already be out, so the rest is given up and nothing
        // more is written for this check.
        if (auto error = line.output("stdout", output, sink_)) return error;
    }
    switch (outcome.kind) {
    case OutcomeKind::FailedWithMessage: line.text("message", outcome.message); break;
    case OutcomeKind::Ignored:
        if (descriptor.ignore_reason) line.text("message", *descriptor.ignore_reason);
        break;
    case OutcomeKind::TimeLimitExceeded: line.text("reason", "time limit exceeded"); break;
    default: break;
    }
    return write_run_line(line.finish());
}

std::error_code JsonReporter::end_run(RunTally& tally)
{
    // Unregistered before the closing suite line, so that a later death adds no test events behind
    // the end of the stream.
    finish_registration();
    Line line;
    line.text("type", "suite")
        .text("event", tally.passed_run() ? "ok" : "failed")
        .number("passed", static_cast<std::uint64_t>(tally.passed))
        .number("failed", static_cast<std::uint64_t>(tally.failed))
        .number("ignored", static_cast<std::uint64_t>(tally.ignored))
        .number("measured", static_cast<std::uint64_t>(tally.measured))
        .number("filtered_out", static_cast<std::uint64_t>(tally.filtered_out));
    if (tally.elapsed) line.number("exec_time", to_seconds(*tally.elapsed));
    return write_run_line(line.finish());
}

// Covers a run that never reached `end_run`: the registration holds a pointer to this object and
// must not outlive it.
JsonReporter::~JsonReporter() { finish_registration(); }

void JsonReporter::finish_registration() noexcept
{
    if (!registered_) return;
    last_words::unregister_last_words_report(this);
    registered_ = false;
}

std::error_code JsonReporter::write_run_line(const std::string& line)
{
    // A line that is being written when the process dies is let finish before the last words.
    const last_words::ReportUpdate update;
    return sink_.write(line);
}

namespace {

// A fixed array on the stack, so that collecting names at death allocates nothing. It holds views,
// not copies of the names.
struct RunningNames {
    std::string_view names[256];
    std::size_t count = 0;
};

void collect_running(std::string_view name, void* context)
{
    auto& running = *static_cast<RunningNames*>(context);
    // Names beyond the 256th are dropped, and those checks get no closing event.
    if (running.count < std::size(running.names)) running.names[running.count++] = name;
}

void add_captured_json(std::string_view bytes, void* context)
{
    add_json_string(*static_cast<last_words::SignalSafeText*>(context), bytes);
}

}  // namespace

void JsonReporter::complete_at_death(const last_words::DeathNotice& notice) noexcept
{
    if (!death_descriptor_) return;
    RunningNames running;
    (void)last_words::for_each_running_check(&collect_running, &running);
    std::string_view dying = notice.dying_check;
    // When the dying thread names no check, the death is put down to the running check only if
    // there is exactly one. With two running, `dying` stays empty, so both get the general message
    // and neither gets the output.
    if (dying.empty() && running.count == 1) dying = running.names[0];
    last_words::DeathCause others;
    others.add("the run ended while this test was running: ").add(notice.cause);

    last_words::SignalSafeText out(*death_descriptor_);
    for (std::size_t i = 0; i < running.count; ++i) {
        const bool is_dying = running.names[i] == dying;
        out.add("{ \"type\": \"test\", \"name\": \"");
        add_json_string(out, running.names[i]);
        out.add("\", \"event\": \"failed\"");
        // Only the dying check's event asks for the buffer; without one the "stdout" member is
        // left out.
        const capture::CaptureBuffer* buffer = is_dying ? capture::current_capture_buffer() : nullptr;
        if (buffer != nullptr) {
            // The quotes are written whatever the visit returns, so the string is closed even if
            // no bytes arrive.
            out.add(", \"stdout\": \"");
            (void)buffer->visit_if_free(&add_captured_json, &out);
            out.add("\"");
        }
        out.add(", \"message\": \"");
        add_json_string(out, is_dying ? notice.cause : others.text());
        out.add("\" }\n");
        // Each event is a line of its own, whole before the next begins.
        out.flush();
    }
}

}  // namespace runner::report
