#include "runner/failure/trace_style.hpp"

#include <cstdlib>
#include <string>

#include "runner/text/utf8.hpp"

namespace runner::failure {

TraceSetting trace_setting_from(const char* value) noexcept
{
    if (value == nullptr) return {TraceStyle::Off, true};
    const std::string_view text = value;
    if (!text::is_valid_utf8(text)) return {TraceStyle::Off, true};
    if (text == "full") return {TraceStyle::Full, false};
    if (text == "0") return {TraceStyle::Off, false};
    return {TraceStyle::Short, false};
}

TraceSetting process_trace_setting() noexcept
{
    static const TraceSetting setting = trace_setting_from(std::getenv(std::string(trace_style_variable).c_str()));
    return setting;
}

}  // namespace runner::failure
