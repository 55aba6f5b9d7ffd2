// The text primitives every layer shares: the JSON string escaping (of the JSON report and of the
// JSON text of values) and the demangler.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <typeinfo>

#include "json/json_text.hpp"
#include "json/json_value.hpp"
#include "runner/text/demangle.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"
#include "tests/support/guarded_text.hpp"

namespace {

using namespace std::string_literals;

// The escaped form of each byte from 0x00 to 0x1F.
constexpr std::array<std::string_view, 0x20> control_escapes{
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
};

// The expected escape of one ASCII byte: the table above, the quote, the backslash and DEL; every
// other printable byte (the slash included) stands for itself.
std::string expected_escape(unsigned byte)
{
    if (byte < 0x20) return std::string(control_escapes[byte]);
    if (byte == '"') return "\\\"";
    if (byte == '\\') return "\\\\";
    if (byte == 0x7F) return "\\u007f";
    return std::string(1, static_cast<char>(byte));
}

TEST(JsonEscapeTest, EveryAsciiByteAloneAndBetweenLetters)
{
    for (unsigned byte = 0; byte <= 0x7F; ++byte) {
        SCOPED_TRACE(byte);
        const std::string alone(1, static_cast<char>(byte));
        EXPECT_EQ(runner::text::escape_json(alone), expected_escape(byte));
        EXPECT_EQ(runner::text::escape_json("a" + alone + "b"), "a" + expected_escape(byte) + "b");
    }
}

TEST(JsonEscapeTest, MultiByteSequencesAndStrayBytesAreCopied)
{
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xC3\xA9\x7F\xC3\xA9", "\xC3\xA9\\u007f\xC3\xA9"},
        {"\x80\xFF\xC3", "\x80\xFF\xC3"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(runner::text::escape_json(c.input), c.expected);
    }
}

TEST(JsonEscapeTest, AppendingKeepsWhatIsThere)
{
    std::string out = "\"";
    runner::text::append_escaped_json(out, "\t\x7F");
    EXPECT_EQ(out, "\"\\t\\u007f");
}

// The JSON text of values escapes its strings, keys included, as the JSON report does.
TEST(JsonEscapeTest, JsonTextOfValuesUsesTheSameEscaping)
{
    for (unsigned byte = 0; byte <= 0x7F; ++byte) {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(json::to_json_text(json::JsonValue::string(text)), "\"" + expected_escape(byte) + "\"");
    }
    const json::JsonValue object =
        json::JsonValue::object({json::JsonMember{"k\x7F\xC3\xA9", json::JsonValue::string("\x01")}});
    EXPECT_EQ(json::to_json_text(object), "{\"k\\u007f\xC3\xA9\":\"\\u0001\"}");
}

TEST(DemangleTest, ReadsMangledNamesAndKeepsOthers)
{
    const struct {
        const char* input;
        std::string expected;
    } cases[] = {
        {"St13runtime_error", "std::runtime_error"},
        {"_ZN6runner4text8demangleEPKc", "runner::text::demangle(char const*)"},
        {"i", "int"},
        {"main", "main"},
        {"_Z", "_Z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(runner::text::demangle(c.input), c.expected);
    }
    EXPECT_EQ(runner::text::demangle(typeid(std::string_view).name()),
              "std::basic_string_view<char, std::char_traits<char> >");
}

// The edges of every lead byte's range and of its second byte's: the last and first sequence of
// each length, the bytes just outside them, overlong forms, surrogates and values past U+10FFFF.
TEST(Utf8DecodeTest, EdgesOfEverySequenceLength)
{
    const struct {
        std::string_view bytes;
        std::size_t length;
        std::uint32_t code_point;
    } rows[] = {
        {"\x7F", 1, 0x7F},
        {"\xC1\xBF", 0, 0},  // overlong
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\x9F\xBF", 0, 0},  // overlong
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xED\xA0\x80", 0, 0},  // a surrogate
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xDF", 0, 0},  // cut short
        {"\xDF\xC0", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
        // The bytes end where a readable page ends: a read past them faults.
        const test_support::GuardedText bytes(row.bytes);
        std::uint32_t code_point = 0;
        const std::size_t length = runner::text::decode_utf8(bytes.view(), 0, code_point);
        EXPECT_EQ(length, row.length);
        if (row.length != 0) {
            EXPECT_EQ(code_point, row.code_point);
        }
        EXPECT_EQ(runner::text::is_valid_utf8(bytes.view()), row.length == row.bytes.size());
    }
}

}  // namespace
