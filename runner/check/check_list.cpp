#include "runner/check/check_list.hpp"

#include <algorithm>
#include <utility>

namespace runner::check {

namespace {

// Sorts the references (cheap to move, unlike entries) and copies the entries in that order.
std::variant<CheckList, DuplicateCheckName> sorted_copy(std::vector<const CheckEntry*> order)
{
    std::stable_sort(order.begin(), order.end(),
                     [](const CheckEntry* a, const CheckEntry* b) { return a->descriptor.name < b->descriptor.name; });
    const auto twice = std::adjacent_find(order.begin(), order.end(), [](const CheckEntry* a, const CheckEntry* b) {
        return a->descriptor.name == b->descriptor.name;
    });
    if (twice != order.end())
        return DuplicateCheckName{(*twice)->descriptor.name, &(*twice)->descriptor, &(*std::next(twice))->descriptor};
    CheckList list{{}, true};
    list.entries.reserve(order.size());
    for (const CheckEntry* entry : order) list.entries.push_back(*entry);
    return list;
}

}  // namespace

// Cold: the common table is already sorted, and its start-up path stays as compact as before.
[[gnu::cold]] std::variant<CheckList, DuplicateCheckName> ordered_check_list(std::span<const CheckEntry> table)
{
    if (names_ascend(table)) return sorted_check_list(table);
    std::vector<const CheckEntry*> order;
    order.reserve(table.size());
    for (const CheckEntry& entry : table) order.push_back(&entry);
    return sorted_copy(std::move(order));
}

}  // namespace runner::check
