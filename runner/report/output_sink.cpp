#include "runner/report/output_sink.hpp"

#include "runner/io/standard_stream.hpp"

namespace runner::report {

OutputSink OutputSink::standard_output()
{
    return OutputSink(nullptr, load_terminal_colours());
}

OutputSink OutputSink::plain_standard_output() { return OutputSink(nullptr, std::nullopt); }

OutputSink OutputSink::memory(std::string& out, std::optional<TerminalColours> colours)
{
    return OutputSink(&out, std::move(colours));
}

std::error_code OutputSink::write(std::string_view bytes)
{
    if (memory_ != nullptr) {
        memory_->append(bytes);
        return {};
    }
    if (held_) {
        pending_.append(bytes);
        return {};
    }
    return io::standard_output().write(bytes);
}

std::error_code OutputSink::release()
{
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
