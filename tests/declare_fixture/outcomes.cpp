// Declared checks of every kind of mark, for end-to-end runs of a runner built from declarations.
// The listing tests compare the recorded positions with the lines and columns of this file.
#include "runner/check/declare.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/failure/assertion.hpp"
#include "runner/failure/panic.hpp"

using runner::check::CheckKind;
using runner::check::ignored;
using runner::check::should_panic;

namespace declared::outcomes {

PRC_CHECK(passes) { runner::failure::assert_eq(2 + 2, 4); }

PRC_CHECK(fails) { runner::failure::assert_eq(2 + 2, 5); }

PRC_CHECK(panics_as_expected, should_panic) { runner::failure::panic("any message"); }

PRC_CHECK(panics_with_the_text, should_panic("wanted")) { runner::failure::panic("the wanted text"); }

PRC_CHECK(does_not_panic, should_panic) {}

}  // namespace declared::outcomes

namespace declared::marks {

PRC_CHECK(ignored_with_reason, ignored("waits for a network")) { runner::failure::panic("must not run"); }

PRC_CHECK(ignored_without_reason, ignored) { runner::failure::panic("must not run"); }

PRC_CHECK(an_integration_check, CheckKind::Integration) {}

namespace {
PRC_CHECK(in_an_anonymous_namespace) {}
}  // namespace

PRC_BENCHMARK(counts, driver)
{
    int sum = 0;
    driver.iterate([&] { runner::execution::keep_value(++sum); });
    return std::nullopt;
}

}  // namespace declared::marks
