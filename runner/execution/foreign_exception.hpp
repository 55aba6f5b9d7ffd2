// Exceptions that are not panics, thrown by check code, end the check as panics do.
#pragma once

#include <exception>
#include <source_location>

namespace runner::execution {

// Raises a panic whose text names the exception's type and its message, for an exception that
// would otherwise leave a check or a thread's main routine and end the process.
[[noreturn]] void raise_foreign_exception(const std::exception& error,
                                          std::source_location at = std::source_location::current());

// Calls `body`; a std::exception leaving it is raised again as a panic. Panics pass through.
template <class Body>
void call_raising_foreign_exceptions(Body& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        raise_foreign_exception(error);
    }
}

}  // namespace runner::execution
