// The properties a fuzz target checks: a failed one prints what was expected and aborts, which
// libFuzzer reports as a crash and keeps the input that caused it.
#pragma once

#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fault(const char* what)
{
    __builtin_printf("fault: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what)
{
    if (!condition) fault(what);
}

}  // namespace fuzz
