// The checks a runner is given: the entries and whether they are sorted by name.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/check/check_entry.hpp"

namespace runner::check {

struct CheckList {
    std::vector<CheckEntry> entries;
    // The entries are in ascending byte order of their names, which allows exact lookup by search.
    bool sorted_by_name = false;
};

// True when the names ascend strictly in byte order. Usable in static_assert over a constexpr table.
constexpr bool names_ascend(std::span<const CheckEntry> entries)
{
    return std::adjacent_find(entries.begin(), entries.end(), [](const CheckEntry& a, const CheckEntry& b) {
               return !(a.descriptor.name < b.descriptor.name);
           }) == entries.end();
}

// An owned copy of a check table, marked sorted. The table must pass `names_ascend`.
inline CheckList sorted_check_list(std::span<const CheckEntry> table)
{
    return CheckList{std::vector<CheckEntry>(table.begin(), table.end()), true};
}

// A name that more than one entry of a table carries; exact lookup and reports need unique names.
struct DuplicateCheckName {
    std::string_view name;
    // Two of the entries that carry it, in table order; they point into the table.
    const CheckDescriptor* first = nullptr;
    const CheckDescriptor* second = nullptr;
};

// An owned copy of a check table in ascending byte order of names, marked sorted, or the first
// name (in that order) that two entries share. A table already in strict order, found so in one
// pass, is copied as it stands; any other is sorted once.
std::variant<CheckList, DuplicateCheckName> ordered_check_list(std::span<const CheckEntry> table);

}  // namespace runner::check
