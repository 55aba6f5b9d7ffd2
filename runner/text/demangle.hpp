// Readable names of C++ symbols and types, from the names the compiler gives them.
#pragma once

#include <string>

namespace runner::text {

// The demangled form of `mangled` (for example "std::runtime_error" for "St13runtime_error"), or
// `mangled` unchanged when it is not a mangled name the C++ ABI can read.
std::string demangle(const char* mangled);

}  // namespace runner::text
