// The texts the report writers are built from: numbers, escapes, CDATA blocks, check-line parts,
// report names and the colour flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runner/failure/render.hpp"
#include "runner/report/bench_figures.hpp"
#include "runner/report/check_line.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/last_words_text.hpp"
#include "runner/report/lossy_utf8.hpp"
#include "runner/report/make_reporter.hpp"
#include "runner/report/number_text.hpp"
#include "runner/report/terminal_delays.hpp"
#include "runner/report/xml_text.hpp"
#include "runner/text/json_escape.hpp"
#include "tests/support/guarded_text.hpp"
#include "tests/support/report_run.hpp"

namespace {

using namespace std::string_literals;
using runner::check::CheckDescriptor;
using runner::check::CheckKind;
using runner::check::NamePadding;
using runner::check::PanicExpectation;
namespace report = runner::report;

// U+FFFD in UTF-8, the character that stands in for bytes that are not valid UTF-8. Being a
// std::string rather than a literal, it can be joined with + in the expected columns of the tables
// below.
const std::string replacement = "\xEF\xBF\xBD";

// The digits of a decimal text without leading and trailing zeros.
std::string significant_digits(std::string_view text)
{
    // Signs, points and leading zeros fall away, so only the digits that carry precision remain:
    // "-0.00150" gives "15", and so does "1.5". Zero gives an empty text.
    std::string digits;
    for (const char c : text) {
        // A zero is dropped only while nothing has been collected yet; inner zeros such as the one
        // in "1.05" count.
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // The result says nothing about magnitude or sign, as "1200" and "0.12" both give "12". A
    // caller has to check the value separately.
    return digits;
}

// The rows with 1005.5 and 1001000.5 matter most: a group after the first must keep its leading
// zeros, or 1,005.50 would come out as 1,5.50. Values below 1000 get no comma and no padding.
TEST(GroupThousandsTest, CommasAndTwoDecimals)
{
    const struct {
        double nanoseconds;
        std::string_view expected;
    } cases[] = {
        {0, "0.00"},
        {0.25, "0.25"},
        {5.5, "5.50"},
        {999.99, "999.99"},
        {1000.5, "1,000.50"},
        {1005.5, "1,005.50"},
        {1234567.891, "1,234,567.89"},
        {1000000, "1,000,000.00"},
        {1001000.5, "1,001,000.50"},
        {1e9, "1,000,000,000.00"},
        {12345678901.5, "12,345,678,901.50"},
        // The billions are not grouped further.
        {1e12, "1000,000,000,000.00"},
    };
    for (const auto& c : cases) {
        // Every row fails at the same EXPECT line, so the trace is what tells which input was at
        // fault.
        SCOPED_TRACE(c.nanoseconds);
        EXPECT_EQ(report::group_thousands(c.nanoseconds), c.expected);
    }
}

// The figure in brackets is the distance between the second and third arguments: 1100 - 1000 gives
// 100.00, and 2010 - 10 gives 2,000.00 with its own comma. The median is right-aligned in 14
// columns, so "1,234.50" gets six spaces before it. The throughput part appears only in the row
// that passes a fifth argument.
TEST(BenchFiguresTest, MedianAlignedSpreadAndThroughput)
{
    using test_support::measurement;
    EXPECT_EQ(report::format_bench_figures(measurement(1234.5, 1000, 1100, 0)), "      1,234.50 ns/iter (+/- 100.00)");
    EXPECT_EQ(report::format_bench_figures(measurement(0, 0, 0, 0)), "          0.00 ns/iter (+/- 0.00)");
    EXPECT_EQ(report::format_bench_figures(measurement(12.25, 10, 2010, 0, 250)),
              "         12.25 ns/iter (+/- 2,000.00) = 250 MB/s");
    // A median wider than the field is not cut.
    EXPECT_EQ(report::format_bench_figures(measurement(12345678901.5, 1, 1, 0)),
              "12,345,678,901.50 ns/iter (+/- 0.00)");
}

// Shortest means the fewest digits that still identify the double, written without an exponent.
// 1234567890123456789.0 needs 17 digits, 12345678901234568, and the two places left before the
// point are filled with zeros. Negative zero loses its sign, and whole numbers get no point.
TEST(ShortestDecimalTest, PositionalShortestForms)
{
    const struct {
        double value;
        std::string_view expected;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {2.0, "2"},
        {1.5, "1.5"},
        {0.0015, "0.0015"},
        {0.012, "0.012"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
        {1e21, "1000000000000000000000"},
        {1234567890123456789.0, "1234567890123456800"},
        {-2.5, "-2.5"},
        {100.0, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(report::shortest_decimal(c.value), c.expected);
    }
    // The smallest positive double puts its single digit at the 324th decimal place, after 323
    // zeros.
    EXPECT_EQ(report::shortest_decimal(5e-324), "0." + std::string(323, '0') + "5");
    // The largest double has exponent 308 and so 309 digits before the point. Its 17 significant
    // digits come first, which is why only the size and that prefix are compared.
    const std::string largest = report::shortest_decimal(1.7976931348623157e308);
    EXPECT_EQ(largest.size(), 309u);
    EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
    // The values that are not finite have no digits and come out as words. They are pinned here
    // because the round-trip test below skips them.
    EXPECT_EQ(report::shortest_decimal(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(report::shortest_decimal(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(report::shortest_decimal(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// Three properties are checked on each random value: no exponent, an exact round trip, and no more
// digits than needed. The round trip alone would accept a text with superfluous digits, and the
// digit comparison alone would miss a misplaced point or a wrong sign.
TEST(ShortestDecimalTest, ReadsBackToTheSameDouble)
{
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(7);
    // Drawing bit patterns rather than values spreads the samples over all exponents, both signs
    // and the subnormals. A uniform range of doubles would give almost only large numbers.
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        double value = 0;
        const std::uint64_t pattern = bits(random);
        // Copying the bytes is the defined way to read an integer's bits as a double; a pointer
        // cast would break the aliasing rules.
        std::memcpy(&value, &pattern, sizeof value);
        // Patterns with all exponent bits set are infinities or NaN. NaN is unequal even to
        // itself, so the comparison after strtod would fail for it.
        if (!std::isfinite(value)) continue;
        const std::string text = report::shortest_decimal(value);
        // ASSERT rather than EXPECT ends the test at the first bad value instead of reporting up
        // to 20000 of them.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // The same significant digits as the library's shortest scientific form.
        char buffer[64];
        // The overload without a precision gives the shortest form that reads back exactly. At
        // most 24 characters are needed, as in "-1.7976931348623157e+308", so 64 bytes are enough.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        // to_chars writes no terminating zero, so the length has to come from the end pointer.
        const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
        // The exponent is cut off first, since its digits would otherwise be counted: 0.0015 is
        // "1.5e-03" in scientific form, and both sides reduce to "15".
        ASSERT_EQ(significant_digits(text), significant_digits(scientific.substr(0, scientific.find('e')))) << text;
    }
}

// The second argument is the number of decimals, and the last one is rounded, not cut: 123.456 s
// gives "123.46s". A short time may round down to zero, as 4 ms does with two decimals, and the
// decimals are written even when they are all zero.
TEST(FormatSecondsTest, FixedDecimals)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(report::format_seconds(12ms, 3), "0.012s");
    EXPECT_EQ(report::format_seconds(0ns, 3), "0.000s");
    EXPECT_EQ(report::format_seconds(2s, 3), "2.000s");
    EXPECT_EQ(report::format_seconds(1500ms, 2), "1.50s");
    EXPECT_EQ(report::format_seconds(123456ms, 2), "123.46s");
    EXPECT_EQ(report::format_seconds(4ms, 2), "0.00s");
}

TEST(EscapeJsonTest, ByteTable)
{
    // The input is a std::string and the zero byte carries the s suffix, because a plain literal
    // would end at that byte and test an empty text.
    const struct {
        std::string input;
        std::string_view expected;
    } cases[] = {
        {"plain text", "plain text"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\b", "\\b"},
        {"\t", "\\t"},
        {"\n", "\\n"},
        {"\f", "\\f"},
        {"\r", "\\r"},
        {"\0"s, "\\u0000"},
        {"\x01", "\\u0001"},
        {"\x0B", "\\u000b"},
        {"\x1B", "\\u001b"},
        {"\x1F", "\\u001f"},
        {"\x7F", "\\u007f"},
        {" ", " "},
        {"/", "/"},
        {"\x80\xFF", "\x80\xFF"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"a \"quoted\"\tname", "a \\\"quoted\\\"\\tname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(runner::text::escape_json(c.input), c.expected);
    }
}

TEST(ReplaceInvalidUtf8Test, MaximalInvalidSequencesBecomeOneReplacement)
{
    // A sequence cut short counts as one error as far as it was valid: E2 82 before "b" gives one
    // replacement, and so does F0 9F 98 at the end of the text. The literal is split before "b"
    // because a hex escape takes in every hex digit that follows, and b is one.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"ascii", "ascii"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", replacement},
        {"a\xE2\x82"
         "b",
         "a" + replacement + "b"},
        {"\xF0\x9F\x98", replacement},
        // Overlong forms and surrogates are invalid from their first byte: a replacement per byte.
        {"\xC0\xAF", replacement + replacement},
        {"\xED\xA0\x80", replacement + replacement + replacement},
        {"\x80x", replacement + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(report::replace_invalid_utf8(c.input), c.expected);
    }
}

// References are not expanded inside CDATA, so each line break closes the section, is written as a
// reference, and opens a new one. Breaks in a row share one gap without empty sections between
// them. "]]>" would end the section early, so it is split after "]]": "a]]>b" becomes one section
// holding "a]]" and another holding ">b". "<?" is split between its two characters in the same
// way.
TEST(ToCdataTest, Replacements)
{
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"text", "<![CDATA[text]]>"},
        {"x\ny", "<![CDATA[x]]>&#xA;<![CDATA[y]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"a\n\n\nb", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>"},
        // Empty sections at the ends stay.
        {"end\n", "<![CDATA[end]]>&#xA;<![CDATA[]]>"},
        {"\nstart", "<![CDATA[]]>&#xA;<![CDATA[start]]>"},
        {"<?xml", "<![CDATA[<]]><![CDATA[?xml]]>"},
        // The "]]>" that the "<?" replacement brings is not replaced again.
        {"]]><?", "<![CDATA[]]]]><![CDATA[><]]><![CDATA[?]]>"},
        {"]]>\n", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
        // A carriage return is a reference too, alone or beside line feeds; a tab stays as it is.
        {"a\r\nb\tc", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b\tc]]>"},
        {"a\rb", "<![CDATA[a]]>&#xD;<![CDATA[b]]>"},
        {"a\n\r\rb", "<![CDATA[a]]>&#xA;&#xD;&#xD;<![CDATA[b]]>"},
        {"\r", "<![CDATA[]]>&#xD;<![CDATA[]]>"},
        {"]]>\r<?", "<![CDATA[]]]]><![CDATA[>]]>&#xD;<![CDATA[<]]><![CDATA[?]]>"},
        {"\x7F \xC2\x85", "<![CDATA[\x7F \xC2\x85]]>"},
        // A literal section opener before a line feed is kept.
        {"a<![CDATA[\nb", "<![CDATA[a<![CDATA[]]>&#xA;<![CDATA[b]]>"},
        // Characters XML cannot hold, and invalid UTF-8.
        {"\x1B[31mred\x1B[0m", "<![CDATA[\\u{1b}[31mred\\u{1b}[0m]]>"},
        {"\0"s, "<![CDATA[\\u{0}]]>"},
        {"\x0B\x0C\x1F", "<![CDATA[\\u{b}\\u{c}\\u{1f}]]>"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "<![CDATA[\\u{fffe}\\u{ffff}\xEF\xBF\xBD]]>"},
        {"x\xFFy", "<![CDATA[x" + replacement + "y]]>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(report::to_cdata(c.input), c.expected);
    }
}

// A marker is "$<", a number with at least one digit, an optional "*" or "/" or both in either
// order, and ">". The digit may stand on either side of the point, so "$<.5>" goes but "$<.>"
// stays.
TEST(WithoutDelaysTest, DelayMarkersGoEverythingElseStays)
{
    // The last two rows check that a failed match gives up only what it must. In "$$<1>" the first
    // "$" is kept and the marker starting at the second is still found; in "a$<b$<1>" the
    // unfinished opener does not hide the real marker after it.
    const struct {
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"\x1b[32m$<5>", "\x1b[32m"},
        {"\x1b[0m$<3/>", "\x1b[0m"},
        {"$<2.5*/>a$<10/*>b$<.5>c", "abc"},
        {"$<1>$<2>", ""},
        // The last digit counts as a digit, before and after the point.
        {"\x1b[31m$<9>", "\x1b[31m"},
        {"$<0.9*>\x1b[0m", "\x1b[0m"},
        // Not delay markers: kept byte for byte.
        {"$5", "$5"},
        {"$", "$"},
        {"$<", "$<"},
        {"$<>", "$<>"},
        {"$<.>", "$<.>"},
        {"$<5", "$<5"},
        {"$<5x>", "$<5x>"},
        {"$<*5>", "$<*5>"},
        {"$<5*", "$<5*"},
        {"$<5.", "$<5."},
        {"$<5.2", "$<5.2"},
        {"$$<1>", "$"},
        {"a$<b$<1>", "a$<b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The text ends where a readable page ends, so a read past its end faults.
        const test_support::GuardedText guarded(c.input);
        EXPECT_EQ(report::without_delays(guarded.view()), c.expected);
    }
}

// Tab, line feed and carriage return are written as references because an XML parser turns the
// bare characters in an attribute into spaces. ">" and the apostrophe may stay in a value enclosed
// in double quotes. An ampersand is escaped even where it already looks like a reference, so the
// text "&quot;" reads back as those six characters.
TEST(EscapeXmlAttributeTest, ReferencesAndEscapes)
{
    // Bytes that are not UTF-8 are written one by one: the cut sequence E2 82 gives two escapes
    // here, where the lossy conversion gives a single replacement.
    const struct {
        std::string input;
        std::string_view expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b&c<d>e'f", "a&quot;b&amp;c&lt;d>e'f"},
        {"\t\n\r", "&#x9;&#xA;&#xD;"},
        {"caf\xC3\xA9 \x7F", "caf\xC3\xA9 \x7F"},
        {"\x01", "\\u{1}"},
        {"\0"s, "\\u{0}"},
        {"\x1B[0m", "\\u{1b}[0m"},
        {"\xEF\xBF\xBF", "\\u{ffff}"},
        {"\xFF", "\\x{ff}"},
        {"\xE2\x82"
         "b",
         "\\x{e2}\\x{82}b"},
        {"&quot;", "&amp;quot;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(report::escape_xml_attribute(c.input), c.expected);
    }
}

// At most one mode is shown. Should panic wins over compile fail, and compile fail wins over
// compile.
TEST(CheckLineTest, HeadingModesAndPadding)
{
    // Each row starts from a fresh descriptor and states only what differs, so no setting leaks
    // from one row into the next.
    const auto with = [](auto change) {
        CheckDescriptor descriptor = test_support::unit_check("a::check");
        change(descriptor);
        return descriptor;
    };
    // The width counts only for names that ask for padding on the right: the first row passes 20
    // and gets none. "a::check" has 8 characters, so width 12 adds four spaces before " ... ",
    // while widths 8 and 3 add nothing and cut nothing.
    const struct {
        CheckDescriptor descriptor;
        std::size_t width;
        std::string_view expected;
    } cases[] = {
        {with([](auto&) {}), 20, "test a::check ... "},
        {with([](auto& d) { d.panic_expectation = PanicExpectation::yes(); }), 0, "test a::check - should panic ... "},
        {with([](auto& d) { d.panic_expectation = PanicExpectation::yes_with_text("boom"); }), 0,
         "test a::check - should panic ... "},
        // An ignored check shows no mode.
        {with([](auto& d) {
             d.panic_expectation = PanicExpectation::yes();
             d.ignored = true;
         }),
         0, "test a::check ... "},
        {with([](auto& d) { d.compile_fail = true; }), 0, "test a::check - compile fail ... "},
        {with([](auto& d) { d.no_run = true; }), 0, "test a::check - compile ... "},
        {with([](auto& d) {
             d.compile_fail = true;
             d.no_run = true;
         }),
         0, "test a::check - compile fail ... "},
        {with([](auto& d) {
             d.panic_expectation = PanicExpectation::yes();
             d.compile_fail = true;
         }),
         0, "test a::check - should panic ... "},
        {with([](auto& d) { d.name_padding = NamePadding::PadRight; }), 12, "test a::check     ... "},
        {with([](auto& d) { d.name_padding = NamePadding::PadRight; }), 8, "test a::check ... "},
        {with([](auto& d) { d.name_padding = NamePadding::PadRight; }), 3, "test a::check ... "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(report::check_heading(c.descriptor, c.width), c.expected);
    }
}

// A unit check is split at its last "::", so "a::b::c" gives "a::b" and "c"; without a separator
// the class is "global". Integration and unknown checks keep the whole name under a fixed class.
TEST(SplitClassNameTest, ByKind)
{
    // Only the name and the kind vary between rows; the rest of the descriptor is that of a unit
    // check.
    const auto of = [](std::string_view name, CheckKind kind) {
        CheckDescriptor descriptor = test_support::unit_check(name);
        descriptor.kind = kind;
        return report::split_class_name(descriptor);
    };
    // A documentation name is split only if " - " occurs exactly once; otherwise the whole name
    // goes under "documentation". Both parts are trimmed of Unicode white space too: C2 A0 is the
    // no-break space and E3 80 80 the ideographic space.
    const struct {
        std::string_view name;
        CheckKind kind;
        report::ClassAndName expected;
    } cases[] = {
        {"a::b::c", CheckKind::Unit, {"a::b", "c"}},
        {"profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures",
         CheckKind::Unit,
         {"profile_report::tests", "stream_summary_keeps_gaps_bidirectionality_and_textures"}},
        {"x", CheckKind::Unit, {"global", "x"}},
        {"a::", CheckKind::Unit, {"a", ""}},
        {"a::b", CheckKind::Integration, {"integration", "a::b"}},
        {"x", CheckKind::Unknown, {"unknown", "x"}},
        {"src/lib.rs - parse (line 12)", CheckKind::Documentation, {"src/lib.rs", "parse (line 12)"}},
        {"  a  -  b ", CheckKind::Documentation, {"a", "b"}},
        {"\xC2\xA0"
         "a - b\xE3\x80\x80",
         CheckKind::Documentation,
         {"a", "b"}},
        {"a - b - c", CheckKind::Documentation, {"documentation", "a - b - c"}},
        // Empty parts: the split is at the first separator, and a second one may start right after it.
        {" - b", CheckKind::Documentation, {"", "b"}},
        {"a -  - b", CheckKind::Documentation, {"documentation", "a -  - b"}},
        // A part that starts with a byte continuing a character: the trim stays inside the part.
        {" - \x80", CheckKind::Documentation, {"", "\x80"}},
        {"no separator", CheckKind::Documentation, {"documentation", "no separator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.name, c.kind), c.expected);
    }
}

// Always and Never settle the question alone. Auto gives colour only on a terminal and only while
// output is captured: the row with both no_capture and terminal set expects none.
TEST(UseColourTest, ByModeCaptureAndTerminal)
{
    using runner::options::ColorMode;
    const struct {
        ColorMode mode;
        bool no_capture;
        bool terminal;
        bool expected;
    } cases[] = {
        {ColorMode::Always, false, false, true}, {ColorMode::Always, true, false, true},
        {ColorMode::Never, false, true, false},  {ColorMode::Auto, false, true, true},
        {ColorMode::Auto, true, true, false},    {ColorMode::Auto, false, false, false},
    };
    for (const auto& c : cases) {
        // The two flags fill the low two bits below the mode, so each combination has its own
        // number in the trace.
        SCOPED_TRACE(static_cast<int>(c.mode) * 4 + c.no_capture * 2 + c.terminal);
        runner::options::RunOptions options;
        options.color = c.mode;
        options.no_capture = c.no_capture;
        EXPECT_EQ(report::use_colour(options, c.terminal), c.expected);
    }
}

// What one of the last words' escapes writes, read back through a pipe.
template <class Add>
std::string written_at_death(Add add)
{
    // The read end is ends[0] and the write end is ends[1]. Nothing reads until all is written, so
    // the text must fit into the pipe's own buffer or the write would block for good; the texts
    // used here are short.
    int ends[2];
    // A text that no expectation contains makes the calling comparison fail with a readable
    // reason.
    if (::pipe(ends) != 0) return "(no pipe)";
    {
        runner::last_words::SignalSafeText out(ends[1]);
        add(out);
        // Buffered text has to reach the pipe before the write end is closed.
        out.flush();
    }
    ::close(ends[1]);
    // Reading ends when read returns 0, which happens only once the write end is closed. With that
    // end still open, the loop would wait forever.
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    return text;
}

// The last words write the same texts as the writers do while the run goes on: attribute values
// and JSON strings byte for byte, character data with the references and escapes of its own.
TEST(LastWordsTextTest, EscapesReadAsTheWritersOwn)
{
    const std::string_view texts[] = {
        "plain",
        "tab\there",
        "line\nend",
        "carriage\rreturn",
        "quote\" amp& lt< gt>",
        "bell\a nul"
        "\0"
        "x",
        "\xEF\xBF\xBE and \xEF\xBF\xBF",
        "stray \xFF byte",
        "cut \xE2\x82",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
    };
    for (const std::string_view text : texts) {
        // PrintToString shows control and stray bytes as escapes, which keeps the trace legible.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(written_at_death([&](auto& out) { runner::report::add_xml_attribute(out, text); }),
                  runner::report::escape_xml_attribute(text));
        // The expected text replaces invalid bytes first and then escapes, since escape_json lets
        // stray high bytes through. add_json_string has to match both steps in a single call.
        EXPECT_EQ(written_at_death([&](auto& out) { runner::report::add_json_string(out, text); }),
                  runner::text::escape_json(runner::report::replace_invalid_utf8(text)));
    }
    // Character data differs from an attribute value in three ways: a tab stays bare, quotes stay
    // while ">" is escaped, and a stray byte becomes U+FFFD instead of \x{ff}. The row with a zero
    // byte gives its length, as the view would otherwise end there.
    const struct {
        std::string_view text;
        std::string_view data;
    } rows[] = {
        {"tab\tkept", "tab\tkept"},     {"a\nb\rc", "a&#xA;b&#xD;c"},
        {"&<>\"'", "&amp;&lt;&gt;\"'"}, {std::string_view("\x1b\x01\0", 3), "\\u{1b}\\u{1}\\u{0}"},
        {"\xEF\xBF\xBE", "\\u{fffe}"},  {"stray \xFF", "stray \xEF\xBF\xBD"},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(written_at_death([&](auto& out) { runner::report::add_xml_character_data(out, row.text); }),
                  row.data);
    }
}

// The byte-list rendering of failure texts: decimal values between brackets, ", " between them.
TEST(RenderBytesTest, BracketedDecimalsSeparatedByCommas)
{
    // 65 must come out as "65" and not as "A": uint8_t is a character type on common platforms,
    // and streaming it directly would print the letter.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string_view text;
    } rows[] = {{{}, "[]"}, {{7}, "[7]"}, {{1, 2}, "[1, 2]"}, {{0, 65, 255}, "[0, 65, 255]"}};
    for (const auto& row : rows) {
        // Starting with "x" shows that the rendering is appended and that text already in the
        // string survives.
        std::string out = "x";
        runner::failure::render_bytes(out, row.bytes);
        EXPECT_EQ(out, "x" + std::string(row.text));
    }
}

}  // namespace
