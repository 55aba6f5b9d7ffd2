// Check selection: name filters, skip filters, expected failures, the ignored selection.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"
#include "runner/options/run_options.hpp"

namespace runner::selection {

// With `exact`, the two are equal byte for byte; without it, `pattern` occurs in `name` as a
// contiguous substring (so the empty pattern matches every name). Case-sensitive, whole name.
bool name_matches(std::string_view pattern, std::string_view name, bool exact);

// The positions, ascending and without duplicates, of the entries whose names equal one of the
// filters, found by one binary search per filter. `entries` must be in ascending byte order of
// their names (a name that is a prefix of another sorts first).
std::vector<std::size_t> exact_filter_positions(std::span<const check::CheckEntry> entries,
                                                std::span<const std::string> filters);

// The entries of `list` that the options select, in their relative table order: filters, then skip
// filters, then the exclusion of expected failures, then the ignored selection (which may clear the
// `ignored` flag of the entries it keeps). Entries left out are discarded.
std::vector<check::CheckEntry> select_checks(const options::RunOptions& options, check::CheckList list);

// The same entries in the same order, each benchmark function body replaced by the same function
// run once as a check (`BenchmarkAsCheck`). Other bodies are unchanged.
std::vector<check::CheckEntry> benchmarks_as_checks(std::vector<check::CheckEntry> entries);

}  // namespace runner::selection
