/*
 * Holds the compile-time table that pairs a check's descriptor with the function to run, and
 * exposes it to the runner as a read-only span. Its name order is verified during the build.
 */
#include "src/main/check_table.hpp"

#include <array>

#include "runner/check/check_list.hpp"
#include "src/profile_report/stream_summary_check.hpp"

namespace profile_report_check {

namespace {

using runner::check::check_function;
using runner::check::CheckDescriptor;
using runner::check::CheckEntry;
using runner::check::CheckKind;

// The array's length is deduced from the entries, so adding one needs no count, only the right
// place in name order.
constexpr std::array table{
    CheckEntry{
        CheckDescriptor{
            .name = "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures",
            .source_file = "src/profile_report",
            .start_line = 274,
            .start_column = 8,
            .end_line = 274,
            .end_column = 63,
            .kind = CheckKind::Unit,
        },
        check_function<&profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures>,
    },
};

// The runner looks checks up by binary search, so a table out of order must not build.
static_assert(runner::check::names_ascend(table), "check table entries must be sorted by name");

}  // namespace

// The span stays valid after return because the table has static storage.
std::span<const CheckEntry> check_table() { return table; }

}  // namespace profile_report_check
