// The check executable: the runner with this project's check table, in ascending order of names.
#include <array>

#include "checks/escape_checks.hpp"
#include "runner/check/check_list.hpp"
#include "runner/entry/runner_main.hpp"

namespace {

using runner::check::CheckDescriptor;
using runner::check::CheckEntry;
using runner::check::CheckKind;
using runner::check::check_function;

constexpr std::array table{
    CheckEntry{
        CheckDescriptor{
            .name = "escape_checks::control_characters_use_upper_case_hex",
            .source_file = "checks/escape_checks.cpp",
            .start_line = 20,
            .start_column = 6,
            .end_line = 20,
            .end_column = 43,
            .kind = CheckKind::Unit,
        },
        check_function<&escape_checks::control_characters_use_upper_case_hex>,
    },
    CheckEntry{
        CheckDescriptor{
            .name = "escape_checks::quotes_and_backslashes_are_escaped",
            .source_file = "checks/escape_checks.cpp",
            .start_line = 12,
            .start_column = 6,
            .end_line = 12,
            .end_column = 40,
            .kind = CheckKind::Unit,
        },
        check_function<&escape_checks::quotes_and_backslashes_are_escaped>,
    },
    CheckEntry{
        CheckDescriptor{
            .name = "escape_checks::quoting_a_kilobyte",
            .source_file = "checks/escape_checks.cpp",
            .start_line = 25,
            .start_column = 28,
            .end_line = 25,
            .end_column = 46,
            .kind = CheckKind::Unit,
        },
        &escape_checks::quoting_a_kilobyte,
    },
    CheckEntry{
        CheckDescriptor{
            .name = "escape_checks::surrogate_pairs_are_kept",
            .ignored = true,
            .ignore_reason = "waits for the UTF-8 decoder",
            .source_file = "checks/escape_checks.cpp",
            .start_line = 23,
            .start_column = 6,
            .end_line = 23,
            .end_column = 30,
            .kind = CheckKind::Unit,
        },
        check_function<&escape_checks::surrogate_pairs_are_kept>,
    },
};

static_assert(runner::check::names_ascend(table), "check table entries must be sorted by name");

}  // namespace

int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, table); }
