// Checks that print many mebibytes, for the peak memory of one huge captured output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/described.hpp"

namespace capture_fixture {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

// Stays zero until add_huge_checks sets it while the table is being built; the check functions
// take no arguments, so they read the count from here.
std::size_t huge_mebibytes = 0;

// Each mebibyte half through std::cout and half through the C library's stdout.
void print_mebibytes()
{
    // Built on the first call and reused, so the source text costs one mebibyte however many are
    // printed.
    static const std::string text = mebibyte_text();
    // 524288 bytes, which is 8192 whole lines of 64, so each switch between the two streams falls
    // on a line end.
    const std::size_t half = text.size() / 2;
    for (std::size_t i = 0; i < huge_mebibytes; ++i) {
        std::cout.write(text.data(), static_cast<std::streamsize>(half));
        std::fwrite(text.data() + half, 1, text.size() - half, stdout);
    }
}

void prints_mebibytes() { print_mebibytes(); }

void fails_after_printing_mebibytes()
{
    print_mebibytes();
    runner::failure::panic("the check fails after printing");
}

void prints_characters_across_pieces()
{
    const std::string text = characters_text();
    // The text comes to 300005 bytes, so 300 full writes are followed by one of 305, which the min
    // keeps inside the text.
    for (std::size_t at = 0; at < text.size(); at += 999)
        std::fwrite(text.data() + at, 1, std::min<std::size_t>(999, text.size() - at), stdout);
}

}  // namespace

void add_huge_checks(std::vector<CheckEntry>& table)
{
    const char* mebibytes = std::getenv("CAPTURE_FIXTURE_HUGE_MIB");
    if (mebibytes == nullptr) return;
    // Text that does not start with a number makes std::stoul throw, before any entry is added
    // here.
    huge_mebibytes = std::stoul(mebibytes);
    // The order here does not matter, since capture_checks sorts the whole table by name
    // afterwards.
    table.insert(table.end(),
                 {CheckEntry{described("capture::huge::fails_after_printing_mebibytes"),
                             check_function<&fails_after_printing_mebibytes>},
                  CheckEntry{described("capture::huge::prints_characters_across_pieces"),
                             check_function<&prints_characters_across_pieces>},
                  CheckEntry{described("capture::huge::prints_mebibytes"), check_function<&prints_mebibytes>}});
}

}  // namespace capture_fixture
