// Everything a check file needs, under `prc::`:
//
//     #include <profile_check/check.hpp>
//
//     namespace geometry::tests {
//
//     PRC_CHECK(adds_two_numbers) { prc::assert_eq(1 + 1, 2); }
//     PRC_CHECK(needs_a_network, prc::ignored("no network here")) { /* ... */ }
//     PRC_CHECK_F(Board, starts_empty) { prc::expect_true(cells.empty()); }
//     PRC_CHECK_TABLE(rounds, cases, row) { prc::assert_eq(std::round(row.value), row.rounded); }
//     PRC_BENCHMARK(sums, driver) { driver.iterate([] { /* ... */ }); return std::nullopt; }
//
//     }  // namespace geometry::tests
//
// and, in one file of the check executable, `int main(int argc, char** argv) { return
// prc::run_declared_checks(argc, argv); }`.
//
// Declarations: PRC_CHECK, PRC_CHECK_F (fixtures), PRC_CHECK_TABLE (a check per row) and
// PRC_BENCHMARK, at namespace scope; marks after the name: prc::ignored, prc::ignored("reason"),
// prc::should_panic, prc::should_panic("text"), prc::CheckKind::Integration and the other kinds,
// prc::compile_fail, prc::no_run; and for death checks, whose body runs in a child process that
// must end so, prc::exits_with(status) and prc::killed_by(signal).
// Assertions: prc::assert_eq, _ne, _lt, _le, _gt, _ge, _true, _false, _near, _contains, _throws<E>
// end the check when they fail; prc::expect_... with the same arguments report the failure and let
// the check go on, which then fails. Failures of one's own: prc::panic("text").
// Renderings of values in failure texts: prc::diagnostic(value), and a type of one's own renders
// through `void render(std::string& out, const T& value)` in its namespace (which may call
// prc::render for its members) or through its operator<<.
// Benchmarks: prc::BenchmarkDriver, prc::keep_value.
//
// Everything else installed beside this header, under profile_check/internal, is the runner's own.
#pragma once

#include "runner/check/check_entry.hpp"
#include "runner/check/declare.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/failure/assertion.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/render.hpp"

namespace prc {

// Marks.
using runner::check::CheckKind;
using runner::check::compile_fail;
using runner::check::exits_with;
using runner::check::ignored;
using runner::check::killed_by;
using runner::check::no_run;
using runner::check::should_panic;

// What a benchmark body returns: nothing, or a failure text.
using runner::check::CheckResult;

// Assertions and expectations.
using runner::failure::assert_contains;
using runner::failure::assert_eq;
using runner::failure::assert_false;
using runner::failure::assert_ge;
using runner::failure::assert_gt;
using runner::failure::assert_le;
using runner::failure::assert_lt;
using runner::failure::assert_ne;
using runner::failure::assert_near;
using runner::failure::assert_throws;
using runner::failure::assert_true;
using runner::failure::expect_contains;
using runner::failure::expect_eq;
using runner::failure::expect_false;
using runner::failure::expect_ge;
using runner::failure::expect_gt;
using runner::failure::expect_le;
using runner::failure::expect_lt;
using runner::failure::expect_ne;
using runner::failure::expect_near;
using runner::failure::expect_throws;
using runner::failure::expect_true;
using runner::failure::relative;
using runner::failure::ulps;

// Failures of one's own, and renderings.
using runner::failure::diagnostic;
using runner::failure::panic;
using runner::failure::render;

// Benchmarks.
using runner::execution::BenchmarkDriver;
using runner::execution::keep_value;

// Runs every check declared in the executable with the command line `argv`; the value is main's.
int run_declared_checks(int argc, char** argv);

}  // namespace prc
