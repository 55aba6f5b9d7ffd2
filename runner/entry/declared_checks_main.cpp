// The entry of a check executable whose checks are all declared: prc::run_declared_checks.
#include <profile_check/check.hpp>

#include "runner/check/declared_checks.hpp"
#include "runner/entry/runner_main.hpp"

namespace prc {

int run_declared_checks(int argc, char** argv)
{
    return runner::entry::run_entry(argc, argv, runner::check::declared_checks());
}

}  // namespace prc
