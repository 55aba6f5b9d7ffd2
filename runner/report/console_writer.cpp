/*
 * Builds console text from run events and results and sends it through `plain` or `coloured`,
 * which write to the shared sink and flush it. A method stops at the first error and returns it,
 * so earlier parts of its text may already have gone out. Because each call flushes, the longer
 * texts limit their calls: `section` gathers text in a local buffer, while `summary` holds the
 * sink, as its coloured word needs a call of its own.
 */
#include "runner/report/console_writer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "runner/report/lossy_utf8.hpp"
#include "runner/report/number_text.hpp"

namespace runner::report {

std::error_code ConsoleWriter::plain(std::string_view text)
{
    if (auto error = sink_.write(text)) return error;
    return sink_.flush();
}

std::error_code ConsoleWriter::coloured(Colour colour, std::string_view text)
{
    if (colour_ && sink_.is_terminal()) {
        if (auto error = sink_.set_foreground(colour)) return error;
        if (auto error = sink_.write(text)) return error;
        if (auto error = sink_.reset()) return error;
    } else {
        if (auto error = sink_.write(text)) return error;
    }
    return sink_.flush();
}

std::error_code ConsoleWriter::run_header(std::size_t count, std::optional<std::uint64_t> seed)
{
    std::string text = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) text += " (shuffle seed: " + std::to_string(*seed) + ")";
    text += '\n';
    return plain(text);
}

std::error_code ConsoleWriter::running_long(const check::CheckDescriptor& descriptor)
{
    return plain("test " + std::string(descriptor.name) + " has been running for over 60 seconds\n");
}

std::error_code ConsoleWriter::section(std::string_view kind, std::span<const ReportedCheck> checks)
{
    // The section goes out in pieces of about `decoded_piece_size`: its blocks together may be as
    // large as all the output of the run, and are never held whole. A small section is one write.
    std::string piece;
    // Appends to `piece` and writes it once it reaches the threshold, so a piece can exceed that
    // size by the last text added. The same function receives the decoded output, which keeps
    // headings and output in order. Text below the threshold stays in `piece` until a later call
    // or the final write.
    const auto add = [this, &piece](std::string_view text) {
        piece += text;
        if (piece.size() < decoded_piece_size) return std::error_code();
        const std::error_code error = plain(piece);
        piece.clear();
        return error;
    };
    const std::string title = "\n" + std::string(kind) + ":\n";
    if (auto error = add(title)) return error;
    bool first_block = true;
    for (const auto& check : checks) {
        if (check.output.empty()) continue;
        if (first_block) {
            if (auto error = add("\n")) return error;
            first_block = false;
        }
        if (auto error = add("---- " + std::string(check.descriptor.name) + " stdout ----\n")) return error;
        if (auto error = for_each_decoded_piece(check.output, add)) return error;
        if (auto error = add("\n")) return error;
    }
    if (auto error = add(title)) return error;
    // Sorting views in a separate list leaves `checks` in its own order; checks without output are
    // named here too.
    std::vector<std::string_view> names;
    names.reserve(checks.size());
    for (const auto& check : checks) names.push_back(check.descriptor.name);
    std::sort(names.begin(), names.end());
    for (const auto name : names) {
        if (auto error = add("    " + std::string(name) + "\n")) return error;
    }
    // The last `add` may have just emptied the buffer, in which case nothing is left to write.
    return piece.empty() ? std::error_code() : plain(piece);
}

std::error_code ConsoleWriter::summary(const RunTally& tally)
{
    // An early return still releases the sink through the destructor, but that drops the release's
    // error; the explicit release at the end passes it to the caller.
    Held held(*this);
    if (auto error = plain("\ntest result: ")) return error;
    const std::error_code word = tally.passed_run() ? coloured(Colour::Green, "ok") : coloured(Colour::Red, "FAILED");
    if (word) return word;
    std::string counts = ". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
                         " failed; " + std::to_string(tally.ignored) + " ignored; " + std::to_string(tally.measured) +
                         " measured; " + std::to_string(tally.filtered_out) + " filtered out";
    if (tally.elapsed) counts += "; finished in " + format_seconds(*tally.elapsed, 2);
    counts += "\n\n";
    if (auto error = plain(counts)) return error;
    return held.release();
}

std::error_code ConsoleWriter::listed(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    return plain(std::string(descriptor.name) + ": " + std::string(kind) + "\n");
}

}  // namespace runner::report
