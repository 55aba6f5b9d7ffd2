// A runner around a hand-written table whose entries are not in name order, as a library user may
// write one. Built twice: as is, and with PRC_DUPLICATE_NAME, where two entries share a name.
#include <array>

#include "runner/check/check_entry.hpp"
#include "runner/entry/runner_main.hpp"
#include "runner/failure/panic.hpp"

namespace {

using runner::check::check_function;
using runner::check::CheckDescriptor;
using runner::check::CheckEntry;

void passes() {}
void panics() { runner::failure::panic("the check ran"); }

constexpr std::array table{
    CheckEntry{CheckDescriptor{.name = "zeta::last"}, check_function<&passes>},
    CheckEntry{CheckDescriptor{.name = "beta::middle"}, check_function<&panics>},
#ifdef PRC_DUPLICATE_NAME
    CheckEntry{CheckDescriptor{.name = "zeta::last"}, check_function<&panics>},
#endif
    CheckEntry{CheckDescriptor{.name = "alpha::first"}, check_function<&passes>},
    CheckEntry{CheckDescriptor{.name = "beta::m"}, check_function<&passes>},
};

}  // namespace

int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, table); }
