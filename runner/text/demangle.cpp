/*
 * Turns ABI symbol names into readable ones, falling back to the input when demangling fails.
 */
#include "runner/text/demangle.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace runner::text {

std::string demangle(const char* mangled)
{
    int status = 0;
    // The ABI function allocates its result with malloc, hence the free deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                                &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace runner::text
