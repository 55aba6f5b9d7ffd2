// Checks written with <profile_check/check.hpp> whose runs show how fixtures, tables and
// expectations end: the tests compare the reports with the lines and columns of this file.
#include <profile_check/check.hpp>

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace writing {

// Prints a line at each stage of its life, so the captured output shows the order around a failing
// body: built, the panic, torn down, destroyed.
struct Announced {
    Announced() { std::puts("built"); }
    void tear_down() { std::puts("torn down"); }
    ~Announced() { std::puts("destroyed"); }
    int value = 7;
};

PRC_CHECK_F(Announced, fixture_passes) { prc::assert_eq(value, 7); }

PRC_CHECK_F(Announced, tear_down_follows_a_failing_body) { prc::assert_eq(value, 8); }

// The body prints a line that the expected report lacks, which proves that a panic in set_up skips
// it.
struct FailingSetUp {
    void set_up() { prc::panic("set-up failed"); }
};

PRC_CHECK_F(FailingSetUp, set_up_panics) { std::puts("the body must not run"); }

struct FailingTearDown {
    void tear_down() { prc::panic("tear-down failed"); }
};

PRC_CHECK_F(FailingTearDown, tear_down_panics) { std::puts("body ran"); }

PRC_CHECK(expectations_go_on)
{
    prc::expect_eq(1, 2);
    std::puts("after the first");
    prc::expect_true(false, "second");
    std::puts("after the second");
}

// The panic carries the awaited text, yet the expectation that failed before it still makes the
// check fail.
PRC_CHECK(an_expectation_fails_a_should_panic_check, prc::should_panic("boom"))
{
    prc::expect_eq(1, 2);
    prc::panic("boom");
}

PRC_CHECK(expectations_before_an_assertion)
{
    prc::expect_ne(3, 3);
    prc::assert_lt(2, 1);
}

// The report places an escaped exception at the check's name, column 11, not at the throw.
PRC_CHECK(throws_out_of_the_check) { throw std::runtime_error("escaped"); }

// The row "three" fails alone.
struct Square {
    std::string_view name;
    int value;
    int square;
};
constexpr Square squares[] = {{"one", 1, 1}, {"two", 2, 4}, {"three", 3, 10}};

PRC_CHECK_TABLE(by_name, squares, row) { prc::assert_eq(row.value * row.value, row.square); }

// Plain integers have no name to serve as a label, so the rows become by_index::0 and by_index::1.
constexpr int numbers[] = {10, 20};

PRC_CHECK_TABLE(by_index, numbers, number, prc::ignored("a table may carry marks")) { prc::assert_gt(number, 0); }

}  // namespace writing
