// The checks of json::quoted, declared where they are written: no table to keep in order.
#include <profile_check/check.hpp>

#include <string>

#include "json/escape.hpp"

namespace escape_checks {

PRC_CHECK(quotes_and_backslashes_are_escaped)
{
    prc::assert_eq(json::quoted(R"(say "hi" \ bye)"), R"("say \"hi\" \\ bye")");
    prc::assert_eq(json::quoted("two\nlines"), R"("two\nlines")");
}

// Fails on purpose, so that the example shows a failure as CTest reports it: json::quoted writes
// lower-case hex digits.
PRC_CHECK(control_characters_use_upper_case_hex) { prc::assert_eq(json::quoted("\x1f"), R"("\u001F")"); }

// Ignored: it does not run unless asked for with --include-ignored.
PRC_CHECK(surrogate_pairs_are_kept, prc::ignored("waits for the UTF-8 decoder"))
{
    prc::assert_eq(json::quoted("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\"");
}

PRC_BENCHMARK(quoting_a_kilobyte, driver)
{
    const std::string text(1024, 'a');
    driver.set_bytes(text.size());
    driver.iterate([&] { prc::keep_value(json::quoted(text)); });
    return std::nullopt;
}

}  // namespace escape_checks
