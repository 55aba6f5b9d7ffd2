#include "runner/failure/trace_style.hpp"

#include <cstdlib>
#include <string>

#include "runner/text/utf8.hpp"

namespace runner::failure {

TraceStyle trace_style_from(const char* value) noexcept
{
    if (value == nullptr) return TraceStyle::Off;
    const std::string_view text = value;
    if (!text::is_valid_utf8(text)) return TraceStyle::Off;
    if (text == "full") return TraceStyle::Full;
    if (text == "0") return TraceStyle::Off;
    return TraceStyle::Short;
}

TraceStyle process_trace_style() noexcept
{
    static const TraceStyle style = trace_style_from(std::getenv(std::string(trace_style_variable).c_str()));
    return style;
}

}  // namespace runner::failure
