// Checks written with <profile_check/check.hpp>, run end to end: fixtures, a check per table row,
// expectations that go on, the positions of what escapes a check, and the declarations the compiler
// or the runner refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_process.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;

// Runs a fixture with the variables of runner_variables and TERM unset, so that settings from the
// environment of the test run do not change the report that the tests compare literally.
ProcessResult run(const char* executable, std::vector<std::string> arguments)
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("TERM");
    // The program's path goes first, as argv[0]. The vector is a copy taken by value, so a caller
    // can pass the same arguments to a second run, as the test of bad labels does.
    arguments.insert(arguments.begin(), executable);
    return run_process(arguments, options);
}

// Replaces the parts of a report that differ from run to run: "finished in 0.12s" becomes
// "finished in #.##s", and "' (4711) panicked at" becomes "' (#) panicked at". Everything else
// stays, so the thread's name and the source position are still compared.
std::string without_times(const std::string& text)
{
    // The pattern wants exactly two decimals before the "s". A time printed as 0.123s would stay
    // as it is and fail the comparison, so the format of the time is tested although its value is
    // not.
    static const std::regex finished(R"(finished in \d+\.\d\ds)");
    static const std::regex thread_id(R"(' \(\d+\) panicked at)");
    return std::regex_replace(std::regex_replace(text, finished, "finished in #.##s"), thread_id, "' (#) panicked at");
}

// Compares the whole report, so the order of the checks, the captured output, the notes and the
// blank lines are all pinned at once.
TEST(WritingChecksTest, FixturesTablesAndExpectationsEndAsTheyShould)
{
    // One test thread keeps the checks from overlapping. The fixture holds 21 checks; the two
    // skips drop the seven death checks and the one thread check, which leaves the 13 that run and
    // the "8 filtered out" of the last line.
    const ProcessResult result =
        run(PRC_WRITING_FIXTURE, {"--test-threads", "1", "--skip", "writing::death::", "--skip", "writing::threads::"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_error, "");
    // Checks are listed by name, not in source order, so by_name::three comes before by_name::two.
    // A failed assertion, expectation or panic is placed at the opening parenthesis of its call,
    // as 64:56 is; an exception that escapes is placed at the check's name, 54:11. A line added or
    // removed above a check in writing_checks.cpp therefore changes these numbers. The backtrace
    // note follows just the first panic of the run, and fixture_passes has no section although it
    // prints, because the output of a passing check is not shown.
    EXPECT_EQ(
        without_times(result.standard_output),
        "\n"
        "running 13 tests\n"
        "test writing::an_expectation_fails_a_should_panic_check - should panic ... FAILED\n"
        "test writing::by_index::0 ... ignored, a table may carry marks\n"
        "test writing::by_index::1 ... ignored, a table may carry marks\n"
        "test writing::by_name::one ... ok\n"
        "test writing::by_name::three ... FAILED\n"
        "test writing::by_name::two ... ok\n"
        "test writing::expectations_before_an_assertion ... FAILED\n"
        "test writing::expectations_go_on ... FAILED\n"
        "test writing::fixture_passes ... ok\n"
        "test writing::set_up_panics ... FAILED\n"
        "test writing::tear_down_follows_a_failing_body ... FAILED\n"
        "test writing::tear_down_panics ... FAILED\n"
        "test writing::throws_out_of_the_check ... FAILED\n"
        "\n"
        "failures:\n"
        "\n"
        "---- writing::an_expectation_fails_a_should_panic_check stdout ----\n"
        "\n"
        "thread 'writing::an_expectation_fails_a_should_panic_check' (#) panicked at "
        "tests/writing_fixture/writing_checks.cpp:44:19:\n"
        "assertion `left == right` failed\n"
        "  left: 1\n"
        " right: 2\n"
        "note: set `PROFILE_CHECK_BACKTRACE=1` in the environment to show a stack trace\n"
        "\n"
        "thread 'writing::an_expectation_fails_a_should_panic_check' (#) panicked at "
        "tests/writing_fixture/writing_checks.cpp:45:15:\n"
        "boom\n"
        "note: 1 expectation failed\n"
        "---- writing::by_name::three stdout ----\n"
        "\n"
        "thread 'writing::by_name::three' (#) panicked at tests/writing_fixture/writing_checks.cpp:64:56:\n"
        "assertion `left == right` failed\n"
        "  left: 9\n"
        " right: 10\n"
        "\n"
        "---- writing::expectations_before_an_assertion stdout ----\n"
        "\n"
        "thread 'writing::expectations_before_an_assertion' (#) panicked at "
        "tests/writing_fixture/writing_checks.cpp:50:19:\n"
        "assertion `left != right` failed\n"
        "  left: 3\n"
        " right: 3\n"
        "\n"
        "thread 'writing::expectations_before_an_assertion' (#) panicked at "
        "tests/writing_fixture/writing_checks.cpp:51:19:\n"
        "assertion `left < right` failed\n"
        "  left: 2\n"
        " right: 1\n"
        "note: 1 expectation failed\n"
        "---- writing::expectations_go_on stdout ----\n"
        "\n"
        "thread 'writing::expectations_go_on' (#) panicked at tests/writing_fixture/writing_checks.cpp:36:19:\n"
        "assertion `left == right` failed\n"
        "  left: 1\n"
        " right: 2\n"
        "after the first\n"
        "\n"
        "thread 'writing::expectations_go_on' (#) panicked at tests/writing_fixture/writing_checks.cpp:38:21:\n"
        "assertion `condition` failed: second\n"
        "after the second\n"
        "note: 2 expectations failed\n"
        "---- writing::set_up_panics stdout ----\n"
        "\n"
        "thread 'writing::set_up_panics' (#) panicked at tests/writing_fixture/writing_checks.cpp:23:31:\n"
        "set-up failed\n"
        "\n"
        "---- writing::tear_down_follows_a_failing_body stdout ----\n"
        "built\n"
        "\n"
        "thread 'writing::tear_down_follows_a_failing_body' (#) panicked at "
        "tests/writing_fixture/writing_checks.cpp:20:74:\n"
        "assertion `left == right` failed\n"
        "  left: 7\n"
        " right: 8\n"
        "torn down\n"
        "destroyed\n"
        "\n"
        "---- writing::tear_down_panics stdout ----\n"
        "body ran\n"
        "\n"
        "thread 'writing::tear_down_panics' (#) panicked at tests/writing_fixture/writing_checks.cpp:29:34:\n"
        "tear-down failed\n"
        "\n"
        "---- writing::throws_out_of_the_check stdout ----\n"
        "\n"
        "thread 'writing::throws_out_of_the_check' (#) panicked at tests/writing_fixture/writing_checks.cpp:54:11:\n"
        "escaped\n"
        "\n"
        "\n"
        "failures:\n"
        "    writing::an_expectation_fails_a_should_panic_check\n"
        "    writing::by_name::three\n"
        "    writing::expectations_before_an_assertion\n"
        "    writing::expectations_go_on\n"
        "    writing::set_up_panics\n"
        "    writing::tear_down_follows_a_failing_body\n"
        "    writing::tear_down_panics\n"
        "    writing::throws_out_of_the_check\n"
        "\n"
        "test result: FAILED. 3 passed; 8 failed; 2 ignored; 0 measured; 8 filtered out; finished in #.##s\n"
        "\n");
}

TEST(WritingChecksTest, EachTableRowIsACheckOfItsOwn)
{
    // The filter matches part of a name, so "by_" picks the two rows of by_index and the three of
    // by_name. The rows marked ignored are listed like the others.
    const ProcessResult listing = run(PRC_WRITING_FIXTURE, {"--list", "by_"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.standard_output,
              "writing::by_index::0: test\nwriting::by_index::1: test\nwriting::by_name::one: test\n"
              "writing::by_name::three: test\nwriting::by_name::two: test\n\n5 tests, 0 benchmarks\n");
    // With --exact the name must be complete, the row's label included. One row runs alone and the
    // other 20 of the 21 checks count as filtered out, its sibling rows among them.
    const ProcessResult one = run(PRC_WRITING_FIXTURE, {"--exact", "writing::by_name::two"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(
        without_times(one.standard_output),
        "\nrunning 1 test\ntest writing::by_name::two ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
        "measured; 20 filtered out; finished in #.##s\n\n");
}

// A bad label stops the runner before it does anything else: the status is 101, the message goes
// to standard error, and standard output stays empty even for --list, so no partial list appears.
TEST(WritingChecksTest, BadTableLabelsAreRefusedAtStart)
{
    // The first element spells out its type because the type of the braced list is deduced from
    // it; the second, {"--list"}, is then converted to the same vector type. The two rounds are a
    // plain run and a listing.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--list"}}) {
        const ProcessResult twice = run(PRC_DUPLICATE_LABELS_FIXTURE, arguments);
        EXPECT_EQ(twice.status, 101);
        EXPECT_EQ(twice.standard_output, "");
        // The position is that of the table's name inside the macro call: "PRC_CHECK_TABLE(" takes
        // 16 columns, so the name starts at column 17.
        EXPECT_EQ(
            twice.standard_error,
            "error: two rows of the check table labelled_twice at tests/writing_fixture/duplicate_labels.cpp:13:17 "
            "are labelled \"same\"; labels must be unique in a table\n");
        const ProcessResult bad = run(PRC_BAD_LABEL_FIXTURE, arguments);
        EXPECT_EQ(bad.status, 101);
        EXPECT_EQ(bad.standard_output, "");
        // Rows are counted from zero: "fine" is row 0 and "not fine", refused for its space, is
        // row 1.
        EXPECT_EQ(bad.standard_error,
                  "error: row 1 of the check table badly_labelled at tests/writing_fixture/bad_label.cpp:14:17 is "
                  "labelled \"not fine\"; a label is made of letters, digits and underscores\n");
    }
}

// Each body runs in a child process of its own: the child's output, its panic report included,
// joins the check's; the check passes when the child ended as its mark says, and a child killed by
// another signal than the marked one fails it.
TEST(WritingChecksTest, DeathChecksPassWhenTheChildEndsAsMarked)
{
    // The filter keeps the seven checks of the death namespace, so the other 14 of the 21 are
    // filtered out.
    const ProcessResult result = run(PRC_WRITING_FIXTURE, {"--test-threads", "1", "writing::death::"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_error, "");
    // The check panics_in_the_child shows both processes at work. The child reports its own panic
    // under the thread name 'main' and exits with status 101; the parent then reports, at the
    // check's name, that 101 is not the expected 0. The backtrace note appears twice because
    // parent and child each print it with their own first panic. A body that simply returns, as in
    // returns_instead, ends its child with status 0.
    EXPECT_EQ(
        without_times(result.standard_output),
        "\n"
        "running 7 tests\n"
        "test writing::death::a_fixture_dies_too ... ok\n"
        "test writing::death::aborts_as_expected ... ok\n"
        "test writing::death::another_signal_kills_it ... FAILED\n"
        "test writing::death::exits_as_expected ... ok\n"
        "test writing::death::exits_instead_of_dying ... FAILED\n"
        "test writing::death::panics_in_the_child ... FAILED\n"
        "test writing::death::returns_instead ... FAILED\n"
        "\n"
        "failures:\n"
        "\n"
        "---- writing::death::another_signal_kills_it stdout ----\n"
        "\n"
        "thread 'writing::death::another_signal_kills_it' (#) panicked at "
        "tests/writing_fixture/death_checks.cpp:35:11:\n"
        "the death check's child process was killed by signal 9 (SIGKILL), but was expected to be killed by signal 6 "
        "(SIGABRT)\n"
        "note: set `PROFILE_CHECK_BACKTRACE=1` in the environment to show a stack trace\n"
        "\n"
        "---- writing::death::exits_instead_of_dying stdout ----\n"
        "to standard error\n"
        "\n"
        "thread 'writing::death::exits_instead_of_dying' (#) panicked at "
        "tests/writing_fixture/death_checks.cpp:20:11:\n"
        "the death check's child process exited with status 0, but was expected to be killed by signal 11 (SIGSEGV)\n"
        "\n"
        "---- writing::death::panics_in_the_child stdout ----\n"
        "\n"
        "thread 'main' (#) panicked at tests/writing_fixture/death_checks.cpp:26:64:\n"
        "the child panicked\n"
        "note: set `PROFILE_CHECK_BACKTRACE=1` in the environment to show a stack trace\n"
        "\n"
        "thread 'writing::death::panics_in_the_child' (#) panicked at tests/writing_fixture/death_checks.cpp:26:11:\n"
        "the death check's child process exited with status 101, but was expected to exit with status 0\n"
        "\n"
        "---- writing::death::returns_instead stdout ----\n"
        "returning\n"
        "\n"
        "thread 'writing::death::returns_instead' (#) panicked at tests/writing_fixture/death_checks.cpp:18:11:\n"
        "the death check's child process exited with status 0, but was expected to exit with status 3\n"
        "\n"
        "\n"
        "failures:\n"
        "    writing::death::another_signal_kills_it\n"
        "    writing::death::exits_instead_of_dying\n"
        "    writing::death::panics_in_the_child\n"
        "    writing::death::returns_instead\n"
        "\n"
        "test result: FAILED. 3 passed; 4 failed; 0 ignored; 0 measured; 14 filtered out; finished in #.##s\n"
        "\n");
}

TEST(WritingChecksTest, AnExpectationInAThreadTheCheckStartedFailsTheCheck)
{
    const ProcessResult result =
        run(PRC_WRITING_FIXTURE, {"--exact", "writing::threads::an_expectation_in_a_started_thread"});
    EXPECT_EQ(result.status, 101);
    // The searched text begins at "panicked at", which leaves the name of the started thread open
    // and pins the position and the message. The body joins its helper thread, so the failure is
    // known before the check ends.
    EXPECT_NE(
        without_times(result.standard_output)
            .find("panicked at tests/writing_fixture/thread_checks.cpp:10:43:\nassertion `left == right` failed\n"),
        std::string::npos)
        << result.standard_output;
    EXPECT_NE(result.standard_output.find("test writing::threads::an_expectation_in_a_started_thread ... FAILED\n"),
              std::string::npos)
        << result.standard_output;
}

// A death check's child inherits the environment in which the harness names its files. This test
// makes sure that the child neither writes a report of its own nor leaves the premature-exit file
// behind.
TEST(WritingChecksTest, ADeathChecksChildLeavesTheHarnessFilesAlone)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path directory =
        std::filesystem::path(::testing::TempDir()) / ("writing_test_harness_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    // The options are built here because run() has no way to set variables. The three paths lie in
    // the directory made above, so a file found there comes from this run.
    options.set_variables["XML_OUTPUT_FILE"] = (directory / "report.xml").string();
    options.set_variables["TEST_PREMATURE_EXIT_FILE"] = (directory / "premature").string();
    options.set_variables["TEST_SHARD_STATUS_FILE"] = (directory / "status").string();
    // One check passes and one fails, so the report must hold both outcomes; the failing one gives
    // the status 101 and the output section searched for below.
    const ProcessResult result = run_process(
        {PRC_WRITING_FIXTURE, "--exact", "writing::death::exits_as_expected", "writing::death::returns_instead"},
        options);
    EXPECT_EQ(result.status, 101);
    // The child printed only what its body printed; the parent's report holds it for the failure.
    EXPECT_NE(result.standard_output.find("---- writing::death::returns_instead stdout ----\nreturning\n"),
              std::string::npos)
        << result.standard_output;
    EXPECT_EQ(result.standard_error, "");
    // By the convention of this variable, the file exists while the tests run and is removed at a
    // regular end. If it were still there, the harness would take the run for one that broke off.
    EXPECT_FALSE(std::filesystem::exists(directory / "premature"));
    std::ifstream report(directory / "report.xml");
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::string document((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    // One document, the parent's, with its two checks.
    EXPECT_EQ(document.find("<testsuites"), document.rfind("<testsuites")) << document;
    EXPECT_NE(document.find("exits_as_expected"), std::string::npos) << document;
    EXPECT_NE(document.find("returns_instead"), std::string::npos) << document;
    // The expectations above do not return from the test when they fail, so the directory is
    // removed in that case too.
    std::filesystem::remove_all(directory);
}

// ---- What the compiler refuses, with a message that says what to do ----

class CompileErrorTest : public ::testing::Test {
protected:
    // The directory's name joins the process id and the test's name, so neither parallel test
    // processes nor two tests of this fixture share a check.cpp.
    void SetUp() override
    {
        directory_ = std::filesystem::path(::testing::TempDir()) /
                     ("writing_test_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Compiles `source` (syntax only); the compiler's messages, and whether it succeeded.
    std::pair<bool, std::string> compile(const std::string& source)
    {
        const std::filesystem::path file = directory_ / "check.cpp";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the compiler reads it. Each call overwrites the source of the
        // call before. The two includes put in front move the lines in the compiler's messages
        // down by two.
        std::ofstream(file) << "#include <profile_check/check.hpp>\n#include <string>\n" << source;
        // A syntax-only run still evaluates static assertions and instantiates the templates used,
        // which is where the refusals come from, but writes no object file. PRC_SOURCE_DIR must be
        // a string literal, as it is joined with "/include".
        const ProcessResult result = run_process({PRC_CXX_COMPILER, "-std=c++20", "-fsyntax-only", "-I",
                                                  PRC_SOURCE_DIR "/include", "-I", PRC_SOURCE_DIR, file.string()},
                                                 ProcessOptions{});
        // Compilers write their messages to standard error; both streams are returned so that a
        // search covers either.
        return {result.status == 0, result.standard_output + result.standard_error};
    }

private:
    std::filesystem::path directory_;
};

TEST_F(CompileErrorTest, ADeclarationInsideAClassOrFunctionSaysWhereDeclarationsBelong)
{
    for (const char* source : {"struct Holder {\n    PRC_CHECK(inside_a_class) {}\n};\n",
                               "void f()\n{\n    PRC_CHECK(inside_a_function) {}\n}\n"}) {
        const auto [compiled, messages] = compile(source);
        EXPECT_FALSE(compiled) << source;
        // The long identifier is itself the message: the compiler quotes it in its error.
        // Searching for it also rules out a compilation that failed for some unrelated reason.
        EXPECT_NE(messages.find("prc_checks_are_declared_at_namespace_scope_not_in_a_class_or_function"),
                  std::string::npos)
            << messages;
    }
    // The counterpart: the same macro with an empty body compiles at namespace scope, so the
    // refusals above come from the place of the declaration and not from a header that cannot be
    // found.
    EXPECT_TRUE(compile("namespace ok {\nPRC_CHECK(at_namespace_scope) {}\n}\n").first);
}

TEST_F(CompileErrorTest, AValueWithoutRenderingNamesBothWaysToGiveItOne)
{
    // Opaque can be compared, so equality is not what assert_eq lacks here; a way to print the two
    // values is.
    const auto [compiled, messages] = compile(
        "namespace mine { struct Opaque { bool operator==(const Opaque&) const = default; }; }\n"
        "void f() { prc::assert_eq(mine::Opaque{}, mine::Opaque{}); }\n");
    EXPECT_FALSE(compiled);
    EXPECT_NE(messages.find("this type has no diagnostic rendering: declare `void render(std::string& out, const T& "
                            "value)` in the type's namespace"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("operator<<"), std::string::npos) << messages;
}

// A table and a benchmark, each with a death mark, must be refused with the message that names the
// two macros that accept one.
TEST_F(CompileErrorTest, DeathMarksOnATableOrABenchmarkAreRefused)
{
    for (const char* source :
         {"constexpr int rows[] = {1};\nnamespace x {\nPRC_CHECK_TABLE(t, rows, r, prc::exits_with(1)) { (void)r; "
          "}\n}\n",
          "namespace x {\nPRC_BENCHMARK(b, driver, prc::killed_by(6)) { (void)driver; return {}; }\n}\n"}) {
        const auto [compiled, messages] = compile(source);
        EXPECT_FALSE(compiled) << source;
        EXPECT_NE(messages.find("prc::exits_with and prc::killed_by apply to PRC_CHECK and PRC_CHECK_F only"),
                  std::string::npos)
            << messages;
    }
}

// The example of the README's "Declaring checks" compiles as it stands: its indented code, up to
// the main file, which follows "and, in one file:".
TEST_F(CompileErrorTest, TheReadmesDeclaringExampleCompiles)
{
    // If the file cannot be opened, the loop ends at once and the example stays empty, which the
    // assertions after the loop catch.
    std::ifstream readme(PRC_SOURCE_DIR "/README.md");
    std::string line;
    bool in_section = false;
    std::string example;
    while (std::getline(readme, line)) {
        if (line == "## Declaring checks") {
            in_section = true;
            continue;
        }
        if (!in_section) continue;
        // rfind with position 0 tests for a prefix. The next "## " heading ends the section, while
        // a "### " heading does not match, since its third character is no space.
        if (line.rfind("## ", 0) == 0) break;
        // Four columns of indentation mark code in the README and are cut off; deeper indentation
        // inside the example survives. Prose is dropped, and empty lines are kept as empty lines.
        if (line.rfind("    ", 0) == 0) example += line.substr(4) + "\n";
        if (line.empty()) example += "\n";
    }
    // An empty source would compile too, so these assertions first require that the extraction got
    // as far as the benchmark and the main function; otherwise the test stops here.
    ASSERT_NE(example.find("PRC_BENCHMARK("), std::string::npos) << example;
    ASSERT_NE(example.find("prc::run_declared_checks"), std::string::npos) << example;
    const auto [compiled, messages] = compile(example);
    EXPECT_TRUE(compiled) << example << messages;
}

// The check shares its name and namespace with a function that its body calls. This compiles as
// long as the macro declares nothing under the bare name that would hide the function. The source
// is not run, so the sum itself is not tested.
TEST_F(CompileErrorTest, ACheckNamedAsAFunctionOfItsNamespaceHidesNothing)
{
    const auto [compiled, messages] = compile(
        "namespace geometry { inline int manhattan(int a, int b) { return a + b; } }\n"
        "namespace geometry {\nPRC_CHECK(manhattan) { prc::assert_eq(manhattan(1, 2), 3); }\n}\n");
    EXPECT_TRUE(compiled) << messages;
}

}  // namespace
