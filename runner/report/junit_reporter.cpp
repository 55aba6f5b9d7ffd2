#include "runner/report/junit_reporter.hpp"

#include <algorithm>
#include <cstdint>

#include "runner/report/number_text.hpp"
#include "runner/report/xml_text.hpp"
#include "runner/text/utf8.hpp"
#include "runner/text/white_space.hpp"

namespace runner::report {

namespace {

// The document goes out in pieces of about this size.
constexpr std::size_t flush_size = 64 * 1024;

// `text` without white space (in the Unicode sense) at either end.
std::string_view trim(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = text::white_space_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    // Trailing white space: find the start of the last character by stepping over continuation bytes.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(text, start, code_point);
        if (length != end - start || !text::is_white_space(code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Appends the CDATA block of `output` to `document`, writing the document so far to `sink` each
// time it grows past `flush_size`: a large output is never held whole, in any form.
std::error_code append_output_block(std::string& document, const capture::CapturedOutput& output, OutputSink& sink)
{
    CdataWriter block(document);
    for (std::string_view piece : output) {
        while (!piece.empty()) {
            const std::string_view slice = piece.substr(0, std::min(piece.size(), flush_size));
            piece.remove_prefix(slice.size());
            block.add(slice, document);
            if (document.size() < flush_size) continue;
            if (auto error = sink.write(document)) return error;
            document.clear();
        }
    }
    block.finish(document);
    return {};
}

std::string attribute(std::string_view key, std::string_view value)
{
    return " " + std::string(key) + "=\"" + escape_xml_attribute(value) + "\"";
}

}  // namespace

ClassAndName split_class_name(const check::CheckDescriptor& descriptor)
{
    const std::string_view name = descriptor.name;
    switch (descriptor.kind) {
    case check::CheckKind::Unit: {
        const std::size_t last = name.rfind("::");
        if (last == std::string_view::npos) return {std::string(top_level_class), std::string(name)};
        return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case check::CheckKind::Integration: return {"integration", std::string(name)};
    case check::CheckKind::Documentation: {
        const std::size_t split = name.find(" - ");
        if (split == std::string_view::npos || name.find(" - ", split + 3) != std::string_view::npos) {
            return {"documentation", std::string(name)};
        }
        return {std::string(trim(name.substr(0, split))), std::string(trim(name.substr(split + 3)))};
    }
    case check::CheckKind::Unknown: return {"unknown", std::string(name)};
    }
    return {"unknown", std::string(name)};
}

std::error_code JunitReporter::begin_run(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/)
{
    return sink_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

std::error_code JunitReporter::check_finished(const check::CheckDescriptor& descriptor,
                                              const execution::CheckOutcome& outcome,
                                              std::optional<std::chrono::nanoseconds> duration,
                                              const capture::CapturedOutput& output, const RunTally& tally)
{
    // Only what the document will show is kept: the output of failures, and of successes with
    // --show-output. Kept as a copy that shares the output's pieces, not their bytes.
    const bool shown = outcome.is_failure() || (outcome.kind == execution::OutcomeKind::Ok && tally.show_output);
    results_.push_back(Result{descriptor, outcome, duration.value_or(std::chrono::nanoseconds::zero()),
                              shown ? output : capture::CapturedOutput()});
    return {};
}

std::error_code JunitReporter::end_run(RunTally& tally)
{
    using execution::OutcomeKind;
    // Written one test case at a time, each case's output released once written, so that the
    // document never exists whole in memory beside the outputs it is made of.
    std::string document = "<testsuites>";
    document += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
                std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) + "\" skipped=\"" +
                std::to_string(tally.ignored) + "\" >";
    for (auto& result : results_) {
        const auto [class_name, name] = split_class_name(result.descriptor);
        const std::string time = shortest_decimal(to_seconds(result.duration));
        const std::string opening =
            "<testcase" + attribute("classname", class_name) + attribute("name", name) + attribute("time", time);
        switch (result.outcome.kind) {
        case OutcomeKind::Ok:
            document += opening;
            if (result.output.empty() || !tally.show_output) {
                document += "/>";
            } else {
                document += "><system-out>";
                if (auto error = append_output_block(document, result.output, sink_)) return error;
                document += "</system-out></testcase>";
            }
            break;
        case OutcomeKind::Failed:
        case OutcomeKind::FailedWithMessage:
        case OutcomeKind::TimeLimitExceeded:
            document += opening + ">";
            if (result.outcome.kind == OutcomeKind::Failed) {
                document += "<failure type=\"assert\"/>";
            } else if (result.outcome.kind == OutcomeKind::FailedWithMessage) {
                document += "<failure" + attribute("message", result.outcome.message) + " type=\"assert\"/>";
            } else {
                document += "<failure type=\"timeout\"/>";
            }
            if (!result.output.empty()) {
                document += "<system-out>";
                if (auto error = append_output_block(document, result.output, sink_)) return error;
                document += "</system-out>";
            }
            document += "</testcase>";
            break;
        case OutcomeKind::Measured:
            document += "<testcase" + attribute("classname", "benchmark::" + class_name) + attribute("name", name) +
                        attribute("time", shortest_decimal(result.outcome.measurement.statistics.sum)) + " />";
            break;
        case OutcomeKind::Ignored: break;
        }
        result.output = capture::CapturedOutput();
        if (document.size() >= flush_size) {
            if (auto error = sink_.write(document)) return error;
            document.clear();
        }
    }
    document += "<system-out/><system-err/></testsuite></testsuites>\n";
    results_.clear();
    return sink_.write(document);
}

}  // namespace runner::report
