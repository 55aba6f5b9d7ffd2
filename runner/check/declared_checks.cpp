#include "runner/check/declared_checks.hpp"

#include <cstddef>

// The linker defines __start_ and __stop_ symbols around a section whose name is an identifier.
// This file puts one null entry into the section, so that it exists (and the symbols with it) in
// every executable that asks for its checks, even one without any declaration.
extern "C" {
extern const runner::check::CheckEntry* const __start_prc_checks[];
extern const runner::check::CheckEntry* const __stop_prc_checks[];
}

namespace runner::check {

namespace {

[[gnu::used, gnu::retain, gnu::section("prc_checks")]] const CheckEntry* const no_check = nullptr;

}  // namespace

std::vector<const CheckEntry*> declared_checks()
{
    // The null entry may land anywhere among the others.
    std::vector<const CheckEntry*> checks;
    checks.reserve(static_cast<std::size_t>(__stop_prc_checks - __start_prc_checks));
    for (const CheckEntry* const* at = __start_prc_checks; at != __stop_prc_checks; ++at) {
        if (*at != nullptr) checks.push_back(*at);
    }
    return checks;
}

}  // namespace runner::check
