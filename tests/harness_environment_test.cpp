// The test harness's variables: shard numbers and file paths.

#include "runner/options/harness_environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/options/environment.hpp"

namespace {

using runner::options::FatalStop;
using runner::options::MapEnvironment;
using runner::options::Shard;

// Checks how shard numbers and file paths are read from environment variables, with each test
// filling its own MapEnvironment. The shard rules sit in one table: a row gives the two raw values
// and either the expected result or the exact stop message, and a single loop sets the variables,
// calls read_shard and compares. read_shard answers with a variant, so a test first asserts which
// alternative it holds and then looks inside. The later tests cover variables that do not make a
// run sharded, the file path variables and the spelling of the variable names.
struct ShardCase {
    std::optional<std::string> total;
    // An empty optional means the variable is not set at all, which differs from an empty string:
    // an unset index beside total 3 is a missing half of the pair, while an empty one is not a
    // number.
    std::optional<std::string> index;
    // The shard read, or else the stop's message.
    std::optional<Shard> shard;
    // Empty marks a row that must succeed; the loop chooses its branch by this, so a row that
    // expects a stop needs its text here.
    std::string message;
};

// Labels a failed row. Unset values print as <unset>, so they can be told from empty ones, which
// print as nothing.
std::string describe(const ShardCase& row)
{
    return "total " + row.total.value_or("<unset>") + ", index " + row.index.value_or("<unset>");
}

TEST(ReadShard, AcceptsBothNumbersAndStopsOnEveryOtherCombination)
{
    // Starts with the backtick that closes the quoted value, so each row ends its own part right
    // after the raw value.
    const std::string positive = "`, should be a positive integer.";
    // The limits are those of 64 bits: 18446744073709551615 is the largest total, and one more is
    // refused like any text that is not a number. Messages quote the raw text while the comparison
    // uses the number: +07 is read as 7, found not to be less than 2, and quoted as +07.
    const std::vector<ShardCase> cases = {
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"3", "0", Shard{3, 0}, ""},
        {"3", "2", Shard{3, 2}, ""},
        {"+3", "+1", Shard{3, 1}, ""},
        {"1", "0", Shard{1, 0}, ""},
        {"18446744073709551615", "18446744073709551614", Shard{18446744073709551615u, 18446744073709551614u}, ""},
        {"0", "0", std::nullopt, "TEST_TOTAL_SHARDS is `0" + positive},
        {"x", "0", std::nullopt, "TEST_TOTAL_SHARDS is `x" + positive},
        {"-1", "0", std::nullopt, "TEST_TOTAL_SHARDS is `-1" + positive},
        {"", "0", std::nullopt, "TEST_TOTAL_SHARDS is `" + positive},
        {" 3", "0", std::nullopt, "TEST_TOTAL_SHARDS is ` 3" + positive},
        {"3 ", "0", std::nullopt, "TEST_TOTAL_SHARDS is `3 " + positive},
        {"18446744073709551616", "0", std::nullopt, "TEST_TOTAL_SHARDS is `18446744073709551616" + positive},
        {"3", "x", std::nullopt, "TEST_SHARD_INDEX is `x`, should be a number."},
        {"3", "", std::nullopt, "TEST_SHARD_INDEX is ``, should be a number."},
        {"3", "-0", std::nullopt, "TEST_SHARD_INDEX is `-0`, should be a number."},
        {"3", "3", std::nullopt, "TEST_SHARD_INDEX is `3`, should be less than TEST_TOTAL_SHARDS (`3`)."},
        {"+2", "+07", std::nullopt, "TEST_SHARD_INDEX is `+07`, should be less than TEST_TOTAL_SHARDS (`+2`)."},
        {"3", std::nullopt, std::nullopt,
         "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; a sharded run needs both."},
        {std::nullopt, "0", std::nullopt,
         "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; a sharded run needs both."},
        // Each value is judged before the pair is.
        {"x", std::nullopt, std::nullopt, "TEST_TOTAL_SHARDS is `x" + positive},
        {std::nullopt, "x", std::nullopt, "TEST_SHARD_INDEX is `x`, should be a number."},
        {"0", "x", std::nullopt, "TEST_TOTAL_SHARDS is `0" + positive},
        // A value that is not valid UTF-8 counts as unset.
        {"\xff", "0", std::nullopt, "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; a sharded run needs both."},
    };
    for (const auto& row : cases) {
        // Made anew for each row, so no value carries over from the row before.
        MapEnvironment environment;
        if (row.total) environment.set("TEST_TOTAL_SHARDS", *row.total);
        if (row.index) environment.set("TEST_SHARD_INDEX", *row.index);
        const auto read = runner::options::read_shard(environment);
        if (row.message.empty()) {
            // Must be an ASSERT, since std::get throws when the variant holds the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<std::optional<Shard>>(read)) << describe(row);
            // The first row, with neither variable set, expects an empty optional here: an
            // unsharded run is a success, not a stop.
            EXPECT_EQ(std::get<std::optional<Shard>>(read), row.shard) << describe(row);
        } else {
            ASSERT_TRUE(std::holds_alternative<FatalStop>(read)) << describe(row);
            EXPECT_EQ(std::get<FatalStop>(read).message, row.message) << describe(row);
        }
    }
}

TEST(ReadShard, IgnoresTheRunnersOwnVariables)
{
    const MapEnvironment environment{{"PROFILE_CHECK_THREADS", "2"}, {"TEST_SHARD_STATUS_FILE", "x"}};
    const auto read = runner::options::read_shard(environment);
    ASSERT_TRUE(std::holds_alternative<std::optional<Shard>>(read));
    EXPECT_EQ(std::get<std::optional<Shard>>(read), std::nullopt);
}

TEST(ReadFileVariable, AnEmptyOrInvalidValueNamesNoFile)
{
    // The byte c3 opens a two-byte UTF-8 sequence that nothing completes, so the value is invalid.
    const MapEnvironment environment{
        {"XML_OUTPUT_FILE", "out/report.xml"}, {"TEST_PREMATURE_EXIT_FILE", ""}, {"TEST_SHARD_STATUS_FILE", "\xc3"}};
    EXPECT_EQ(runner::options::read_file_variable(environment, "XML_OUTPUT_FILE"), "out/report.xml");
    EXPECT_EQ(runner::options::read_file_variable(environment, "TEST_PREMATURE_EXIT_FILE"), std::nullopt);
    EXPECT_EQ(runner::options::read_file_variable(environment, "TEST_SHARD_STATUS_FILE"), std::nullopt);
    // An unset variable gives the same answer as an empty or invalid one, so a caller cannot tell
    // the three apart.
    EXPECT_EQ(runner::options::read_file_variable(environment, "UNSET_VARIABLE"), std::nullopt);
}

TEST(HarnessVariables, HaveTheProtocolsNames)
{
    // The names are written out here, so changing a constant fails this test even where code and
    // callers share that constant.
    EXPECT_EQ(runner::options::total_shards_variable, "TEST_TOTAL_SHARDS");
    EXPECT_EQ(runner::options::shard_index_variable, "TEST_SHARD_INDEX");
    EXPECT_EQ(runner::options::shard_status_file_variable, "TEST_SHARD_STATUS_FILE");
    EXPECT_EQ(runner::options::xml_output_file_variable, "XML_OUTPUT_FILE");
    EXPECT_EQ(runner::options::premature_exit_file_variable, "TEST_PREMATURE_EXIT_FILE");
}

}  // namespace
