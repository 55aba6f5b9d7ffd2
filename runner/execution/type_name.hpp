// Readable names of C++ types, for messages about values the runner knows only by type.
#pragma once

#include <string>
#include <typeinfo>

namespace runner::execution {

// The demangled name of `type` (for example "std::runtime_error"), or its mangled name when it
// cannot be demangled.
std::string type_name(const std::type_info& type);

}  // namespace runner::execution
