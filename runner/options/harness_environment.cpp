/*
 * Reads the settings a test harness passes through the environment: the shard, file paths and a
 * name filter. Only the shard can fail, with a `FatalStop`; for paths and the filter an empty
 * value counts as unset.
 */
#include "runner/options/harness_environment.hpp"

#include <string>
#include <utility>
#include <vector>

#include "runner/text/concat.hpp"

namespace runner::options {

using text::concat;

std::variant<std::optional<Shard>, FatalStop> read_shard(const Environment& environment)
{
    // Both are fetched before any check, so a malformed total is reported even when the index is
    // missing.
    const auto total_text = environment.get(total_shards_variable);
    const auto index_text = environment.get(shard_index_variable);
    if (!total_text && !index_text) return std::optional<Shard>{};

    Shard shard;
    if (total_text) {
        auto total = read_number(total_shards_variable, *total_text, 1, "a positive integer");
        if (auto* stop = std::get_if<FatalStop>(&total)) return std::move(*stop);
        shard.total = std::get<std::size_t>(total);
    }
    if (index_text) {
        // A minimum of 0 leaves only parse failures to refuse; the upper bound needs the total and
        // is checked last.
        auto index = read_number(shard_index_variable, *index_text, 0, "a number");
        if (auto* stop = std::get_if<FatalStop>(&index)) return std::move(*stop);
        shard.index = std::get<std::size_t>(index);
    }
    // Past the early return at least one variable is set, so at most one of these two checks can
    // fire.
    if (!index_text) {
        return FatalStop{concat(
            {total_shards_variable, " is set but ", shard_index_variable, " is not; a sharded run needs both."})};
    }
    if (!total_text) {
        return FatalStop{concat(
            {shard_index_variable, " is set but ", total_shards_variable, " is not; a sharded run needs both."})};
    }
    // Indexes count from zero: a total of 4 allows 0 to 3, and 4 stops.
    if (shard.index >= shard.total) {
        return FatalStop{concat({shard_index_variable, " is `", *index_text, "`, should be less than ",
                                 total_shards_variable, " (`", *total_text, "`)."})};
    }
    return std::optional<Shard>{shard};
}

std::optional<std::string> read_file_variable(const Environment& environment, std::string_view name)
{
    auto value = environment.get(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::vector<std::string> harness_filters(const Environment& environment, const std::vector<std::string>& filters)
{
    // Command-line filters replace the harness's filter; the two are never combined.
    if (!filters.empty()) return filters;
    auto value = environment.get(test_filter_variable);
    if (!value || value->empty()) return {};
    return {std::move(*value)};
}

}  // namespace runner::options
