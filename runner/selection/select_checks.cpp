#include "runner/selection/select_checks.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace runner::selection {

namespace {

using check::CheckEntry;

bool any_matches(std::span<const std::string> patterns, std::string_view name, bool exact)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return name_matches(pattern, name, exact); });
}

// Keeps the entries for which `keep` holds, in order.
template <class Keep>
void retain(std::vector<CheckEntry>& entries, Keep keep)
{
    std::erase_if(entries, [&](const CheckEntry& entry) { return !keep(entry); });
}

}  // namespace

bool name_matches(std::string_view pattern, std::string_view name, bool exact)
{
    if (exact) return name == pattern;
    return name.find(pattern) != std::string_view::npos;
}

std::vector<std::size_t> exact_filter_positions(std::span<const CheckEntry> entries,
                                                std::span<const std::string> filters)
{
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned char and
    // puts a proper prefix first: the byte order the table is sorted in.
    const auto by_name = [](const CheckEntry& entry, std::string_view name) { return entry.descriptor.name < name; };
    std::vector<std::size_t> positions;
    for (const std::string& filter : filters) {
        const auto found = std::lower_bound(entries.begin(), entries.end(), std::string_view(filter), by_name);
        if (found != entries.end() && found->descriptor.name == filter) {
            positions.push_back(static_cast<std::size_t>(std::distance(entries.begin(), found)));
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::vector<CheckEntry> select_checks(const options::RunOptions& options, check::CheckList list)
{
    std::vector<CheckEntry> entries;
    // Name filters: by search for exact names in a sorted table, else by scan.
    if (!options.filters.empty() && options.exact_match && list.sorted_by_name) {
        const auto positions = exact_filter_positions(list.entries, options.filters);
        entries.reserve(positions.size());
        for (const std::size_t position : positions) entries.push_back(std::move(list.entries[position]));
    } else {
        entries = std::move(list.entries);
        if (!options.filters.empty()) {
            retain(entries, [&](const CheckEntry& entry) {
                return any_matches(options.filters, entry.descriptor.name, options.exact_match);
            });
        }
    }
    // Skip filters, matched the same way, after the name filters.
    if (!options.skip_filters.empty()) {
        retain(entries, [&](const CheckEntry& entry) {
            return !any_matches(options.skip_filters, entry.descriptor.name, options.exact_match);
        });
    }
    // Expected failures: dropped on request, whatever text they expect.
    if (options.exclude_expected_failures) {
        retain(entries, [](const CheckEntry& entry) {
            return entry.descriptor.panic_expectation.kind == check::PanicExpectation::Kind::No;
        });
    }
    // Ignored checks: kept as they are, run anyway, or the only ones kept.
    switch (options.ignored_selection) {
    case options::IgnoredSelection::RespectIgnore: break;
    case options::IgnoredSelection::IncludeIgnored:
        for (CheckEntry& entry : entries) entry.descriptor.ignored = false;
        break;
    case options::IgnoredSelection::OnlyIgnored:
        retain(entries, [](const CheckEntry& entry) { return entry.descriptor.ignored; });
        for (CheckEntry& entry : entries) entry.descriptor.ignored = false;
        break;
    }
    return entries;
}

std::vector<CheckEntry> benchmarks_as_checks(std::vector<CheckEntry> entries)
{
    for (CheckEntry& entry : entries) {
        if (const auto* benchmark = std::get_if<check::BenchmarkFunction>(&entry.body)) {
            entry.body = check::BenchmarkAsCheck{*benchmark};
        }
    }
    return entries;
}

}  // namespace runner::selection
