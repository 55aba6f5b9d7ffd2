/*
 * Hands the implementation's own type name to the shared demangler for readable messages.
 */
#include "runner/execution/type_name.hpp"

#include "runner/text/demangle.hpp"

namespace runner::execution {

std::string type_name(const std::type_info& type) { return text::demangle(type.name()); }

}  // namespace runner::execution
