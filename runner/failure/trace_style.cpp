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
    // Read during a failure report, perhaps the first: the name is copied to the stack, not the heap.
    static const TraceSetting setting = [] {
        char name[trace_style_variable.size() + 1] = {};
        trace_style_variable.copy(name, trace_style_variable.size());
        return trace_setting_from(std::getenv(name));
    }();
    return setting;
}

}  // namespace runner::failure
