// Diagnostic renderings: integers, byte sequences and quoted texts, and every other common value.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runner/failure/render.hpp"

namespace {

using runner::failure::diagnostic;
using runner::failure::render_quoted;

// The limits matter more here than the small values: each one would come out differently if the
// value passed through a narrower type or one of the other signedness on its way to text.
TEST(RenderIntegerTest, Decimal)
{
    EXPECT_EQ(diagnostic(0), "0");
    EXPECT_EQ(diagnostic(42), "42");
    EXPECT_EQ(diagnostic(-1), "-1");
    EXPECT_EQ(diagnostic(-273), "-273");
    // The magnitude 9223372036854775808 does not fit in a signed 64-bit integer, so a rendering
    // that negates the value before writing its digits would overflow on this input.
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    // Read as a signed 64-bit integer this bit pattern would be -1, so the expected text shows
    // that unsigned values stay unsigned.
    EXPECT_EQ(diagnostic(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(diagnostic(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    // On common platforms std::uint8_t is unsigned char, which a standard stream writes as a
    // character. The rendering has to treat it as a number, and the same holds for std::int8_t
    // below.
    EXPECT_EQ(diagnostic(std::uint8_t{255}), "255");
    EXPECT_EQ(diagnostic(std::int8_t{-128}), "-128");
    EXPECT_EQ(diagnostic(std::uint16_t{65535}), "65535");
    EXPECT_EQ(diagnostic(std::size_t{78}), "78");
}

TEST(RenderBytesTest, BracketedDecimalList)
{
    const std::vector<std::uint8_t> empty;
    EXPECT_EQ(diagnostic(empty), "[]");
    // A default-constructed span has a null data pointer and size zero, so the brackets must come
    // out without an element being read.
    EXPECT_EQ(diagnostic(std::span<const std::uint8_t>()), "[]");
    EXPECT_EQ(diagnostic(std::array<std::uint8_t, 0>{}), "[]");
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{1, 2}), "[1, 2]");
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{7}), "[7]");
    // 128 and 255 lie beyond the range of a signed 8-bit integer; taken as signed they would show
    // as -128 and -1.
    EXPECT_EQ(diagnostic(std::array<std::uint8_t, 3>{0, 128, 255}), "[0, 128, 255]");
    // Bytes are never shown as characters, printable or not.
    EXPECT_EQ(diagnostic(std::vector<std::uint8_t>{'A', 'z', ' ', '\n'}), "[65, 122, 32, 10]");
}

// The same four bytes go through an owning array, an owning vector, a read-only span and a
// writable span. A failure message should not depend on which of them a check happens to compare.
TEST(RenderBytesTest, SliceArrayAndVectorRenderAlike)
{
    // The array is not const because the writable span below has to bind to it. Both spans only
    // refer to their storage, so the array and the vector must outlive them.
    std::array<std::uint8_t, 4> array{46, 46, 25, 0};
    std::vector<std::uint8_t> vector(array.begin(), array.end());
    const std::span<const std::uint8_t> const_slice(vector);
    const std::span<std::uint8_t> slice(array);
    const std::string expected = "[46, 46, 25, 0]";
    EXPECT_EQ(diagnostic(array), expected);
    EXPECT_EQ(diagnostic(vector), expected);
    EXPECT_EQ(diagnostic(const_slice), expected);
    EXPECT_EQ(diagnostic(slice), expected);
    // The subspan covers two elements from offset 0, so 25 and 0 must be left out: the rendering
    // has to follow the size of the view, not that of the vector behind it.
    EXPECT_EQ(diagnostic(const_slice.subspan(0, 2)), "[46, 46]");
}

// The render function adds to the end of the string it is given and neither clears it nor puts in
// a separator. Starting from "left: ", the first call adds "[1]" and the second "-5", which gives
// "left: [1]-5".
TEST(RenderBytesTest, AppendsToExistingOutput)
{
    std::string out = "left: ";
    runner::failure::render(out, std::vector<std::uint8_t>{1});
    runner::failure::render(out, -5);
    EXPECT_EQ(out, "left: [1]-5");
}

// One text and its expected quoted form. The name becomes part of the GoogleTest test name, so it
// must be unique in the table and use only letters, digits and underscores. The text is a view
// with its own length, which lets a case contain a NUL character.
struct QuotedCase {
    const char* name;
    std::string_view text;
    std::string_view rendering;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of QuotedCase. With it a parameter is printed by its name; otherwise GoogleTest would fall back
// to dumping the bytes of the struct.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class RenderQuotedTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(RenderQuotedTest, Rendering)
{
    const QuotedCase& c = GetParam();
    EXPECT_EQ(diagnostic(c.text), c.rendering);
    // Building the string from the view copies by length, so the "nul" case keeps all three of its
    // characters here too.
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

// GoogleTest registers this plain test under RenderQuotedTest but the table's tests under
// Texts/RenderQuotedTest, so a filter of RenderQuotedTest.* selects the plain ones alone.
TEST(RenderQuotedTest, AppendsAndAcceptsEveryTextType)
{
    std::string out = "x=";
    // The call adds the surrounding quotes itself: after "x=" come an opening quote, the escaped
    // quote and a closing quote.
    render_quoted(out, "\"");
    EXPECT_EQ(out, R"(x="\"")");
    // A pointer to const char is rendered as the text it points to, unlike other object pointers,
    // which are rendered as addresses.
    const char* pointer = "p";
    EXPECT_EQ(diagnostic(pointer), R"("p")");
    // The literal is an array whose last element is the terminating NUL; that element must not
    // show up as \0 in the rendering.
    EXPECT_EQ(diagnostic("literal"), R"("literal")");
}

// Works out the expected form of each 7-bit character from the escaping rules and compares it with
// the rendering, so characters missing from the table above are covered as well.
TEST(RenderQuotedTest, EveryAsciiCharacter)
{
    // Stopping below 0x80 keeps the value non-negative whether char is signed or not. From 0x80
    // on, a single byte is not valid UTF-8 and falls under the \xNN rule instead.
    for (int b = 0; b < 0x80; ++b) {
        const char c = static_cast<char>(b);
        // The length is given explicitly, so byte 0 makes a text of one NUL character rather than
        // an empty text.
        const std::string rendering = diagnostic(std::string_view(&c, 1));
        std::string expected;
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
                // Whatever is left stands for itself, the single quote included, because it needs
                // no escape between double quotes.
                expected = std::string(1, c);
            }
        }
        // The byte's number is added to the message, since the character itself may be invisible
        // in the output.
        EXPECT_EQ(rendering, "\"" + expected + "\"") << "byte " << b;
    }
}

// ---------------------------------------------------------------------------------------------
// Every other common value, as one table of value and rendering.

enum class Colour : std::uint8_t { red = 1, blue = 200 };
// Without a fixed underlying type this enumeration converts implicitly to an integer, which the
// scoped ones do not; both kinds have to render as their number.
enum Plain { plain_zero, plain_one };
// The negative enumerator shows that the sign of the underlying type is kept: taken as an unsigned
// 16-bit value, -3 would read 65533.
enum class Signed : std::int16_t { below = -3 };

}  // namespace

// User types of their own namespace: one with a render found by argument-dependent lookup, one
// with an operator<<, one with both (the render wins), and one holding the first in a container.
namespace shapes {

struct Point {
    int x;
    int y;
};
// The overload must stay in the namespace of Point for argument-dependent lookup to find it. The
// calls for the coordinates are qualified because an unqualified render in this body would find
// the overload for Point and not the library's integer rendering. Point{1, -2} becomes "Point{1,
// -2}", built piece by piece at the end of out.
void render(std::string& out, const Point& point)
{
    out += "Point{";
    runner::failure::render(out, point.x);
    out += ", ";
    runner::failure::render(out, point.y);
    out += '}';
}

struct Tag {
    const char* label;
};
// Tag has no render function, so its cases depend on this operator, both for a Tag on its own and
// for one held as a map value.
std::ostream& operator<<(std::ostream& out, const Tag& tag) { return out << "<" << tag.label << ">"; }

struct Both {};
// The two overloads for Both write different texts, so the result tells which one was chosen.
void render(std::string& out, const Both&) { out += "by render"; }
std::ostream& operator<<(std::ostream& out, const Both&) { return out << "by stream"; }

// Its move throws, so a variant that takes one in place of its value is left holding none.
struct ThrowsOnMove {
    // Declaring other constructors suppresses the implicit default constructor, and declaring a
    // move constructor makes the implicit copy operations deleted. That is why these are defaulted
    // explicitly.
    ThrowsOnMove() = default;
    ThrowsOnMove(const ThrowsOnMove&) = default;
    ThrowsOnMove(ThrowsOnMove&&) { throw std::runtime_error("no move"); }
    ThrowsOnMove& operator=(const ThrowsOnMove&) = default;
};
// Gives the variant's second alternative a rendering of its own. No case expects this text,
// because the variant in the table has lost its value by the time it is rendered.
void render(std::string& out, const ThrowsOnMove&) { out += "ThrowsOnMove"; }

}  // namespace shapes

namespace {

// The value is already turned into text when a row is built, which is what lets values of
// unrelated types share one table. The rendering is an owned string, while the expected text is a
// view and must refer to storage that outlives the row, as the string literals do.
struct RenderingCase {
    const char* name;
    std::string rendering;
    std::string_view expected;
};

// Builds the whole table on each call. The locals at the top supply values that cannot be written
// inline in a row; they may go out of scope on return because the rows keep the rendered strings,
// not the values.
std::vector<RenderingCase> rendering_cases()
{
    // A null pointer of type const char* is still a text by its type, so it exercises a different
    // case from nullptr itself and from the null int pointer below.
    const char* null_text = nullptr;
    const char* text = "abc";
    char writable[] = "w\"x";
    int object = 0;
    const int* null_pointer = nullptr;
    // The address differs from run to run, so the row for it checks just that the text starts with
    // 0x and that something follows.
    const std::string pointer_text = diagnostic(&object);
    // Starts out holding the int 0, its first alternative.
    std::variant<int, shapes::ThrowsOnMove> valueless;
    try {
        // The argument is a temporary, so the new value is built with the move constructor, which
        // throws once the int has been destroyed. The handler below must swallow that exception,
        // or the table would not be built at all.
        valueless.emplace<shapes::ThrowsOnMove>(shapes::ThrowsOnMove{});
    } catch (const std::runtime_error&) {
    }
    // Some rows differ in subtle ways. The byte 0xE9 as a char is not UTF-8 and gives \xe9, while
    // the wide character of that value is a code point and prints as itself. Quotes swap roles:
    // between single quotes the double quote stays bare. In UTF-16 a surrogate pair joins into one
    // character, but a lone surrogate is escaped. The outer optional in the nested case does hold
    // a value, an empty optional, hence some(none). The unordered map has a single entry because
    // its iteration order is unspecified.
    return {
        // Integers of every width stay decimal; signed and unsigned char are integers too.
        {"int8_min", diagnostic(std::int8_t{-128}), "-128"},
        {"uint8_max", diagnostic(std::uint8_t{255}), "255"},
        {"signed_char", diagnostic(static_cast<signed char>(-1)), "-1"},
        {"unsigned_char", diagnostic(static_cast<unsigned char>(65)), "65"},
        {"short", diagnostic(short{-300}), "-300"},
        {"unsigned_short", diagnostic(static_cast<unsigned short>(65535)), "65535"},
        {"long_long_min", diagnostic(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {"unsigned_long_long_max", diagnostic(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {"size_t", diagnostic(std::size_t{0}), "0"},
        // Characters.
        {"char", diagnostic('a'), "'a'"},
        {"char_single_quote", diagnostic('\''), R"('\'')"},
        {"char_double_quote", diagnostic('"'), R"('"')"},
        {"char_line_feed", diagnostic('\n'), R"('\n')"},
        {"char_nul", diagnostic('\0'), R"('\0')"},
        {"char_control", diagnostic('\x01'), R"('\u{1}')"},
        {"char_high_byte", diagnostic(static_cast<char>(0xE9)), R"('\xe9')"},
        {"wchar", diagnostic(L'\u00e9'), "'\u00e9'"},
        {"char8", diagnostic(u8'x'), "'x'"},
        {"char16", diagnostic(u'\u03bb'), "'\u03bb'"},
        {"char32", diagnostic(U'\U0001F600'), "'\U0001F600'"},
        {"char32_combining", diagnostic(U'\u0301'), R"('\u{301}')"},
        {"char32_surrogate", diagnostic(static_cast<char32_t>(0xD800)), R"('\u{d800}')"},
        {"char32_beyond_unicode", diagnostic(static_cast<char32_t>(0x110000)), R"('\u{110000}')"},
        // bool.
        {"true", diagnostic(true), "true"},
        {"false", diagnostic(false), "false"},
        // Floating point: the shortest text that reads back as the same value.
        {"double_tenth", diagnostic(0.1), "0.1"},
        {"double_sum", diagnostic(0.1 + 0.2), "0.30000000000000004"},
        {"double_integral", diagnostic(2.0), "2"},
        {"double_negative_zero", diagnostic(-0.0), "-0"},
        {"double_large", diagnostic(1e100), "1e+100"},
        {"double_small", diagnostic(5e-324), "5e-324"},
        {"double_max", diagnostic(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {"double_infinity", diagnostic(-std::numeric_limits<double>::infinity()), "-inf"},
        {"double_nan", diagnostic(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {"float_tenth", diagnostic(0.1f), "0.1"},
        {"float_third", diagnostic(1.0f / 3), "0.33333334"},
        {"long_double_half", diagnostic(0.5L), "0.5"},
        // Enumerations: the underlying value.
        {"enum_class", diagnostic(Colour::blue), "200"},
        {"plain_enum", diagnostic(plain_one), "1"},
        {"signed_enum", diagnostic(Signed::below), "-3"},
        {"byte", diagnostic(std::byte{7}), "7"},
        // Texts of every type.
        {"c_string", diagnostic(text), R"("abc")"},
        {"null_c_string", diagnostic(null_text), "nullptr"},
        {"writable_char_array", diagnostic(writable), R"("w\"x")"},
        {"literal", diagnostic("lit"), R"("lit")"},
        {"string", diagnostic(std::string("a\tb")), R"("a\tb")"},
        {"string_view", diagnostic(std::string_view("sv")), R"("sv")"},
        {"wide_string", diagnostic(std::wstring(L"w\u00e9")), "\"w\u00e9\""},
        {"u8_string", diagnostic(std::u8string(u8"\u00e9\n")), "\"\u00e9\\n\""},
        {"u16_string", diagnostic(std::u16string(u"\U0001F600!")), "\"\U0001F600!\""},
        {"u16_lone_surrogate", diagnostic(std::u16string({u'a', static_cast<char16_t>(0xD800), u'b'})),
         R"("a\u{d800}b")"},
        {"u32_string_view", diagnostic(std::u32string_view(U"\u03bb\u0301")), "\"\u03bb\\u{301}\""},
        {"wide_literal", diagnostic(L"lit"), R"("lit")"},
        // Pointers.
        {"nullptr", diagnostic(nullptr), "nullptr"},
        {"null_pointer", diagnostic(null_pointer), "nullptr"},
        {"pointer_is_hex", pointer_text.substr(0, 2) + std::string(pointer_text.size() > 2 ? "..." : ""), "0x..."},
        // Wrappers.
        {"optional_empty", diagnostic(std::optional<int>()), "none"},
        {"optional_value", diagnostic(std::optional<std::string>("x")), R"(some("x"))"},
        {"optional_nested", diagnostic(std::optional<std::optional<int>>(std::optional<int>())), "some(none)"},
        {"variant_int", diagnostic(std::variant<int, std::string>(4)), "4"},
        {"variant_text", diagnostic(std::variant<int, std::string>("four")), R"("four")"},
        {"variant_valueless", diagnostic(valueless), "valueless"},
        {"pair", diagnostic(std::pair(1, 'c')), "(1, 'c')"},
        {"tuple", diagnostic(std::tuple(true, 2.5, std::string("t"))), R"((true, 2.5, "t"))"},
        {"empty_tuple", diagnostic(std::tuple<>()), "()"},
        // Ranges and containers; maps as key-value lists.
        {"vector_of_int", diagnostic(std::vector<int>{-1, 0, 1}), "[-1, 0, 1]"},
        {"empty_vector", diagnostic(std::vector<int>()), "[]"},
        {"byte_vector", diagnostic(std::vector<std::uint8_t>{1, 2}), "[1, 2]"},
        {"array_of_texts", diagnostic(std::array<std::string_view, 2>{"a", "b"}), R"(["a", "b"])"},
        {"c_array_of_int", diagnostic(std::to_array({3, 4})), "[3, 4]"},
        {"list_of_double", diagnostic(std::list<double>{0.5, 1e-7}), "[0.5, 1e-07]"},
        {"deque_of_bool", diagnostic(std::deque<bool>{true, false}), "[true, false]"},
        {"set", diagnostic(std::set<int>{3, 1, 2}), "[1, 2, 3]"},
        {"nested_vectors", diagnostic(std::vector<std::vector<int>>{{1}, {}}), "[[1], []]"},
        {"map", diagnostic(std::map<std::string, int>{{"b", 2}, {"a", 1}}), R"({"a": 1, "b": 2})"},
        {"empty_map", diagnostic(std::map<int, int>()), "{}"},
        {"unordered_map_one", diagnostic(std::unordered_map<int, char>{{1, 'x'}}), "{1: 'x'}"},
        {"vector_of_pairs", diagnostic(std::vector<std::pair<int, int>>{{1, 2}}), "[(1, 2)]"},
        {"span_of_bytes", diagnostic(std::span<const std::uint8_t>()), "[]"},
        // Error codes.
        {"error_code", diagnostic(std::make_error_code(std::errc::no_such_file_or_directory)),
         "generic:2 (No such file or directory)"},
        {"error_code_none", diagnostic(std::error_code()), "system:0 (Success)"},
        // Types of one's own.
        {"own_render", diagnostic(shapes::Point{1, -2}), "Point{1, -2}"},
        {"own_render_in_container", diagnostic(std::vector<shapes::Point>{{0, 0}}), "[Point{0, 0}]"},
        {"own_render_in_optional", diagnostic(std::optional<shapes::Point>(shapes::Point{3, 4})), "some(Point{3, 4})"},
        {"stream_operator", diagnostic(shapes::Tag{"t"}), "<t>"},
        {"stream_operator_in_map", diagnostic(std::map<int, shapes::Tag>{{1, {"one"}}}), "{1: <one>}"},
        {"render_before_stream", diagnostic(shapes::Both{}), "by render"},
        // A range of its own type renders through its operator<<, not element by element.
        {"file_system_path", diagnostic(std::filesystem::path("a/b")), R"("a/b")"},
    };
}

TEST(RenderValueTest, EveryCommonValue)
{
    // The temporary vector lives until the loop ends, so the references stay valid. EXPECT_EQ does
    // not stop at a mismatch, and the row's name in the message tells which value failed.
    for (const RenderingCase& c : rendering_cases()) EXPECT_EQ(c.rendering, c.expected) << c.name;
}

TEST(RenderValueTest, PointerIsItsAddressInHex)
{
    int object = 0;
    char buffer[32];
    // The expected text has lower-case digits and no padding. The cast to unsigned long long
    // matches the %llx conversion, and 32 characters leave room for the prefix, 16 digits of a
    // 64-bit address and the terminator.
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&object)));
    EXPECT_EQ(diagnostic(&object), buffer);
    // Dropping the pointed-to type must not change the text, as the address is the same.
    const void* untyped = &object;
    EXPECT_EQ(diagnostic(untyped), buffer);
}

// Exact equality is intended: the text has to carry enough digits for parsing to return the
// identical value, so a tolerance would hide a lost digit.
TEST(RenderValueTest, FloatingPointReadsBack)
{
    for (const double value : {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 123456789.123456789, 6.02214076e23}) {
        const std::string text = diagnostic(value);
        EXPECT_EQ(std::stod(text), value) << text;
    }
    // Floats are read back with std::stof at their own precision. The table above expects 0.1 for
    // 0.1f; widened to double first, the shortest text would be 0.10000000149011612. 3.4e38f lies
    // close to the largest finite float.
    for (const float value : {0.1f, 1.0f / 3, 3.4e38f}) {
        const std::string text = diagnostic(value);
        EXPECT_EQ(std::stof(text), value) << text;
    }
}

}  // namespace
