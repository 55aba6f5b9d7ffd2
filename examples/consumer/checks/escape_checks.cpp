#include "checks/escape_checks.hpp"

#include <string>

#include "json/escape.hpp"
#include "runner/failure/assertion.hpp"

namespace escape_checks {

using runner::failure::assert_eq;

void quotes_and_backslashes_are_escaped()
{
    assert_eq(json::quoted(R"(say "hi" \ bye)"), R"("say \"hi\" \\ bye")");
    assert_eq(json::quoted("two\nlines"), R"("two\nlines")");
}

// Fails on purpose, so that the example shows a failure as CTest reports it: json::quoted writes
// lower-case hex digits.
void control_characters_use_upper_case_hex() { assert_eq(json::quoted("\x1f"), R"("\u001F")"); }

// Marked ignored in the table: it does not run unless asked for with --include-ignored.
void surrogate_pairs_are_kept() { assert_eq(json::quoted("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\""); }

runner::check::CheckResult quoting_a_kilobyte(runner::execution::BenchmarkDriver& driver)
{
    const std::string text(1024, 'a');
    driver.set_bytes(text.size());
    driver.iterate([&] { runner::execution::keep_value(json::quoted(text)); });
    return std::nullopt;
}

}  // namespace escape_checks
