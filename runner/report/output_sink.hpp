// Where report writers write: an io::Sink with the colour handling of the writers on top. Standard
// output is a terminal that can show colour when the terminal description for it loads, else plain
// output. Tests write into a string instead.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/io/sink.hpp"

namespace runner::report {

// Palette numbers of the standard eight colours.
enum class Colour { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

// The control strings taken from a terminal description; an empty string means the terminal lacks
// the capability, and using it writes nothing.
struct TerminalColours {
    // Indexed by palette number.
    std::array<std::string, 8> set_foreground;
    std::string reset;
};

class OutputSink {
public:
    // Standard output: the terminal kind when the terminal description for it loads. What is written
    // is gathered on the writing thread and goes out in large pieces, or line by line into a
    // terminal (io/thread_output.hpp); the writer's driver flushes it when the report ends.
    static OutputSink standard_output();
    // Standard output as the plain kind, without looking for a terminal description: for writers
    // that will not write colour, which then need not pay for reading the terminal database.
    static OutputSink plain_standard_output();
    // Into `out`; the terminal kind when `colours` are given.
    static OutputSink memory(std::string& out, std::optional<TerminalColours> colours = std::nullopt);
    // Into `sink`, which must outlive the writer; the terminal kind when `colours` are given.
    static OutputSink to(io::Sink& sink, std::optional<TerminalColours> colours = std::nullopt);
    // Into `sink`, which the writer then owns: a file of its own, say.
    static OutputSink owning(std::unique_ptr<io::Sink> sink);

    // Only the terminal kind can emit colour.
    bool is_terminal() const noexcept { return colours_.has_value(); }

    // Writes all of `bytes` with one write call where the system allows it.
    std::error_code write(std::string_view bytes);
    // On the terminal kind: the control string for the colour, or for the reset. Else nothing.
    std::error_code set_foreground(Colour colour);
    std::error_code reset();
    // Standard output is unbuffered here, so there is nothing to flush; writers call it after
    // every piece all the same, so that a buffered sink stays correct.
    std::error_code flush() { return {}; }

    // From `hold` to `release`, what is written collects here and reaches the sink at `release`, in
    // one write; a memory sink takes every piece at once as always. Releasing a sink that is not
    // held writes nothing.
    void hold() noexcept { held_ = true; }
    std::error_code release();

private:
    OutputSink(io::Sink& sink, std::unique_ptr<io::Sink> owned, bool holds, std::optional<TerminalColours> colours)
        : owned_(std::move(owned)), sink_(&sink), holds_(holds), colours_(std::move(colours))
    {
    }

    std::unique_ptr<io::Sink> owned_;  // the sink made for `memory` or given to `owning`, which `sink_` names
    io::Sink* sink_;
    bool holds_;  // whether `hold` collects; a memory sink has nothing to gain from it
    std::optional<TerminalColours> colours_;
    bool held_ = false;
    std::string pending_;
};

// The colour strings of the terminal description for standard output, or nothing when no
// description loads (no terminal type, an unknown one, or no database).
std::optional<TerminalColours> load_terminal_colours();

}  // namespace runner::report
