// Golden end-to-end runs: the built executables in every format, compared byte for byte with the
// files under tests/golden/runs once measured times and thread ids are replaced by placeholders.
//
// PRC_UPDATE_GOLDEN=1 rewrites the golden files from the current output instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/junit_schema.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

// The runner's variables, and TERM so that no run finds a terminal description.
const std::vector<std::string> program_variables = [] {
    // Starts from a copy, so adding TERM leaves the shared list unchanged for other tests.
    std::vector<std::string> variables = test_support::runner_variables;
    variables.push_back("TERM");
    return variables;
}();

// Measured values vary from run to run; their format does not, so each is matched by its format.
std::string normalised(std::string text)
{
    // Applied from top to bottom, each to the result of the one before. The placeholders hold no
    // digits where the patterns need them, so a replaced value is not matched again. The `time`
    // pattern leaves an exact time="0" alone but turns time="0.000" into time="#", so a fixed zero
    // is still told apart from a measured time. The ns/iter pattern also takes the spaces in
    // front, because the padding changes with the width of the number.
    static const std::pair<std::regex, const char*> replacements[] = {
        {std::regex(R"(finished in \d+\.\d\ds)"), "finished in #.##s"},
        {std::regex(R"(<\d+\.\d{3}s>)"), "<#.###s>"},
        {std::regex(R"(' \(\d+\) panicked at)"), "' (#) panicked at"},
        {std::regex(R"("exec_time": \d+(\.\d+)?)"), "\"exec_time\": #"},
        {std::regex(R"(time="(?!0")\d+(\.\d+)?")"), "time=\"#\""},
        {std::regex(R"( *[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\))"), " # ns/iter (+/- #)"},
        {std::regex(R"("median": \d+(\.\d+)?, "deviation": \d+(\.\d+)?)"), "\"median\": #, \"deviation\": #"},
        {std::regex(R"( = \d+ MB/s)"), " = # MB/s"},
        {std::regex(R"("mib_per_second": \d+)"), "\"mib_per_second\": #"},
    };
    for (const auto& [pattern, placeholder] : replacements) text = std::regex_replace(text, pattern, placeholder);
    return text;
}

// One row of the tables below: what to start, with which environment, and what to expect. The name
// selects the golden files and also becomes the test's name, so it must be unique across both
// tables.
struct GoldenRun {
    // The golden file's name under tests/golden/runs, without extension.
    std::string name;
    std::string executable;
    // An argument that is exactly "{log}" is replaced by the path of a temporary file; such a row
    // must also set with_log, or the log is neither compared nor removed.
    std::vector<std::string> arguments;
    // Set for the process after the inherited values of program_variables are taken away, so a row
    // depends on what it lists here and not on the caller's shell.
    std::map<std::string, std::string> variables;
    int status = 0;
    // Files read after the run and compared too (the run log), by placeholder in the arguments.
    bool with_log = false;
};

// These constants are initialised in the order they are written, and the tables below copy them,
// so they must stay above the tables.
const std::string program = PRC_EXECUTABLE;
const std::string fixture = PRC_FIXTURE;
const std::map<std::string, std::string> unstable = {{"PROFILE_CHECK_UNSTABLE", "1"}};

// insert keeps an entry that is already there, so on a shared key the first map wins: with({{"A",
// "1"}}, {{"A", "2"}}) still holds "1".
std::map<std::string, std::string> with(std::map<std::string, std::string> variables,
                                        const std::map<std::string, std::string>& more)
{
    variables.insert(more.begin(), more.end());
    return variables;
}

// The name comes with its extension, such as "program_terse.out".
std::string golden_path(const std::string& name) { return std::string(PRC_GOLDEN_DIR) + "/runs/" + name; }

// One piece of a markup document: a tag, a CDATA section or a declaration, or the text between
// two of them, with the path of the element it belongs to ("/testsuites[1]/testsuite[1]/testcase[2]",
// each name with its position among the siblings of that name).
struct MarkupPiece {
    // Just "/" for a piece outside every element, such as the declaration or the newline at the
    // end.
    std::string path;
    std::string text;
};

// `document` cut before every tag, so that a document on one line is compared a piece at a time.
// Lenient: malformed markup is still cut, only its paths may read oddly.
std::vector<MarkupPiece> markup_pieces(std::string_view document)
{
    // An element that is still open: its path, and how many children of each name it has had so
    // far, from which the next child takes its position.
    struct Level {
        std::string path;
        std::map<std::string, int, std::less<>> children;
    };
    // The first level stands for the document itself, with an empty path. It is never popped, so
    // open.back() is always valid, even after surplus closing tags.
    std::vector<Level> open{Level{}};
    std::vector<MarkupPiece> pieces;
    std::size_t at = 0;
    // Every pass takes at least one character, so the loop ends on malformed input too, and the
    // pieces joined together give back the whole document.
    while (at < document.size()) {
        std::size_t end = 0;
        if (document[at] != '<') {
            end = document.find('<', at);
        } else if (document.substr(at).starts_with("<![CDATA[")) {
            // A CDATA section is recognised before ordinary tags because its content may hold '<'
            // and '>': in <![CDATA[x<y>z]]> a search for the first '>' would cut it in the middle.
            // The end is moved past the three characters of "]]>".
            end = document.find("]]>", at);
            if (end != std::string_view::npos) end += 3;
        } else {
            end = document.find('>', at);
            if (end != std::string_view::npos) end += 1;
        }
        // A tag or section that is never closed, or the last run of text, takes the rest of the
        // document as one piece.
        if (end == std::string_view::npos) end = document.size();
        const std::string_view text = document.substr(at, end - at);
        at = end;
        // Refers into the last element of `open`, so it must not be used once that vector has been
        // pushed to or popped; each branch below reads it first.
        const std::string& current = open.back().path;
        if (text.starts_with("</")) {
            // Recorded before the pop, so that a closing tag carries the path of the element it
            // closes rather than that of the parent.
            pieces.push_back({current.empty() ? "/" : current, std::string(text)});
            if (open.size() > 1) open.pop_back();
        } else if (text.size() > 1 && text.front() == '<' && text[1] != '?' && text[1] != '!') {
            // The name ends at the first blank, slash or bracket: `<testcase name="a"/>` and
            // `<testcase>` both give "testcase".
            const std::string_view name = text.substr(1, text.find_first_of(" \t\n/>", 1) - 1);
            // Counted on the parent's level, before the new element is opened. A name not seen yet
            // starts from zero, so the first child of that name gets position 1.
            const int position = ++open.back().children[std::string(name)];
            std::string path = current + "/" + std::string(name) + "[" + std::to_string(position) + "]";
            pieces.push_back({path, std::string(text)});
            // A self-closing element has no content and no closing tag to pop it, so it is not
            // opened. Any other gets a level with empty counts, and numbering starts afresh inside
            // it.
            if (!text.ends_with("/>")) open.push_back(Level{std::move(path), {}});
        } else {
            // Text, CDATA sections, declarations and comments belong to the element around them
            // and leave the nesting unchanged.
            pieces.push_back({current.empty() ? "/" : current, std::string(text)});
        }
    }
    return pieces;
}

// Empty when the documents are equal; else the first piece that differs, with its index and path
// and both versions.
std::string first_markup_difference(std::string_view golden, std::string_view actual)
{
    const std::vector<MarkupPiece> expected = markup_pieces(golden);
    const std::vector<MarkupPiece> found = markup_pieces(actual);
    // Runs to the end of the longer list, so a document that merely continues or stops early is
    // reported as well; the side that ran out is null, and at most one side can be.
    for (std::size_t i = 0; i < std::max(expected.size(), found.size()); ++i) {
        const MarkupPiece* want = i < expected.size() ? &expected[i] : nullptr;
        const MarkupPiece* got = i < found.size() ? &found[i] : nullptr;
        // Comparing the text is enough: as long as all earlier pieces were equal, the same text
        // also has the same path.
        if (want != nullptr && got != nullptr && want->text == got->text) continue;
        std::string message = "first difference at piece " + std::to_string(i) + ", " + (want ? want->path : got->path);
        // The output's own path is added only when the two differ, as when a `skipped` element
        // stands where a `testcase` was expected.
        if (want != nullptr && got != nullptr && want->path != got->path) message += " (output: " + got->path + ")";
        message += "\n  golden: " + (want ? want->text : std::string("(the document has ended)"));
        message += "\n  output: " + (got ? got->text : std::string("(the document has ended)"));
        return message;
    }
    return "";
}

// A JUnit document is one long line: a mismatch shows its first differing piece before the bytes.
void compare_or_update(const std::string& name, const std::string& actual, bool markup = false)
{
    // Only the presence of the variable counts, so an empty value also rewrites the files. Nothing
    // is compared in this mode, though check_run still checks the exit status and the report's
    // syntax.
    if (std::getenv("PRC_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden_path(name), std::ios::binary) << actual;
        return;
    }
    const std::string golden = test_support::read_file(golden_path(name));
    if (markup) {
        EXPECT_EQ(first_markup_difference(golden, actual), "") << "golden file " << name;
    }
    // Runs for markup too, so the bytes decide and the piecewise comparison only adds a readable
    // message.
    EXPECT_EQ(actual, golden) << "golden file " << name;
}

// The comparison of JUnit documents names the first piece that differs, where it is and both
// versions; equal documents give no message.
TEST(MarkupDifferenceTest, NamesTheFirstDifferingPiece)
{
    // Cuts into twelve pieces: 0 is the declaration, 1 and 2 open the suites, 3 is test case "a",
    // 4 opens "b", 5 to 7 are system-out with its CDATA section, 8 to 10 close the three open
    // elements and 11 is the final newline.
    const std::string golden =
        R"(<?xml version="1.0"?><testsuites><testsuite name="t"><testcase name="a"/><testcase name="b">)"
        R"(<system-out><![CDATA[x<y]]></system-out></testcase></testsuite></testsuites>)"
        "\n";
    // Changes the first occurrence only. `from` must occur in the document, since
    // std::string::replace throws when given the npos of a failed search.
    const auto replaced = [&golden](std::string_view from, std::string_view to) {
        std::string text = golden;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string suite = "/testsuites[1]/testsuite[1]";
    // Each row makes one change and names the piece where it first shows. Inserting "a2" is
    // reported at piece 4 under a single path, because both documents have their second testcase
    // there. Dropping the last newline is reported at piece 11 with path "/", outside every
    // element.
    const struct {
        std::string actual;
        std::string expected;
    } cases[] = {
        {golden, ""},
        {replaced(R"(name="b")", R"(name="c")"), "first difference at piece 4, " + suite +
                                                     "/testcase[2]\n  golden: <testcase name=\"b\">\n"
                                                     "  output: <testcase name=\"c\">"},
        {replaced("x<y", "x<z"), "first difference at piece 6, " + suite +
                                     "/testcase[2]/system-out[1]\n  golden: <![CDATA[x<y]]>\n"
                                     "  output: <![CDATA[x<z]]>"},
        {replaced(R"(<testcase name="b">)", R"(<testcase name="a2"/><testcase name="b">)"),
         "first difference at piece 4, " + suite +
             "/testcase[2]\n  golden: <testcase name=\"b\">\n"
             "  output: <testcase name=\"a2\"/>"},
        {replaced(R"(<testcase name="a"/>)", R"(<testcase/>)"), "first difference at piece 3, " + suite +
                                                                    "/testcase[1]\n  golden: <testcase name=\"a\"/>\n"
                                                                    "  output: <testcase/>"},
        {replaced(R"(<testcase name="a"/>)", R"(<skipped/>)"),
         "first difference at piece 3, " + suite + "/testcase[1] (output: " + suite +
             "/skipped[1])\n  golden: <testcase name=\"a\"/>\n  output: <skipped/>"},
        {replaced("</testsuites>\n", ""),
         "first difference at piece 10, /testsuites[1]\n  golden: </testsuites>\n  output: (the document has ended)"},
        {golden + "<extra/>",
         "first difference at piece 12, /extra[1]\n  golden: (the document has ended)\n  output: <extra/>"},
        {replaced("</testsuites>\n", "</testsuites>"),
         "first difference at piece 11, /\n  golden: \n\n  output: (the document has ended)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actual);
        EXPECT_EQ(first_markup_difference(golden, c.actual), c.expected);
    }
}

// Compares whole arguments, so "json" is found in {"--format", "json"} but would not be in a
// joined "--format=json".
bool contains(const std::vector<std::string>& arguments, const std::string& wanted)
{
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

// Real consumers read the reports: a CI server validates JUnit documents against the schema,
// and tools that follow a run parse every JSON line.
void check_consumers_accept(const GoldenRun& run, const std::string& output)
{
    // The readers below take a file, so the output is first written to one named after the run.
    const std::string path = test_support::temporary_path(run.name + ".report");
    std::ofstream(path, std::ios::binary) << output;
    // A listing is not held to the report schema, even when the junit format is chosen; JSON
    // listings, in contrast, are parsed like any other JSON output.
    if (contains(run.arguments, "junit") && !contains(run.arguments, "--list")) {
        test_support::expect_valid_junit_document(path);
    }
    if (contains(run.arguments, "json")) {
        // json.loads raises on the first line that is not a complete JSON value, which ends the
        // interpreter with a non-zero status and its message on standard error.
        const auto parsed = test_support::run_process(
            {"/usr/bin/env", "python3", "-c",
             "import json, sys\nfor line in open(sys.argv[1], encoding='utf-8'): json.loads(line)", path});
        EXPECT_EQ(parsed.status, 0) << parsed.standard_error;
    }
    std::remove(path.c_str());
}

// Starts the executable once and checks the exit status, the report's syntax, both streams and,
// when asked for, the log. The checks do not stop at the first mismatch, so a single failing run
// shows everything that changed.
void check_run(const GoldenRun& run)
{
    SCOPED_TRACE(run.name);
    const std::string log_path = test_support::temporary_path(run.name + ".log");
    std::vector<std::string> arguments{run.executable};
    for (const auto& argument : run.arguments) arguments.push_back(argument == "{log}" ? log_path : argument);
    // An earlier run's log, longer than any new one: the log is truncated when it is opened, so
    // none of this may be left.
    if (run.with_log) std::ofstream(log_path, std::ios::binary) << std::string(8192, '#') << "\nstale line\n";
    ProcessOptions options;
    options.unset_variables = program_variables;
    options.set_variables = run.variables;
    const ProcessResult result = test_support::run_process(arguments, options);
    EXPECT_EQ(result.status, run.status);
    // Given the raw output on purpose: after normalisation a line holds `"exec_time": #`, which no
    // JSON parser accepts.
    check_consumers_accept(run, result.standard_output);
    // The same condition as for the schema: only real JUnit reports are compared piece by piece,
    // while listings are compared as plain bytes.
    const bool junit_document = contains(run.arguments, "junit") && !contains(run.arguments, "--list");
    compare_or_update(run.name + ".out", normalised(result.standard_output), junit_document);
    compare_or_update(run.name + ".err", normalised(result.standard_error));
    if (run.with_log) {
        compare_or_update(run.name + ".log", normalised(test_support::read_file(log_path)));
        std::remove(log_path.c_str());
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenRun. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const GoldenRun& run, std::ostream* out)
{
    *out << run.name << ":";
    for (const auto& argument : run.arguments) *out << " " << argument;
}

class GoldenRunTest : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenRunTest, MatchesGoldenFiles) { check_run(GetParam()); }

// GoogleTest accepts only letters, digits and underscores here and needs the names to be unique,
// so two rows must not differ in punctuation alone.
std::string case_name(const testing::TestParamInfo<GoldenRun>& info)
{
    std::string name = info.param.name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Each row that passes -Zunstable-options also sets PROFILE_CHECK_UNSTABLE through `unstable`. The
// rows expect status 0, except the three with --ensure-time, which set the time unit to "0,0" and
// expect 101.
const GoldenRun program_runs[] = {
    {"program_default", program, {}, {}, 0},
    {"program_terse", program, {"-q"}, {}, 0},
    {"program_json", program, {"-Zunstable-options", "--format", "json"}, unstable, 0},
    {"program_junit", program, {"-Zunstable-options", "--format", "junit"}, unstable, 0},
    {"program_show_output", program, {"--show-output"}, {}, 0},
    {"program_filter_matches_nothing", program, {"no_check_is_called_this"}, {}, 0},
    {"program_exact_filter",
     program,
     {"--exact", "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures"},
     {},
     0},
    {"program_skip", program, {"--skip", "gaps"}, {}, 0},
    {"program_ignored", program, {"--ignored"}, {}, 0},
    {"program_include_ignored", program, {"--include-ignored", "--test-threads", "2"}, {}, 0},
    {"program_report_time", program, {"-Zunstable-options", "--report-time"}, unstable, 0},
    {"program_ensure_time_exceeded",
     program,
     {"-Zunstable-options", "--ensure-time"},
     with(unstable, {{"PROFILE_CHECK_TIME_UNIT", "0,0"}}),
     101},
    {"program_ensure_time_json",
     program,
     {"-Zunstable-options", "--ensure-time", "--format", "json"},
     with(unstable, {{"PROFILE_CHECK_TIME_UNIT", "0,0"}}),
     101},
    {"program_ensure_time_junit",
     program,
     {"-Zunstable-options", "--ensure-time", "--format", "junit"},
     with(unstable, {{"PROFILE_CHECK_TIME_UNIT", "0,0"}}),
     101},
    {"program_shuffle_seed", program, {"-Zunstable-options", "--shuffle-seed", "42"}, unstable, 0},
    {"program_shuffle_seed_json",
     program,
     {"-Zunstable-options", "--shuffle-seed", "7", "--format", "json"},
     unstable,
     0},
    {"program_log", program, {"--logfile", "{log}", "-Zunstable-options", "--report-time"}, unstable, 0, true},
    {"program_list", program, {"--list"}, {}, 0},
    {"program_list_terse", program, {"--list", "-q"}, {}, 0},
    {"program_list_json", program, {"--list", "-Zunstable-options", "--format", "json"}, unstable, 0},
    {"program_list_junit", program, {"--list", "-Zunstable-options", "--format", "junit"}, unstable, 0},
    {"program_list_nothing", program, {"--list", "nothing"}, {}, 0},
    {"program_list_log", program, {"--list", "--logfile", "{log}"}, {}, 0, true},
    {"program_bench_mode", program, {"--bench"}, {}, 0},
};
// With case_name, a row appears as Program/GoldenRunTest.MatchesGoldenFiles/program_terse and can
// be picked by that name in a filter.
INSTANTIATE_TEST_SUITE_P(Program, GoldenRunTest, testing::ValuesIn(program_runs), case_name);

// The fixture's checks end in every way a check can; one worker keeps the order of the report fixed.
std::vector<std::string> serial(std::vector<std::string> arguments)
{
    // Placed in front, so the row's own options and filters keep their order: serial({"-q"}) gives
    // --test-threads 1 -q.
    arguments.insert(arguments.begin(), {"--test-threads", "1"});
    return arguments;
}

// Used by the fixture's --ensure-time rows, which all expect 101 although the checks they select
// pass in fixture_report_time, where only the time is reported.
const std::map<std::string, std::string> over_time = with(unstable, {{"PROFILE_CHECK_TIME_UNIT", "0,0"}});

// The status follows from the selected checks: the whole fixture contains failing ones and ends
// with 101, while fixture_exact picks one that passes and one that is ignored and ends with 0.
// Rows that only list go without serial, and those that use "{log}" end in true.
const GoldenRun fixture_runs[] = {
    {"fixture_default", fixture, serial({}), {}, 101},
    {"fixture_terse", fixture, serial({"-q"}), {}, 101},
    {"fixture_json", fixture, serial({"-Zunstable-options", "--format", "json"}), unstable, 101},
    {"fixture_junit", fixture, serial({"-Zunstable-options", "--format", "junit"}), unstable, 101},
    {"fixture_show_output", fixture, serial({"--show-output", "output"}), {}, 101},
    {"fixture_show_output_json", fixture, serial({"--show-output", "-Zunstable-options", "--format", "json", "output"}),
     unstable, 101},
    {"fixture_show_output_terse", fixture, serial({"-q", "--show-output", "output"}), {}, 101},
    {"fixture_show_output_junit", fixture,
     serial({"--show-output", "-Zunstable-options", "--format", "junit", "output"}), unstable, 101},
    {"fixture_filters_and_skips", fixture, serial({"panics", "outcomes::passes", "--skip", "absent"}), {}, 101},
    {"fixture_exact",
     fixture,
     serial({"--exact", "fixture::outcomes::passes", "fixture::ignored::with_reason"}),
     {},
     0},
    {"fixture_exclude_should_panic", fixture, serial({"-Zunstable-options", "--exclude-should-panic", "panics"}),
     unstable, 0},
    // The ignored checks panic when they are run after all.
    {"fixture_ignored", fixture, serial({"--ignored"}), {}, 101},
    {"fixture_include_ignored", fixture, serial({"--include-ignored", "ignored"}), {}, 101},
    {"fixture_ignore_message_terse", fixture, serial({"-q", "with_reason"}), {}, 0},
    {"fixture_bench", fixture, serial({"--bench"}), {}, 0},
    {"fixture_bench_json", fixture, serial({"--bench", "-Zunstable-options", "--format", "json"}), unstable, 0},
    {"fixture_bench_junit", fixture, serial({"--bench", "-Zunstable-options", "--format", "junit"}), unstable, 0},
    {"fixture_bench_terse", fixture, serial({"--bench", "-q"}), {}, 0},
    {"fixture_benchmark_as_check", fixture, serial({"benchmarks"}), {}, 0},
    {"fixture_fail_fast", fixture, serial({"-Zunstable-options", "--fail-fast", "outcomes"}), unstable, 101},
    {"fixture_fail_fast_json", fixture, serial({"-Zunstable-options", "--fail-fast", "--format", "json", "outcomes"}),
     unstable, 101},
    // Benchmarks run after the checks, so a failing check stops the run before any of them.
    {"fixture_fail_fast_before_benchmarks", fixture,
     serial({"--bench", "--test", "-Zunstable-options", "--fail-fast", "benchmarks", "fails_by_assertion"}), unstable,
     101},
    {"fixture_report_time", fixture, serial({"-Zunstable-options", "--report-time", "outcomes::passes", "timing"}),
     unstable, 0},
    {"fixture_ensure_time", fixture, serial({"-Zunstable-options", "--ensure-time", "outcomes::passes", "timing"}),
     over_time, 101},
    {"fixture_ensure_time_terse", fixture,
     serial({"-Zunstable-options", "--ensure-time", "-q", "outcomes::passes", "timing"}), over_time, 101},
    {"fixture_ensure_time_junit", fixture,
     serial({"-Zunstable-options", "--ensure-time", "--format", "junit", "outcomes::passes", "timing"}), over_time,
     101},
    // A check over its time limit is a failure like any other: fail-fast stops after it, and the
    // log names it.
    {"fixture_ensure_time_fail_fast_log", fixture,
     serial({"-Zunstable-options", "--ensure-time", "--fail-fast", "--logfile", "{log}", "outcomes::passes", "timing"}),
     over_time, 101, true},
    {"fixture_shuffle_seed", fixture, serial({"-Zunstable-options", "--shuffle-seed", "42", "outcomes"}), unstable,
     101},
    {"fixture_shuffle_seed_json", fixture,
     serial({"-Zunstable-options", "--shuffle-seed", "1", "--format", "json", "outcomes"}), unstable, 101},
    {"fixture_log", fixture, serial({"--logfile", "{log}"}), {}, 101, true},
    {"fixture_bench_log", fixture, serial({"--bench", "--logfile", "{log}"}), {}, 0, true},
    {"fixture_no_capture", fixture, serial({"--no-capture", "output::prints_through"}), {}, 0},
    {"fixture_list", fixture, {"--list"}, {}, 0},
    {"fixture_list_terse", fixture, {"--list", "-q"}, {}, 0},
    {"fixture_list_json", fixture, {"--list", "-Zunstable-options", "--format", "json"}, unstable, 0},
    {"fixture_list_ignored", fixture, {"--list", "--ignored"}, {}, 0},
    {"fixture_list_log", fixture, {"--list", "--logfile", "{log}", "panics"}, {}, 0, true},
};
// Runs the same test body over the second table. The Fixture prefix separates the test names, but
// the golden files share one directory, so there the program_ and fixture_ prefixes keep the rows
// apart.
INSTANTIATE_TEST_SUITE_P(Fixture, GoldenRunTest, testing::ValuesIn(fixture_runs), case_name);

}  // namespace
