/*
 * Builds the help: a usage line, one row per visible entry of the option table, then a fixed
 * closing text. `help_text` walks the table and has `format_option_row` lay out each entry, which
 * in turn joins the pieces that `wrap_description` cuts from the description. Widths are counted
 * in bytes throughout, so alignment is exact only for ASCII text.
 */
#include "runner/options/help.hpp"

#include <algorithm>
#include <array>

#include "runner/text/white_space.hpp"

namespace runner::options {

namespace {

// Together with the default wrap width of 54, this keeps description lines within 78 bytes unless
// a single word is longer.
constexpr std::size_t description_column = 24;

// The two leading line breaks follow the one that ends the last option row, which leaves two blank
// lines between them.
constexpr std::string_view closing_text =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `check::CheckFunction`     - Indicates a function is a check to be run. The\n"
    "                                 function takes no arguments; the check table\n"
    "                                 holds it, wrapped as `check_function<&code>`,\n"
    "                                 in a check::CheckEntry with a CheckDescriptor.\n"
    "    `check::BenchmarkFunction` - Indicates a function is a benchmark to be run.\n"
    "                                 The function takes one argument, the benchmark\n"
    "                                 driver (execution::BenchmarkDriver&).\n"
    "    `PanicExpectation::yes()`  - Set as the `panic_expectation` of a check's\n"
    "                                 descriptor, the check passes only if its code\n"
    "                                 fails (an assertion failure or a raised panic).\n"
    "                                 A message may be given, which the failure text\n"
    "                                 must contain:\n"
    "                                 `PanicExpectation::yes_with_text(\"foo\")`.\n"
    "    `ignored = true`           - Set in a check's descriptor, the runner ignores\n"
    "                                 the check during normal runs. Running with\n"
    "                                 --ignored or --include-ignored will run it.\n";

// Appends the pieces of one line to `pieces`, leaving earlier entries alone. With a width of 10,
// "aaaa bbbb cccc" gives "aaaa bbbb" (9 bytes) and "cccc", as joining the third word would need
// 14.
void wrap_line(std::string_view line, std::size_t width, std::vector<std::string>& pieces)
{
    std::string piece;
    std::size_t at = 0;
    while (at < line.size()) {
        // The result is used as a byte length, so a white-space character of several bytes is
        // skipped whole.
        if (const std::size_t space = text::white_space_at(line, at)) {
            at += space;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && text::white_space_at(line, at) == 0) ++at;
        const std::string_view word = line.substr(start, at - start);
        if (piece.empty()) {
            // No width check here: a word longer than `width` still starts a piece, and the next
            // word then begins another.
            piece = word;
        } else if (piece.size() + 1 + word.size() <= width) {
            piece += ' ';
            piece += word;
        } else {
            pieces.push_back(std::move(piece));
            piece = word;
        }
    }
    // The last piece has no following word to push it out, so it is added here.
    if (!piece.empty()) pieces.push_back(std::move(piece));
}

}  // namespace

std::vector<std::string> wrap_description(std::string_view description, std::size_t width)
{
    // Trimming the description first would change nothing: white space at either end only makes
    // lines without words, and those yield no piece. A "\r" before a "\n" is white space too.
    std::vector<std::string> pieces;
    while (true) {
        const std::size_t end = description.find('\n');
        // Without a further line break `end` is npos and the substring is the whole rest, so the
        // last line is wrapped before the loop ends.
        wrap_line(description.substr(0, end), width, pieces);
        if (end == std::string_view::npos) break;
        description.remove_prefix(end + 1);
    }
    return pieces;
}

std::string format_option_row(const OptionDef& option, bool short_column)
{
    std::string row = "    ";
    if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        // A short name alone gives "-Z ", and one with a long name gives "-h, --help ".
        row += option.long_name.empty() ? " " : ", ";
    } else if (short_column) {
        // Four spaces take the place of "-h, ", so long names line up whether or not a short one
        // precedes them.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    // The space added after a long name separates it from the hint. A flag has no hint but keeps
    // that space, which counts towards the row's width.
    if (option.arity != Arity::Flag) row += option.hint;

    const std::string continuation = "\n" + std::string(description_column, ' ');
    // The comparison is strict, so names and hint that end exactly at the column can't touch the
    // description. With the short column blank, a flag name of 12 letters makes 23 bytes and is
    // padded by one; 13 letters make 24 and push the description to the next line.
    if (row.size() < description_column) {
        row.append(description_column - row.size(), ' ');
    } else {
        row += continuation;
    }
    const auto pieces = wrap_description(option.description);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The first piece continues the current line, which already stands at the description
        // column.
        if (i > 0) row += continuation;
        row += pieces[i];
    }
    return row;
}

std::string help_text(std::string_view program)
{
    const auto table = option_table();
    // The whole table is examined, so a short name on a hidden option also reserves the column.
    const bool short_column =
        std::any_of(table.begin(), table.end(), [](const OptionDef& option) { return option.short_name != '\0'; });

    std::string help = "Usage: ";
    help += program;
    help += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    bool first = true;
    for (const OptionDef& option : table) {
        if (!option.visible) continue;
        // The break goes before each row but the first shown, so hidden options leave no blank
        // lines.
        if (!first) help += '\n';
        first = false;
        help += format_option_row(option, short_column);
    }
    help += '\n';
    help += closing_text;
    return help;
}

}  // namespace runner::options
