#include "runner/execution/type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace runner::execution {

std::string type_name(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) return type.name();
    return demangled.get();
}

}  // namespace runner::execution
