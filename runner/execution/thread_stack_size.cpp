/*
 * Reads a thread stack size from the environment, with default_stack_size as the fallback, and
 * keeps the first answer for the whole process.
 */
#include "runner/execution/thread_stack_size.hpp"

#include <optional>
#include <string>
#include <variant>

#include "runner/options/number.hpp"

namespace runner::execution {

std::size_t stack_size_from(const options::Environment& environment)
{
    const std::optional<std::string> value = environment.get(options::min_stack_variable);
    if (!value) return default_stack_size;
    const auto parsed = options::parse_word(*value);
    // Text that does not parse is treated like an unset variable; a small value passes unchanged,
    // and try_start_thread raises it to the system's minimum.
    if (const auto* bytes = std::get_if<std::size_t>(&parsed)) return *bytes;
    return default_stack_size;
}

std::size_t process_stack_size()
{
    // A function-local static is initialised once, thread-safely, on first use.
    static const std::size_t size = stack_size_from(options::ProcessEnvironment{});
    return size;
}

}  // namespace runner::execution
