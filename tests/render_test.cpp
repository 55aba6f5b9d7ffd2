// Diagnostic renderings: integers, byte sequences and quoted texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/failure/render.hpp"

namespace {

using runner::failure::diagnostic;
using runner::failure::render_quoted;

// Covers the ends of the signed and unsigned 64-bit ranges and the narrower types, so a rendering
// that widens or narrows its argument wrongly shows up as a changed digit string.
TEST(RenderIntegerTest, Decimal)
{
    EXPECT_EQ(diagnostic(0), "0");
    EXPECT_EQ(diagnostic(42), "42");
    EXPECT_EQ(diagnostic(-1), "-1");
    EXPECT_EQ(diagnostic(-273), "-273");
    // The smallest value has no positive counterpart in 64 bits, so code that negates first and
    // then writes the digits would overflow here.
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(diagnostic(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    // The one-byte integer types are character types to the standard streams, which would write a
    // character; the number has to come out instead.
    EXPECT_EQ(diagnostic(std::uint8_t{255}), "255");
    EXPECT_EQ(diagnostic(std::int8_t{-128}), "-128");
    EXPECT_EQ(diagnostic(std::uint16_t{65535}), "65535");
    EXPECT_EQ(diagnostic(std::size_t{78}), "78");
}

TEST(RenderBytesTest, BracketedDecimalList)
{
    const std::vector<std::uint8_t> empty;
    EXPECT_EQ(diagnostic(empty), "[]");
    // A default-constructed span has a null data pointer and size 0, so the rendering must go by
    // the size and not read through the pointer.
    EXPECT_EQ(diagnostic(std::span<const std::uint8_t>()), "[]");
    EXPECT_EQ(diagnostic(std::array<std::uint8_t, 0>{}), "[]");
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{1, 2}), "[1, 2]");
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{7}), "[7]");
    EXPECT_EQ(diagnostic(std::array<std::uint8_t, 3>{0, 128, 255}), "[0, 128, 255]");
    // Bytes are never shown as characters, printable or not.
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{'A', 'z', ' ', '\n'}), "[65, 122, 32, 10]");
}

// The same four bytes pass through an owning array, an owning vector, a read-only view and a
// writable view. The trailing 0 must appear as an element, not end the list.
TEST(RenderBytesTest, SliceArrayAndVectorRenderAlike)
{
    std::array<std::uint8_t, 4> array{46, 46, 25, 0};
    std::vector<std::uint8_t> vector(array.begin(), array.end());
    const std::span<const std::uint8_t> const_slice(vector);
    const std::span<std::uint8_t> slice(array);
    const std::string expected = "[46, 46, 25, 0]";
    EXPECT_EQ(diagnostic(array), expected);
    EXPECT_EQ(diagnostic(vector), expected);
    EXPECT_EQ(diagnostic(const_slice), expected);
    EXPECT_EQ(diagnostic(slice), expected);
    // The view's own length decides: two of the vector's four elements are shown.
    EXPECT_EQ(diagnostic(const_slice.subspan(0, 2)), "[46, 46]");
}

// Rendering appends to the string it is given and adds no separator, so a byte list followed by -5
// ends up as "[1]-5" behind the text already there.
TEST(RenderBytesTest, AppendsToExistingOutput)
{
    std::string out = "left: ";
    runner::failure::render(out, std::vector<std::uint8_t>{1});
    runner::failure::render(out, -5);
    EXPECT_EQ(out, "left: [1]-5");
}

// The text is a view with a length, so it can hold a NUL; such a row needs the sv literal, because
// a view made from a plain literal stops at the first NUL. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct QuotedCase {
    const char* name;
    std::string_view text;
    std::string_view rendering;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages, in
// place of texts that may hold control characters or bytes that are not UTF-8.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class RenderQuotedTest : public ::testing::TestWithParam<QuotedCase> {};

// Each row goes through the view and the std::string form. The copy is made from the view, length
// included, so an embedded NUL survives.
TEST_P(RenderQuotedTest, Rendering)
{
    const QuotedCase& c = GetParam();
    EXPECT_EQ(diagnostic(c.text), c.rendering);
    EXPECT_EQ(diagnostic(std::string(c.text)), c.rendering);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, RenderQuotedTest,
    ::testing::Values(
        QuotedCase{"empty", "", R"("")"}, QuotedCase{"plain", "abc", R"("abc")"},
        QuotedCase{"ascii_space_kept", "a b", R"("a b")"},
        QuotedCase{"printable_ascii", "~!@#$%^&*()_+{}|:<>?`-=[];,./", R"("~!@#$%^&*()_+{}|:<>?`-=[];,./")"},
        QuotedCase{"line_feed", "a\nb", R"("a\nb")"}, QuotedCase{"nul", "a\0b"sv, R"("a\0b")"},
        QuotedCase{"tab", "\t", R"("\t")"}, QuotedCase{"carriage_return", "\r\n", R"("\r\n")"},
        QuotedCase{"backslash", "a\\b", R"("a\\b")"}, QuotedCase{"double_quote", "say \"hi\"", R"("say \"hi\"")"},
        QuotedCase{"single_quote_unescaped", "it's", R"("it's")"},
        // C0 controls other than the named ones, and DEL.
        QuotedCase{"u0001", "\x01", R"("\u{1}")"}, QuotedCase{"u001b", "\x1b[0m", R"("\u{1b}[0m")"},
        QuotedCase{"u001f", "\x1f", R"("\u{1f}")"}, QuotedCase{"u0008_backspace", "\b", R"("\u{8}")"},
        QuotedCase{"u000c_form_feed", "\f", R"("\u{c}")"}, QuotedCase{"u000b_vertical_tab", "\v", R"("\u{b}")"},
        QuotedCase{"u007f", "\x7f", R"("\u{7f}")"},
        // C1 controls.
        QuotedCase{"u0080", "\u0080", R"("\u{80}")"}, QuotedCase{"u0085_next_line", "a\u0085b", R"("a\u{85}b")"},
        QuotedCase{"u009f", "\u009f", R"("\u{9f}")"},
        // Non-ASCII printable characters stand as they are.
        QuotedCase{"e_acute", "caf\u00e9", "\"caf\u00e9\""}, QuotedCase{"cjk", "\u65e5\u672c", "\"\u65e5\u672c\""},
        QuotedCase{"emoji", "\U0001F600", "\"\U0001F600\""},
        QuotedCase{"sharp_s_and_euro", "\u00df\u20ac", "\"\u00df\u20ac\""}, QuotedCase{"greek", "\u03bb", "\"\u03bb\""},
        QuotedCase{"copyright", "\u00a9", "\"\u00a9\""}, QuotedCase{"last_latin1", "\u00ff", "\"\u00ff\""},
        // Grapheme-extending characters are escaped.
        QuotedCase{"combining_acute", "e\u0301", R"("e\u{301}")"},
        QuotedCase{"combining_alone", "\u0301", R"("\u{301}")"},
        QuotedCase{"combining_grave", "\u0300", R"("\u{300}")"},
        QuotedCase{"variation_selector_16", "\u2764\ufe0f", "\"\u2764\\u{fe0f}\""},
        QuotedCase{"zero_width_joiner", "\u200d", R"("\u{200d}")"},
        QuotedCase{"zero_width_non_joiner", "\u200c", R"("\u{200c}")"},
        // Format characters.
        QuotedCase{"soft_hyphen", "\u00ad", R"("\u{ad}")"}, QuotedCase{"zero_width_space", "\u200b", R"("\u{200b}")"},
        QuotedCase{"byte_order_mark", "\ufeff", R"("\u{feff}")"},
        QuotedCase{"right_to_left_mark", "\u200f", R"("\u{200f}")"},
        // Separators other than the ASCII space.
        QuotedCase{"no_break_space", "a\u00a0b", R"("a\u{a0}b")"},
        QuotedCase{"line_separator", "\u2028", R"("\u{2028}")"},
        QuotedCase{"paragraph_separator", "\u2029", R"("\u{2029}")"},
        QuotedCase{"ideographic_space", "\u3000", R"("\u{3000}")"}, QuotedCase{"em_space", "\u2003", R"("\u{2003}")"},
        // Private use and unassigned code points.
        QuotedCase{"private_use", "\ue000", R"("\u{e000}")"}, QuotedCase{"unassigned_u0378", "\u0378", R"("\u{378}")"},
        QuotedCase{"unassigned_plane_3_end", "\U0003FFFD", R"("\u{3fffd}")"},
        QuotedCase{"noncharacter_ufffe", "\xef\xbf\xbe", R"("\u{fffe}")"},
        QuotedCase{"last_code_point", "\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
        // Bytes that are not UTF-8 are shown one by one as \xNN.
        QuotedCase{"lone_continuation", "\x80", R"("\x80")"}, QuotedCase{"lone_lead", "a\xc3", R"("a\xc3")"},
        QuotedCase{"truncated_three_byte", "\xe6\x97", R"("\xe6\x97")"},
        QuotedCase{"truncated_then_ascii", "\xe6\x97z", R"("\xe6\x97z")"},
        QuotedCase{"overlong_nul", "\xc0\x80", R"("\xc0\x80")"},
        QuotedCase{"overlong_three_byte", "\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
        QuotedCase{"encoded_surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
        QuotedCase{"beyond_u10ffff", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
        QuotedCase{"byte_ff", "\xff", R"("\xff")"}, QuotedCase{"valid_after_invalid", "\xff\u00e9", "\"\\xff\u00e9\""}),
    [](const ::testing::TestParamInfo<QuotedCase>& param_info) { return std::string(param_info.param.name); });

TEST(RenderQuotedTest, AppendsAndAcceptsEveryTextType)
{
    std::string out = "x=";
    // The lone quote becomes four characters behind the existing "x=": opening quote, backslash,
    // quote, closing quote.
    render_quoted(out, "\"");
    EXPECT_EQ(out, R"(x="\"")");
    const char* pointer = "p";
    // A character pointer has to be taken as text; an overload choosing its address or its truth
    // value would give a number.
    EXPECT_EQ(diagnostic(pointer), R"("p")");
    // The literal is an array of eight characters with its terminator, which must not show up as
    // \0.
    EXPECT_EQ(diagnostic("literal"), R"("literal")");
}

// Works out the expected form of each of the 128 ASCII characters here, apart from the renderer,
// so a character missing from the table of cases above is still checked.
TEST(RenderQuotedTest, EveryAsciiCharacter)
{
    for (int b = 0; b < 0x80; ++b) {
        const char c = static_cast<char>(b);
        // The single character has no terminator behind it, so the view needs the explicit length
        // 1; that also lets NUL itself be passed as text.
        const std::string rendering = diagnostic(std::string_view(&c, 1));
        std::string expected;
        // These six have a short escape. The single quote is not among them and falls to the
        // default branch, where it stands for itself.
        switch (c) {
        case '\0': expected = R"(\0)"; break;
        case '\t': expected = R"(\t)"; break;
        case '\r': expected = R"(\r)"; break;
        case '\n': expected = R"(\n)"; break;
        case '\\': expected = R"(\\)"; break;
        case '"': expected = R"(\")"; break;
        default:
            if (b < 0x20 || b == 0x7f) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", b);
                expected = buffer;
            } else {
                expected = std::string(1, c);
            }
        }
        // The byte is reported as a number because the character itself may not be printable.
        EXPECT_EQ(rendering, "\"" + expected + "\"") << "byte " << b;
    }
}

}  // namespace
