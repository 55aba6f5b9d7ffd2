// Writing console text: plain and coloured pieces, each flushed, and the texts that the pretty and
// terse writers share (run header, long-running notice, output sections, summary line, listing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "runner/check/check_entry.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

class ConsoleWriter {
public:
    // `colour`: whether coloured words are coloured; only a terminal sink can show it.
    ConsoleWriter(OutputSink sink, bool colour) : sink_(std::move(sink)), colour_(colour) {}

    bool colour() const noexcept { return colour_; }

    // Holds the writer's output from construction to `release` (or the end of its scope), which
    // writes it in one piece: a line made of several pieces then costs one system call.
    class Held {
    public:
        explicit Held(ConsoleWriter& writer) noexcept : sink_(writer.sink_) { sink_.hold(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { (void)sink_.release(); }
        std::error_code release() { return sink_.release(); }

    private:
        OutputSink& sink_;
    };

    // Writes `text` and flushes.
    std::error_code plain(std::string_view text);
    // Writes `text` in `colour` when colour is on and the sink is a terminal, else plainly; flushes.
    std::error_code coloured(Colour colour, std::string_view text);

    // "\nrunning {count} test(s){seed}\n".
    std::error_code run_header(std::size_t count, std::optional<std::uint64_t> seed);
    // "test {name} has been running for over 60 seconds\n", the name unpadded.
    std::error_code running_long(const check::CheckDescriptor& descriptor);
    // "\n{kind}:\n", the stdout blocks of the entries with output in list order (decoded as UTF-8),
    // "\n{kind}:\n" again and the names in byte order, one "    {name}\n" each. Written in pieces:
    // the outputs are never assembled into one text.
    std::error_code section(std::string_view kind, std::span<const ReportedCheck> checks);
    // "\ntest result: {word}. {counts}; finished in {time}\n\n".
    std::error_code summary(const RunTally& tally);
    // "{name}: {kind}\n".
    std::error_code listed(const check::CheckDescriptor& descriptor, std::string_view kind);

private:
    OutputSink sink_;
    bool colour_;
};

}  // namespace runner::report
