// The checks declared with PRC_CHECK and PRC_BENCHMARK (runner/check/declare.hpp) in the objects
// linked into this executable.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/check/check_entry.hpp"

namespace runner::check {

// Every declared check of the executable, in link order (not sorted: `run_entry` sorts them):
//     int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, runner::check::declared_checks());
//     }
// Built from the `prc_checks` section on the first call and held for the rest of the process;
// nothing runs before `main`.
std::span<const CheckEntry> declared_checks();

// Why the declared checks cannot run, once `declared_checks()` was called: a table whose rows have
// a label that is not a name piece, or a label twice. The entry ends the process with it. Nothing
// when all is well or when the declared checks were never asked for.
std::optional<std::string> declared_checks_error();

namespace detail {

// "{module path}::{own name}" (just the own name at global scope) from the pretty name of the
// scope function declared beside a check, "{return type} ns::inner::prc_check_scope_of_{own}()".
// The namespaces become the module path; anonymous ones ("{anonymous}" as GCC spells them,
// "(anonymous namespace)" as clang does) are left out. A pretty name of another form gives the
// own name alone.
std::string full_check_name(std::string_view scope_pretty_name, std::string_view own_name);

}  // namespace detail

}  // namespace runner::check
