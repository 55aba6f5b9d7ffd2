// The JSON value model: number forms kept apart, the lenient and strict element operations, views
// and the compact JSON text; the compact layout's storage under copies, moves and assignment; the
// Array builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_text.hpp"
#include "json/json_value.hpp"
#include "runner/failure/panic.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using test_support::catch_panic;

using json::JsonMember;
using json::JsonValue;

// The form a number value is held in: 'u' unsigned, 'i' signed, 'f' floating point, '-' none.
char form(const JsonValue& value)
{
    // Counts how many of the three number accessors answer. A number must answer exactly one, so 5
    // gives 1 + 0 + 0.
    const int held =
        int(value.as_u64().has_value()) + int(value.as_i64().has_value()) + int(value.as_f64().has_value());
    // A value that answers to two forms yields '?', which matches no expected letter, so each
    // check of a form also checks that the other accessors refuse the value.
    if (held > 1) return '?';
    if (value.as_u64()) return 'u';
    if (value.as_i64()) return 'i';
    if (value.as_f64()) return 'f';
    return '-';
}

// The sign of the value decides the form, not the signedness of the argument's type: the int 5 and
// the unsigned 5u both end up unsigned.
TEST(JsonNumberTest, NonNegativeIntegersOfEveryWidthAreUnsigned)
{
    EXPECT_EQ(form(JsonValue::number(0u)), 'u');
    EXPECT_EQ(JsonValue::number(0u).as_u64(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(form(JsonValue::number(5)), 'u');
    EXPECT_EQ(JsonValue::number(5).as_u64(), std::optional<std::uint64_t>(5));
    EXPECT_EQ(JsonValue::number(std::int32_t{0}).as_u64(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(JsonValue::number(std::int64_t{7}).as_u64(), std::optional<std::uint64_t>(7));
    EXPECT_EQ(JsonValue::number(std::uint8_t{255}).as_u64(), std::optional<std::uint64_t>(255));
    EXPECT_EQ(JsonValue::number(std::int16_t{300}).as_u64(), std::optional<std::uint64_t>(300));
    EXPECT_EQ(JsonValue::number(std::numeric_limits<std::uint32_t>::max()).as_u64(),
              std::optional<std::uint64_t>(4294967295u));
    // The largest signed 64-bit value is still non-negative, so it too must come back through
    // as_u64 and not as_i64.
    EXPECT_EQ(JsonValue::number(std::numeric_limits<std::int64_t>::max()).as_u64(),
              std::optional<std::uint64_t>(9223372036854775807u));
    // This number fits neither a signed 64-bit integer nor, exactly, a double, so a detour through
    // either type would change it.
    EXPECT_EQ(JsonValue::number(std::numeric_limits<std::uint64_t>::max()).as_u64(),
              std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max()));
    // The same number from different widths is the same value.
    EXPECT_EQ(JsonValue::number(5), JsonValue::number(std::uint64_t{5}));
    EXPECT_EQ(JsonValue::number(std::int8_t{5}), JsonValue::number(5u));
}

TEST(JsonNumberTest, NegativeIntegersAreSigned)
{
    EXPECT_EQ(form(JsonValue::number(-1)), 'i');
    EXPECT_EQ(JsonValue::number(-1).as_i64(), std::optional<std::int64_t>(-1));
    // The narrow type has to be sign-extended: widening the same bits without the sign would give
    // 128.
    EXPECT_EQ(JsonValue::number(std::int8_t{-128}).as_i64(), std::optional<std::int64_t>(-128));
    // The smallest signed value has no positive counterpart in 64 bits, so code that negates it to
    // get a magnitude in the signed type would overflow.
    EXPECT_EQ(JsonValue::number(std::numeric_limits<std::int64_t>::min()).as_i64(),
              std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::min()));
    // Non-negative integers are never in the signed form.
    EXPECT_EQ(JsonValue::number(5).as_i64(), std::nullopt);
}

TEST(JsonNumberTest, FloatingPointStaysFloatingPoint)
{
    // The argument's type alone selects this form. A whole number such as 1.0 is not turned into
    // an integer.
    EXPECT_EQ(form(JsonValue::number(1.0)), 'f');
    EXPECT_EQ(JsonValue::number(1.0).as_f64(), std::optional<double>(1.0));
    EXPECT_EQ(form(JsonValue::number(16.0f)), 'f');
    EXPECT_EQ(JsonValue::number(16.0f).as_f64(), std::optional<double>(16.0));
    EXPECT_EQ(form(JsonValue::number(0.0)), 'f');
    EXPECT_EQ(form(JsonValue::number(-2.5)), 'f');
    // The three forms are different values even for the same number.
    EXPECT_NE(JsonValue::number(1.0), JsonValue::number(1));
    EXPECT_NE(JsonValue::number(16.0f), JsonValue::number(16));
    EXPECT_NE(JsonValue::number(-1.0), JsonValue::number(-1));
    // Zero is the case where all the forms could most easily be mixed up, since 0.0 and 0u compare
    // equal as plain C++ numbers.
    EXPECT_NE(JsonValue::number(0.0), JsonValue::number(0u));
}

TEST(JsonNumberTest, AsU64AcceptsOnlyTheUnsignedForm)
{
    EXPECT_EQ(JsonValue::number(1).as_u64(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(JsonValue::number(-1).as_u64(), std::nullopt);
    // The accessor converts nothing: 1.0 is refused although it has an exact unsigned equivalent,
    // and so are true, the text "1" and an array holding a single 1 below.
    EXPECT_EQ(JsonValue::number(1.0).as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::number(16.0f).as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::boolean(true).as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::boolean(false).as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::string("1").as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue().as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::array({JsonValue::number(1)}).as_u64(), std::nullopt);
    EXPECT_EQ(JsonValue::object({}).as_u64(), std::nullopt);
}

TEST(JsonValueTest, NullAndBooleans)
{
    EXPECT_TRUE(JsonValue().is_null());
    EXPECT_FALSE(JsonValue::boolean(false).is_null());
    EXPECT_FALSE(JsonValue::number(0).is_null());
    EXPECT_EQ(JsonValue::boolean(true).as_bool(), std::optional<bool>(true));
    EXPECT_EQ(JsonValue::boolean(false).as_bool(), std::optional<bool>(false));
    EXPECT_EQ(JsonValue::number(1).as_bool(), std::nullopt);
    EXPECT_EQ(JsonValue().as_bool(), std::nullopt);
    // False and null are different values, and true is not the number 1, so equality compares the
    // form before the content.
    EXPECT_NE(JsonValue::boolean(false), JsonValue());
    EXPECT_NE(JsonValue::boolean(true), JsonValue::number(1));
}

TEST(JsonValueTest, StringsHoldACopyOfTheText)
{
    std::string text = "YYYY";
    const JsonValue value = JsonValue::string(text);
    // The source string changes after the value was made. A value that merely viewed the caller's
    // text would now read "AYYY".
    text[0] = 'A';
    EXPECT_EQ(value.as_text(), std::optional<std::string_view>("YYYY"));
    EXPECT_EQ(JsonValue::string(std::string_view("view")).as_text(), std::optional<std::string_view>("view"));
    EXPECT_EQ(JsonValue::string("literal").as_text(), std::optional<std::string_view>("literal"));
    // Empty text is still text: the result holds an empty view, which differs from the empty
    // optional returned for values that are not strings.
    EXPECT_EQ(JsonValue::string("").as_text(), std::optional<std::string_view>(""));
    EXPECT_EQ(JsonValue::string(std::string("a\0b", 3)).as_text()->size(), 3u);
    EXPECT_EQ(JsonValue::number(1).as_text(), std::nullopt);
    EXPECT_EQ(JsonValue().as_text(), std::nullopt);
    EXPECT_EQ(JsonValue::array({}).as_text(), std::nullopt);
}

TEST(JsonArrayTest, AsArrayViewsTheElements)
{
    const JsonValue value = JsonValue::array({JsonValue::number(1), JsonValue::string("x"), JsonValue()});
    // The result is a view into the value's own elements, so the value must outlive it.
    const auto elements = value.as_array();
    ASSERT_TRUE(elements.has_value());
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[0], JsonValue::number(1));
    EXPECT_EQ((*elements)[1], JsonValue::string("x"));
    EXPECT_TRUE((*elements)[2].is_null());
    // The temporary array is destroyed at the end of this statement. Only the view's size may be
    // asked for afterwards, never an element.
    const auto empty = JsonValue::array({}).as_array();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(JsonArrayTest, AsArrayOfANonArrayIsNothing)
{
    EXPECT_EQ(JsonValue().as_array(), std::nullopt);
    EXPECT_EQ(JsonValue::number(3).as_array(), std::nullopt);
    EXPECT_EQ(JsonValue::string("[1]").as_array(), std::nullopt);
    EXPECT_EQ(JsonValue::boolean(true).as_array(), std::nullopt);
    EXPECT_EQ(JsonValue::object({JsonMember{"a", JsonValue::number(1)}}).as_array(), std::nullopt);
}

TEST(JsonArrayTest, ArrayTakesTheValuesOver)
{
    JsonValue::Array elements;
    elements.push_back(JsonValue::string(std::string(100, 'x')));
    // Remembers where the text's bytes lie before the hand-over. Finding the same address
    // afterwards shows that the string was moved along and not copied.
    const char* data = elements[0].as_text()->data();
    const JsonValue value = JsonValue::array(std::move(elements));
    EXPECT_EQ(value.get(0).as_text()->data(), data);
}

TEST(JsonArrayTest, LenientGetNeverFails)
{
    const JsonValue value = JsonValue::array({JsonValue::number(32u), JsonValue::string("codes")});
    EXPECT_EQ(value.get(0), JsonValue::number(32u));
    EXPECT_EQ(value.get(1).as_text(), std::optional<std::string_view>("codes"));
    // The lookup returns a reference to the stored element itself, which comparing addresses shows
    // and comparing values could not.
    EXPECT_EQ(&value.get(1), &(*value.as_array())[1]);

    // Out of range and non-arrays give one shared null value.
    const JsonValue& shared = value.get(2);
    // Callers cannot tell a missing element from a stored null by its content; only the address
    // differs. The checks below compare addresses for that reason.
    EXPECT_TRUE(shared.is_null());
    EXPECT_EQ(&value.get(std::numeric_limits<std::size_t>::max()), &shared);
    // The array here is a temporary, yet the returned reference stays usable because it refers to
    // the shared null and not into the array.
    EXPECT_EQ(&JsonValue::array({}).get(0), &shared);
    EXPECT_EQ(&JsonValue().get(0), &shared);
    EXPECT_EQ(&JsonValue::number(1).get(0), &shared);
    EXPECT_EQ(&JsonValue::string("ab").get(1), &shared);
    // An index is not looked up as a member name: the key "0" does not answer to position 0.
    EXPECT_EQ(&JsonValue::object({JsonMember{"0", JsonValue::number(1)}}).get(0), &shared);
    EXPECT_EQ(shared.as_text(), std::nullopt);
    // Chained lookups stay lenient.
    EXPECT_TRUE(JsonValue().get(3).get(4).is_null());
}

TEST(JsonArrayTest, StrictElementWithinBounds)
{
    const JsonValue value = JsonValue::array({JsonValue::number(0), JsonValue::number(1), JsonValue::number(2)});
    // Copies the view out of the returned optional. The elements stay in the value, which lives
    // until the end of the test.
    const auto elements = *value.as_array();
    EXPECT_EQ(json::element(elements, 0), JsonValue::number(0));
    // Index 2 is the last valid one for three elements, and the strict form also returns the
    // element itself.
    EXPECT_EQ(&json::element(elements, 2), &elements[2]);
}

TEST(JsonArrayTest, StrictElementFailsWithTheIndexText)
{
    const JsonValue record =
        JsonValue::array({JsonValue::number(0), JsonValue::number(1), JsonValue::number(2), JsonValue::number(3)});
    const auto elements = *record.as_array();
    std::uint32_t line = 0;
    const auto caught = catch_panic([&] {
        // The recorded line must stay directly above the failing call, and the call on a single
        // line, since the expected position is this line plus one. The lambda stores the number
        // before the failure leaves it.
        line = __LINE__ + 1;
        (void)json::element(elements, 4);
    });
    // The index equals the length, which is the first one out of range, so a bounds test that
    // allowed equality would be caught here.
    EXPECT_EQ(caught.text, "index out of bounds: the len is 4 but the index is 4");
    // The caller's position, file relative to the source root.
    EXPECT_EQ(caught.position.file, "tests/json_value_test.cpp");
    EXPECT_EQ(caught.position.line, line);
    // An empty view has no valid index at all, so even 0 fails, with a length of 0 in the text.
    EXPECT_EQ(catch_panic([] { (void)json::element({}, 0); }).text,
              "index out of bounds: the len is 0 but the index is 0");
    // A view of the first three of four elements. The message must give the view's length, 3, and
    // not that of the array behind it.
    const auto three = std::span<const JsonValue>(elements).first(3);
    EXPECT_EQ(catch_panic([&] { (void)json::element(three, 7); }).text,
              "index out of bounds: the len is 3 but the index is 7");
}

TEST(JsonValueTest, EqualityIsStructural)
{
    // Each call builds the whole tree anew, so two results can be equal only by content and never
    // by sharing storage.
    const auto make = [] {
        return JsonValue::array({JsonValue::number(32u), JsonValue::string("ab"),
                                 JsonValue::object({JsonMember{"k", JsonValue::boolean(true)}})});
    };
    EXPECT_EQ(make(), make());
    // An array that is a prefix of another is not equal to it. The next check shows that the
    // number form counts inside arrays too.
    EXPECT_NE(make(), JsonValue::array({JsonValue::number(32u), JsonValue::string("ab")}));
    EXPECT_NE(JsonValue::array({JsonValue::number(1)}), JsonValue::array({JsonValue::number(1.0)}));
    EXPECT_EQ(JsonValue(), JsonValue());
}

TEST(JsonValueTest, ObjectsKeepTheirMembersInOrder)
{
    // The keys are given out of alphabetical order, so storage that sorted its members would
    // return "a" first.
    const JsonValue value = JsonValue::object({JsonMember{"b", JsonValue::number(1)}, JsonMember{"a", JsonValue()}});
    const auto* members = value.as_object();
    // A value that is not an object gives a null pointer, so the pointer has to be checked before
    // it is followed.
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].key, "b");
    EXPECT_EQ((*members)[1].key, "a");
    EXPECT_EQ(JsonValue::array({}).as_object(), nullptr);
}

TEST(JsonTextTest, EmptySummary)
{
    EXPECT_EQ(json::to_json_text(JsonValue::array({JsonValue::number(0), JsonValue::string("")})), R"([0,""])");
    EXPECT_EQ(
        json::to_json_text(JsonValue::array({JsonValue::number(std::uint32_t{0}), JsonValue::string(std::string())})),
        R"([0,""])");
}

TEST(JsonTextTest, Scalars)
{
    EXPECT_EQ(json::to_json_text(JsonValue()), "null");
    EXPECT_EQ(json::to_json_text(JsonValue::boolean(true)), "true");
    EXPECT_EQ(json::to_json_text(JsonValue::boolean(false)), "false");
    EXPECT_EQ(json::to_json_text(JsonValue::number(32u)), "32");
    EXPECT_EQ(json::to_json_text(JsonValue::number(-1)), "-1");
    // Both ends of the integer range are printed in full. Printing through a double would round
    // the last digits, and printing this one as signed would give -1.
    EXPECT_EQ(json::to_json_text(JsonValue::number(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(json::to_json_text(JsonValue::number(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(JsonTextTest, FloatingPointKeepsItsForm)
{
    // A whole floating-point number keeps a fraction so that it does not read as an integer.
    EXPECT_EQ(json::to_json_text(JsonValue::number(1.0)), "1.0");
    EXPECT_EQ(json::to_json_text(JsonValue::number(16.0f)), "16.0");
    // The sign of a negative zero is kept, although -0.0 and 0.0 compare equal as numbers.
    EXPECT_EQ(json::to_json_text(JsonValue::number(-0.0)), "-0.0");
    EXPECT_EQ(json::to_json_text(JsonValue::number(2.5)), "2.5");
    // The text is the short decimal that reads back as the same double, not the long expansion of
    // the nearest binary fraction.
    EXPECT_EQ(json::to_json_text(JsonValue::number(0.1)), "0.1");
    // The exponent already marks the number as floating point, so no ".0" is added.
    EXPECT_EQ(json::to_json_text(JsonValue::number(1e300)), "1e+300");
    // JSON has no spelling for infinities and NaN.
    EXPECT_EQ(json::to_json_text(JsonValue::number(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(json::to_json_text(JsonValue::number(-std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(json::to_json_text(JsonValue::number(std::nan(""))), "null");
}

TEST(JsonTextTest, StringsAreEscaped)
{
    // The text is the five characters a, quote, b, backslash, c. The quote and the backslash each
    // gain a backslash in front, and the whole is put in quotes.
    EXPECT_EQ(json::to_json_text(JsonValue::string("a\"b\\c")), R"("a\"b\\c")");
    EXPECT_EQ(json::to_json_text(JsonValue::string("\n\r\t\b\f")), R"("\n\r\t\b\f")");
    // The length is passed explicitly because a C string would end at the leading zero byte.
    EXPECT_EQ(json::to_json_text(JsonValue::string(std::string("\0\x01\x1f", 3))), R"("\u0000\u0001\u001f")");
    // Text beyond ASCII is written as its own bytes, and the slash, which JSON allows to be
    // escaped, is left alone.
    EXPECT_EQ(json::to_json_text(JsonValue::string("caf\u00e9 /")), "\"caf\u00e9 /\"");
    EXPECT_EQ(json::to_json_text(JsonValue::string("@@@@DDDD")), R"("@@@@DDDD")");
}

// Every byte below 0x20 is escaped: the five with a short escape by it, all others as \u00 and two
// lower-case hexadecimal digits.
TEST(JsonTextTest, EveryControlByteIsEscaped)
{
    // Indexed by the byte minus 8, for bytes 8 to 13. The empty entry at index 3 is byte 11, which
    // has no short escape and so falls through to the numeric form.
    const std::string short_escapes[] = {"\\b", "\\t", "\\n", "", "\\f", "\\r"};
    for (int byte = 0; byte < 0x20; ++byte) {
        SCOPED_TRACE(byte);
        std::string escape;
        if (byte >= '\b' && byte <= '\r') escape = short_escapes[byte - '\b'];
        if (escape.empty()) {
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned>(byte));
            escape = code;
        }
        // The braces build a string from three separate characters, so byte 0 is included rather
        // than ending the text. The brackets around it show that the neighbours are untouched.
        EXPECT_EQ(json::to_json_text(JsonValue::string(std::string{'<', static_cast<char>(byte), '>'})),
                  "\"<" + escape + ">\"");
    }
}

TEST(JsonTextTest, ArraysAndObjectsAreCompact)
{
    EXPECT_EQ(json::to_json_text(JsonValue::array({})), "[]");
    EXPECT_EQ(json::to_json_text(JsonValue::object({})), "{}");
    EXPECT_EQ(json::to_json_text(JsonValue::array(
                  {JsonValue::array({JsonValue::number(0), JsonValue::number(16)}), JsonValue::array({})})),
              "[[0,16],[]]");
    EXPECT_EQ(json::to_json_text(JsonValue::object(
                  {JsonMember{"type", JsonValue::string("test")}, JsonMember{"n", JsonValue::array({JsonValue()})}})),
              R"({"type":"test","n":[null]})");
    // Member names go through the same escaping as string values.
    EXPECT_EQ(json::to_json_text(JsonValue::object({JsonMember{"q\"", JsonValue::number(1)}})), R"({"q\"":1})");
}

// ---------------------------------------------------------------------------------------------
// Storage: strings, arrays and objects own their storage; copies are deep, moves take it over.

// One value of every form, with owned storage of every size that matters.
std::vector<JsonValue> one_of_each()
{
    // The copy and assignment tests below loop over this list, and one of them over every ordered
    // pair, 12 × 12 = 144 in all. A value added here must compare equal to its own copy.
    std::vector<JsonValue> values;
    values.push_back(JsonValue());
    values.push_back(JsonValue::boolean(true));
    values.push_back(JsonValue::number(std::numeric_limits<std::uint64_t>::max()));
    values.push_back(JsonValue::number(std::numeric_limits<std::int64_t>::min()));
    values.push_back(JsonValue::number(-0.5));
    values.push_back(JsonValue::string(""));
    values.push_back(JsonValue::string(std::string("\0", 1)));
    values.push_back(JsonValue::string(std::string(100'000, 'q')));
    values.push_back(JsonValue::array({}));
    values.push_back(JsonValue::array({JsonValue::array({JsonValue::string("in")}), JsonValue::number(1)}));
    values.push_back(JsonValue::object({}));
    values.push_back(JsonValue::object({JsonMember{"k", JsonValue::array({JsonValue::string("v")})}}));
    return values;
}

TEST(JsonStorageTest, StringsKeepEveryByte)
{
    const std::string zeros("\0\0\0", 3);
    const std::string inner("a\0b", 3);
    std::string all_bytes;
    // Covers each byte value once, including zero and those above 127, which are negative where
    // char is signed.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    // One mebibyte of text, then a zero byte and three more characters: a length cut short at the
    // zero byte or held in too few bits loses the tail.
    const std::string long_text = std::string(1 << 20, 'x') + '\0' + "end";
    for (const std::string& text : {std::string(), zeros, inner, all_bytes, long_text}) {
        const JsonValue value = JsonValue::string(text);
        ASSERT_TRUE(value.as_text().has_value());
        EXPECT_EQ(*value.as_text(), text) << "length " << text.size();
        const JsonValue copy = value;
        EXPECT_EQ(*copy.as_text(), text);
        EXPECT_EQ(copy, value);
    }
    // A zero byte is part of the text, not its end.
    EXPECT_NE(JsonValue::string(inner), JsonValue::string("a"));
    // The texts differ only after the zero byte, so a comparison that stops there would call them
    // equal.
    EXPECT_NE(JsonValue::string(std::string("a\0b", 3)), JsonValue::string(std::string("a\0c", 3)));
    EXPECT_NE(JsonValue::string(std::string("\0", 1)), JsonValue::string(""));
    EXPECT_EQ(json::to_json_text(JsonValue::string(inner)), R"("a\u0000b")");
}

TEST(JsonStorageTest, CopiesAreDeepAndIndependent)
{
    for (const JsonValue& original : one_of_each()) {
        // The label is cut to 40 characters because one of the values prints more than 100,000.
        SCOPED_TRACE(json::to_json_text(original).substr(0, 40));
        const std::string text = json::to_json_text(original);
        // The copy is made on the heap so that it can be destroyed while the original is still in
        // use.
        auto* copy = new JsonValue(original);
        EXPECT_EQ(*copy, original);
        // Addresses are compared only where there is content, since empty storage need not have an
        // address of its own.
        if (const auto t = original.as_text(); t && !t->empty()) {
            EXPECT_NE(copy->as_text()->data(), t->data());
        }
        if (const auto a = original.as_array(); a && !a->empty()) {
            EXPECT_NE(copy->as_array()->data(), a->data());
        }
        if (const auto* m = original.as_object()) {
            EXPECT_NE(copy->as_object(), m);
        }
        // The copy outlives nothing of the original and the original nothing of the copy.
        delete copy;
        // If the two shared storage, deleting the copy would have freed what the original prints
        // here.
        EXPECT_EQ(json::to_json_text(original), text);
    }
}

TEST(JsonStorageTest, MovesTakeTheStorageOverAndLeaveNull)
{
    JsonValue text = JsonValue::string(std::string(64, 's'));
    const char* bytes = text.as_text()->data();
    JsonValue moved(std::move(text));
    EXPECT_EQ(moved.as_text()->data(), bytes);
    EXPECT_TRUE(text.is_null());  // the moved-from state

    JsonValue list = JsonValue::array({JsonValue::number(1), JsonValue::number(2)});
    const JsonValue* elements = list.as_array()->data();
    // The target already owns a string, so the move has to give that up and change the form as
    // well as take over the array.
    JsonValue target = JsonValue::string("replaced");
    target = std::move(list);
    EXPECT_EQ(target.as_array()->data(), elements);
    EXPECT_TRUE(list.is_null());

    // A moved-from value takes new values, copies and moves like any other.
    list = JsonValue::string("again");
    EXPECT_EQ(list.as_text(), std::optional<std::string_view>("again"));
    // Copies into a value that was left null by the move above, which must work as for a new one.
    text = moved;
    EXPECT_EQ(text, moved);
    // The first move takes the text and leaves null; the second moves that null. The text must
    // therefore be in the first result alone.
    JsonValue last(std::move(moved));
    JsonValue from_null(std::move(moved));
    EXPECT_TRUE(from_null.is_null());
    EXPECT_EQ(*last.as_text(), std::string(64, 's'));
}

TEST(JsonStorageTest, SelfAssignmentKeepsTheValue)
{
    for (JsonValue value : one_of_each()) {
        const std::string text = json::to_json_text(value);
        JsonValue& same = value;
        // Assigns the value to itself through a reference. An assignment that freed the old
        // storage before reading the source would read freed memory.
        value = same;
        EXPECT_EQ(json::to_json_text(value), text);
        // A move normally leaves its source null. When source and target are one object the value
        // must survive instead.
        value = std::move(same);
        EXPECT_EQ(json::to_json_text(value), text);
    }
}

TEST(JsonStorageTest, AssignmentBetweenEveryPairOfForms)
{
    const std::vector<JsonValue> values = one_of_each();
    for (const JsonValue& from : values) {
        for (const JsonValue& to : values) {
            JsonValue copied = to;
            copied = from;
            EXPECT_EQ(copied, from);
            JsonValue moved = to;
            // The move empties its source, so it works on a copy and the list stays intact for the
            // remaining pairs.
            JsonValue source = from;
            moved = std::move(source);
            EXPECT_EQ(moved, from);
            // The assigned value must relate to the old one just as the source does, so it equals
            // it when both came from equal entries and otherwise not.
            EXPECT_EQ(copied == to, from == to);
        }
    }
}

TEST(JsonStorageTest, DeeplyNestedArraysCopyCompareAndPrint)
{
    constexpr int depth = 2000;
    JsonValue nested = JsonValue::number(7);
    // Each round moves the tree built so far into position 1 of a new two-element array, then
    // assigns that array back to the emptied variable.
    for (int i = 0; i < depth; ++i) nested = JsonValue::array({JsonValue::string("x"), std::move(nested)});
    const JsonValue copy = nested;
    EXPECT_EQ(copy, nested);
    const JsonValue* inner = &copy;
    // Follows position 1 down through all levels. The pointer stays valid because each lookup
    // refers into the copy and creates nothing; a level that was lost would end at null and fail
    // the next check.
    for (int i = 0; i < depth; ++i) inner = &inner->get(1);
    EXPECT_EQ(inner->as_u64(), std::optional<std::uint64_t>(7));
    const std::string text = json::to_json_text(copy);
    // Every level adds the six characters of ["x",] and the innermost number adds one, which makes
    // 2000 × 6 + 1 = 12001.
    EXPECT_EQ(text.size(), std::size_t{depth} * std::string_view(R"(["x",])").size() + 1);
    // Two full openings of five characters each, then the first two of the third.
    EXPECT_EQ(text.substr(0, 12), R"(["x",["x",[")");
}

TEST(JsonStorageTest, ObjectsInsideArraysAndArraysInsideObjects)
{
    const JsonValue value = JsonValue::array(
        {JsonValue::object({JsonMember{"list", JsonValue::array({JsonValue::number(1), JsonValue::object({})})},
                            JsonMember{"", JsonValue::string(std::string("\0z", 2))}}),
         JsonValue::object({})});
    const JsonValue copy = value;
    EXPECT_EQ(json::to_json_text(copy), R"([{"list":[1,{}],"":"\u0000z"},{}])");
    const auto* members = copy.get(0).as_object();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ((*members)[0].value.get(1).as_object()->size(), 0u);
    // Leaving out the trailing empty object makes a different array, so empty elements count in
    // comparisons.
    EXPECT_NE(copy, JsonValue::array({copy.get(0)}));
}

TEST(JsonStorageTest, CopiesOfLargeLists)
{
    JsonValue::Array records;
    records.reserve(100'000);
    // Record i is [i % 5, i, i + 1, 0, i % 2], so record 7 is [2,7,8,0,1]. The lists differ from
    // each other, and a lost or swapped record changes the text.
    for (std::uint64_t i = 0; i < 100'000; ++i)
        records.push_back(JsonValue::array({JsonValue::number(i % 5), JsonValue::number(i), JsonValue::number(i + 1),
                                            JsonValue::number(0), JsonValue::number(i % 2)}));
    auto original = std::make_unique<JsonValue>(JsonValue::array(std::move(records)));
    const std::string text = json::to_json_text(*original);
    const JsonValue copy = *original;
    EXPECT_EQ(copy, *original);
    // Destroys the original first, so that the copy can only print from storage of its own.
    original.reset();
    EXPECT_EQ(json::to_json_text(copy), text);
    ASSERT_EQ(copy.as_array()->size(), 100'000u);
    EXPECT_EQ(copy.get(99'999).get(1).as_u64(), std::optional<std::uint64_t>(99'999));
}

// ---------------------------------------------------------------------------------------------
// The Array builder

TEST(JsonArrayBuilderTest, ArrayKeepsTheBuiltStorage)
{
    JsonValue::Array elements;
    elements.reserve(5);
    for (int i = 0; i < 5; ++i) elements.push_back(JsonValue::number(i));
    // The address is taken after the last append, since growing could move the elements and make
    // an earlier one stale.
    const JsonValue* storage = elements.data();
    const JsonValue value = JsonValue::array(std::move(elements));
    EXPECT_EQ(value.as_array()->data(), storage);
    EXPECT_EQ(json::to_json_text(value), "[0,1,2,3,4]");
    // The builder is left empty and can be used again.
    EXPECT_TRUE(elements.empty());
    elements.push_back(JsonValue::string("next"));
    EXPECT_EQ(json::to_json_text(JsonValue::array(std::move(elements))), R"(["next"])");
}

TEST(JsonArrayBuilderTest, GrowingKeepsEveryElement)
{
    JsonValue::Array elements;
    for (int i = 0; i < 1000; ++i) {
        // Appending a copy of an element of the same array, also when that grows the storage.
        if (i % 3 == 2) {
            // The argument refers into the array that is growing. Its value has to be copied
            // before the old storage is released, or the new element would be made from freed
            // memory.
            elements.push_back(elements[static_cast<std::size_t>(i) - 1]);
        } else {
            elements.emplace_back(JsonValue::string(std::to_string(i) + std::string(20, '.')));
        }
        ASSERT_LE(elements.size(), elements.capacity());
    }
    ASSERT_EQ(elements.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        // Positions 2, 5, 8 and so on hold a copy of the element before them, so position 5 is
        // expected to read as "4" with its dots.
        const std::size_t made = i % 3 == 2 ? i - 1 : i;
        EXPECT_EQ(elements[i].as_text(), std::optional<std::string_view>(std::to_string(made) + std::string(20, '.')));
    }
}

TEST(JsonArrayBuilderTest, CopyAssignmentCopies)
{
    const JsonValue::Array source = {JsonValue::string(std::string(40, 's')), JsonValue::array({JsonValue::number(7)})};
    // The source is passed without a move, so array() works on a copy and the source can be
    // compared again later.
    const std::string text = json::to_json_text(JsonValue::array(source));
    // Into an empty array and over an array with more elements than the source.
    for (JsonValue::Array target : {JsonValue::Array{}, JsonValue::Array{JsonValue::number(1), JsonValue::number(2),
                                                                         JsonValue::string(std::string(30, 't'))}}) {
        target = source;
        EXPECT_EQ(json::to_json_text(JsonValue::array(target)), text);
        ASSERT_EQ(target.size(), source.size());
        // Both the list and the text inside it must have new addresses; a copy of the outer list
        // alone would pass this check but fail the next.
        EXPECT_NE(target.data(), source.data());
        EXPECT_NE(target[0].as_text()->data(), source[0].as_text()->data());
        // The two are independent: changing the copy leaves the source as it was.
        target[0] = JsonValue::number(0);
        target.push_back(JsonValue::number(3));
        EXPECT_EQ(json::to_json_text(JsonValue::array(source)), text);
    }
    JsonValue::Array same = source;
    const JsonValue::Array& alias = same;
    // Copying an array onto itself must keep its elements, so they may not be cleared before they
    // are read.
    same = alias;
    EXPECT_EQ(json::to_json_text(JsonValue::array(same)), text);
}

TEST(JsonArrayBuilderTest, ResizeCopyAndVectors)
{
    JsonValue::Array elements = {JsonValue::number(1), JsonValue::string("two"), JsonValue::array({})};
    // Growing fills the new places with null values, here two of them after the original three
    // elements.
    elements.resize(5);
    EXPECT_EQ(json::to_json_text(JsonValue::array(elements)), R"([1,"two",[],null,null])");
    elements.resize(2);
    // Shrinking to two leaves 1 and "two", and this removes the latter, so only [1] remains.
    elements.pop_back();
    EXPECT_EQ(json::to_json_text(JsonValue::array(elements)), "[1]");
    const JsonValue::Array copy = elements;
    // Clearing the array must not reach the copy made just before, which still holds its one
    // element.
    elements.clear();
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.front(), JsonValue::number(1));

    std::vector<JsonValue> vector;
    vector.push_back(JsonValue::string(std::string(50, 'v')));
    // The same address check for elements gathered in a std::vector: array() must take over its
    // text without copying it.
    const char* bytes = vector[0].as_text()->data();
    const JsonValue from_vector = JsonValue::array(std::move(vector));
    EXPECT_EQ(from_vector.get(0).as_text()->data(), bytes);
}

}  // namespace
