/*
 * Builds the sinks that report writers use and routes their bytes. Text and colour controls both
 * pass through `write`, which either collects them in `pending_` or hands them to the `io::Sink`,
 * so controls keep their place among the text even while held.
 */
#include "runner/report/output_sink.hpp"

#include "runner/io/memory_sink.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::report {

namespace {

// Report text to standard output is gathered on the writing thread (io/thread_output.hpp). Never
// destroyed: the runner may still be writing while an exit called from a check runs the static
// destructors.
io::Sink& held_standard_output()
{
    static io::HeldStandardOutput* const sink = new io::HeldStandardOutput;
    return *sink;
}

}  // namespace

OutputSink OutputSink::standard_output() { return to(held_standard_output(), load_terminal_colours()); }

OutputSink OutputSink::plain_standard_output() { return to(held_standard_output()); }

OutputSink OutputSink::memory(std::string& out, std::optional<TerminalColours> colours)
{
    auto sink = std::make_unique<io::MemorySink>(out);
    // The reference is taken before the pointer is moved into the call; the heap object stays put,
    // so `sink_` remains valid when the OutputSink itself is moved.
    io::Sink& target = *sink;
    return OutputSink(target, std::move(sink), false, std::move(colours));
}

OutputSink OutputSink::to(io::Sink& sink, std::optional<TerminalColours> colours)
{
    return OutputSink(sink, nullptr, true, std::move(colours));
}

OutputSink OutputSink::owning(std::unique_ptr<io::Sink> sink)
{
    io::Sink& target = *sink;
    return OutputSink(target, std::move(sink), true, std::nullopt);
}

std::error_code OutputSink::write(std::string_view bytes)
{
    if (held_ && holds_) {
        pending_.append(bytes);
        return {};
    }
    return sink_->write(bytes);
}

std::error_code OutputSink::release()
{
    // Cleared first, because `write` below would otherwise append the text to `pending_` again. If
    // that write fails, the collected text is already gone from `pending_` and is not retried.
    held_ = false;
    if (pending_.empty()) return {};
    const std::string pending = std::move(pending_);
    pending_.clear();
    return write(pending);
}

std::error_code OutputSink::set_foreground(Colour colour)
{
    if (!colours_) return {};
    const std::string& control = colours_->set_foreground[static_cast<std::size_t>(colour)];
    return control.empty() ? std::error_code() : write(control);
}

std::error_code OutputSink::reset()
{
    if (!colours_ || colours_->reset.empty()) return {};
    return write(colours_->reset);
}

}  // namespace runner::report
