// SipHash and the seeded shuffle.
//
// Values marked "independent" come from a separate Python implementation written from the
// published SipHash definition (Aumasson and Bernstein) for this purpose; the SipHash-2-4 values
// with key 00..0f of lengths 0, 1 and 15 are those published with the reference implementation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/selection/run_plan.hpp"
#include "runner/selection/shuffle.hpp"
#include "runner/selection/siphash.hpp"

namespace {

using runner::check::CheckDescriptor;
using runner::check::CheckEntry;
using runner::check::CheckResult;
using runner::check::NamePadding;
using runner::selection::PreparedCheck;
using runner::selection::SipKey;

// Gives 0, 1, 2 and so on. The cast would wrap after 255, but the longest input used here is 63
// bytes.
std::vector<std::uint8_t> counting_bytes(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The braces pick the iterator-range constructor, which converts each char to an unsigned byte. No
// terminating zero is added, which matters because the length enters the hash.
std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A length is enough to describe the input, since the tests build the bytes from it with
// counting_bytes.
struct SipCase {
    std::size_t length;
    std::uint64_t expected;
};

TEST(SipHash24, PublishedAndIndependentVectorsWithCountingKey)
{
    // The two words are the key bytes 00 to 0f read in little-endian order: the first word holds
    // 00 to 07, the second 08 to 0f.
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    const SipCase cases[] = {
        {0, 0x726fdb47dd0e0e31ULL},   // published
        {1, 0x74f839c593dc67fdULL},   // published
        {7, 0xab0200f58b01d137ULL},   // independent
        {8, 0x93f5f5799a932462ULL},   // independent
        {15, 0xa129ca6149be45e5ULL},  // published (the paper's example)
        {16, 0x3f2acc7f57c29bdbULL},  // independent
        {63, 0x958a324ceb064572ULL},  // independent
    };
    for (const auto& c : cases) {
        // The last two arguments are the rounds per message word and the final rounds. SipHash
        // reads 8-byte words, so lengths 7, 8, 15, 16 and 63 test inputs that end just before or
        // exactly on a word boundary.
        EXPECT_EQ(runner::selection::siphash(counting_bytes(c.length), key, 2, 4), c.expected) << "length " << c.length;
    }
}

TEST(SipHash13, IndependentVectorsWithZeroKey)
{
    // Lengths 7, 8 and 9 surround the first word boundary, where leftover bytes move into the
    // final block together with the length.
    const SipCase counting[] = {
        {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},
        {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL},
        {16, 0x8972188433a5c5b7ULL}, {63, 0x385d3e39e5f37359ULL},
    };
    for (const auto& c : counting) {
        EXPECT_EQ(runner::selection::siphash13(counting_bytes(c.length)), c.expected) << "length " << c.length;
    }
    const struct {
        std::string_view text;
        std::uint64_t expected;
    } texts[] = {
        {"", 0xd1fba762150c532cULL},
        {"a", 0x407448d2b89b1813ULL},
        {"abcdefg", 0x6db12aae9070f506ULL},
        {"abcdefgh", 0x3f7b849c0b8e35eaULL},
        {"hello world!", 0x0ba7c0aefd09fad0ULL},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(runner::selection::siphash13(text_bytes(t.text)), t.expected) << t.text;
    }
}

TEST(SipHash13, IsTheZeroKeyOneThreeForm)
{
    const auto bytes = text_bytes("profile_report::tests");
    EXPECT_EQ(runner::selection::siphash13(bytes), runner::selection::siphash(bytes, SipKey{}, 1, 3));
    // The second comparison shows that the round counts really take part; an implementation that
    // ignored them would pass the line above.
    EXPECT_NE(runner::selection::siphash13(bytes), runner::selection::siphash(bytes, SipKey{}, 2, 4));
}

CheckResult pass() { return std::nullopt; }

// The name is kept as a view, so callers pass literals. The padding is settable because it belongs
// to the bytes that key the shuffle.
PreparedCheck prepared(std::string_view name, runner::selection::CheckId id = 0,
                       NamePadding padding = NamePadding::NoPadding)
{
    CheckDescriptor descriptor{.name = name};
    descriptor.name_padding = padding;
    return PreparedCheck{id, CheckEntry{descriptor, &pass}};
}

std::vector<PreparedCheck> checks_named(std::initializer_list<std::string_view> names,
                                        NamePadding padding = NamePadding::NoPadding)
{
    std::vector<PreparedCheck> checks;
    // The size is read before the new element is added, so ids run 0, 1, 2 in list order, as the
    // id test below expects.
    for (const auto name : names) checks.push_back(prepared(name, checks.size(), padding));
    return checks;
}

std::vector<std::string> names_of(const std::vector<PreparedCheck>& checks)
{
    std::vector<std::string> names;
    for (const auto& check : checks) names.emplace_back(check.entry.descriptor.name);
    return names;
}

using Names = std::vector<std::string>;

TEST(ShuffleKeyBytes, LengthThenTaggedNamesWithPadding)
{
    // The second check has id 1, yet no id appears in the expected bytes: the key depends on the
    // count, the names and the padding marks. The total is 8 + 18 + 19 = 45 bytes.
    const std::vector<PreparedCheck> checks{prepared("a"), prepared("bc", 1, NamePadding::PadRight)};
    const std::vector<std::uint8_t> expected{
        2,   0,    0,    0, 0, 0, 0, 0,  // LE64(n)
        2,   0,    0,    0, 0, 0, 0, 0,  // LE64(2)
        'a', 0xFF,                       // name, 0xFF
        0,   0,    0,    0, 0, 0, 0, 0,  // LE64(0): NoPadding
        2,   0,    0,    0, 0, 0, 0, 0,  // LE64(2)
        'b', 'c',  0xFF,                 // name, 0xFF
        1,   0,    0,    0, 0, 0, 0, 0,  // LE64(1): PadRight
    };
    EXPECT_EQ(runner::selection::shuffle_key_bytes(checks), expected);
    // An empty list still gives eight bytes, the zero count, and not an empty key.
    EXPECT_EQ(runner::selection::shuffle_key_bytes({}), std::vector<std::uint8_t>(8, 0));
}

// A starting list and the order it must take for one seed and padding. The input is passed
// straight to checks_named.
struct ShuffleCase {
    std::uint64_t seed;
    std::initializer_list<std::string_view> input;
    NamePadding padding;
    Names expected;
};

TEST(ShuffleChecks, FixedOrders)
{
    // These orders pin down the hash, the layout of the key bytes and the way positions are drawn,
    // so a change to one of them would alter the order a given seed produces. Padding alone turns
    // seed 0 from c, b, a into c, a, b.
    const ShuffleCase cases[] = {
        // The documented orders.
        {0, {"a", "b", "c"}, NamePadding::NoPadding, {"c", "b", "a"}},
        {1, {"a", "b", "c"}, NamePadding::NoPadding, {"b", "c", "a"}},
        {42, {"a", "b", "c"}, NamePadding::NoPadding, {"a", "c", "b"}},
        {0, {"a", "b", "c", "d", "e"}, NamePadding::NoPadding, {"b", "d", "e", "a", "c"}},
        // Independent.
        {UINT64_MAX, {"a", "b", "c"}, NamePadding::NoPadding, {"b", "a", "c"}},
        {UINT64_MAX, {"a", "b", "c", "d", "e"}, NamePadding::NoPadding, {"c", "e", "d", "b", "a"}},
        {42, {"a", "b", "c", "d", "e"}, NamePadding::NoPadding, {"c", "e", "b", "d", "a"}},
        {7, {"x::one", "x::two", "y::three", "z"}, NamePadding::NoPadding, {"x::two", "z", "y::three", "x::one"}},
        // The padding mark is part of the hashed bytes.
        {0, {"a", "b", "c"}, NamePadding::PadRight, {"c", "a", "b"}},
        {42, {"a", "b", "c"}, NamePadding::PadRight, {"b", "c", "a"}},
    };
    for (const auto& c : cases) {
        // The shuffle works in place, so each case builds a fresh list.
        auto checks = checks_named(c.input, c.padding);
        runner::selection::shuffle_checks(c.seed, checks);
        EXPECT_EQ(names_of(checks), c.expected) << "seed " << c.seed;
    }
}

TEST(ShuffleChecks, MovesWholeChecksWithTheirIds)
{
    auto checks = checks_named({"a", "b", "c"});
    runner::selection::shuffle_checks(0, checks);
    ASSERT_EQ(checks.size(), 3u);
    // Seed 0 turns a, b, c into c, b, a, so the ids read 2, 1, 0. Swapping names without their ids
    // would leave 0, 1, 2.
    EXPECT_EQ(checks[0].id, 2u);
    EXPECT_EQ(checks[1].id, 1u);
    EXPECT_EQ(checks[2].id, 0u);
}

TEST(ShuffleChecks, SingleCheckNeverMoves)
{
    // Includes zero, the top bit alone and the largest value. One element has a single possible
    // order, so no seed may move it.
    for (const std::uint64_t seed : std::vector<std::uint64_t>{0, 1, 2, 42, 12345, 1ULL << 63, UINT64_MAX}) {
        auto checks = checks_named({"only"});
        runner::selection::shuffle_checks(seed, checks);
        EXPECT_EQ(names_of(checks), Names{"only"}) << "seed " << seed;
    }
}

TEST(ShuffleChecks, EmptyListStaysEmpty)
{
    std::vector<PreparedCheck> checks;
    // An empty list has no position to draw, so the shuffle has to return without touching an
    // element.
    runner::selection::shuffle_checks(3, checks);
    EXPECT_TRUE(checks.empty());
}

TEST(ShuffleChecks, SameSeedSameOrderAndAlwaysAPermutation)
{
    const std::initializer_list<std::string_view> names{"m::a", "m::b", "m::c", "m::d", "m::e", "m::f", "m::g"};
    // Two equal lists per seed show that the order depends on no state left over from an earlier
    // call.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        auto first = checks_named(names);
        auto second = checks_named(names);
        runner::selection::shuffle_checks(seed, first);
        runner::selection::shuffle_checks(seed, second);
        EXPECT_EQ(names_of(first), names_of(second));
        // Sorting a copy must give back the seven names, which start in ascending order. A lost or
        // doubled check would show up here whatever order the seed gives.
        auto sorted = names_of(first);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (Names{"m::a", "m::b", "m::c", "m::d", "m::e", "m::f", "m::g"}));
    }
}

}  // namespace
