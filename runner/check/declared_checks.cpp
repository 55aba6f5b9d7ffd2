/*
 * Gathers the check declarations that the linker has placed side by side in one section and turns
 * them into a table of runnable entries. The first call to `declared_checks` walks the section,
 * derives each full name from the pretty name of a scope function, expands tables into one entry
 * per row and keeps the result in a function-local static. Entries view their names in one shared
 * buffer, so that buffer must be complete before the first view is taken. A refused table leaves
 * an error text instead of entries, which `declared_checks_error` hands out only after a
 * collection has taken place.
 */
#include "runner/check/declared_checks.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "runner/check/declare.hpp"
#include "runner/failure/render.hpp"

// The linker defines __start_ and __stop_ symbols around a section whose name is an identifier.
// This file puts one null reference into the section, so that it exists (and the symbols with it)
// in every executable that asks for its checks, even one without any declaration.
extern "C" {
// Declared as arrays, so that the bare names give addresses: the first slot and one past the last.
extern const runner::check::detail::Declaration* const __start_prc_checks[];
extern const runner::check::detail::Declaration* const __stop_prc_checks[];
}

namespace runner::check {

namespace {

// Nothing refers to this constant by name, so the attributes are what keep the compiler and the
// linker's section garbage collection from dropping it. `collect` skips the null.
[[gnu::used, gnu::retain, gnu::section("prc_checks")]] const detail::Declaration* const no_check = nullptr;

bool is_identifier_byte(char c)
{
    // Bytes from 0x80 up belong to non-ASCII UTF-8 characters and count as part of a name. The
    // cast matters where plain `char` is signed, as such bytes are negative there.
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

CheckEntry entry_of(const detail::Declaration& declaration, std::string_view name, CheckFunction function)
{
    const failure::SourceLocation& position = declaration.position;
    // Columns point at the check's name, not at the start of the declaration: position column 1,
    // offset 10 and a five-byte name give start 11 and end 16, one past the name.
    const std::size_t start_column = position.column() + declaration.name_offset;
    CheckDescriptor descriptor{
        .name = name,
        .ignored = declaration.ignored,
        .ignore_reason = declaration.ignore_reason,
        .source_file = position.file_name(),
        .start_line = position.line(),
        .start_column = start_column,
        .end_line = position.line(),
        .end_column = start_column + declaration.own_name.size(),
        .panic_expectation = declaration.panic_expectation,
        .compile_fail = declaration.compile_fail,
        .no_run = declaration.no_run,
        .kind = declaration.kind,
    };
    // A benchmark takes precedence; `function` is then not used.
    if (declaration.benchmark != nullptr) return CheckEntry{descriptor, declaration.benchmark};
    return CheckEntry{descriptor, function};
}

// The entries and the one buffer their names point into, or why the declarations were refused.
struct DeclaredChecks {
    std::string names;
    std::vector<CheckEntry> entries;
    std::optional<std::string> error;
};

bool is_name_piece(std::string_view label)
{
    // `all_of` holds for an empty range, so emptiness needs its own test.
    return !label.empty() && std::all_of(label.begin(), label.end(), is_identifier_byte);
}

// "{file}:{line}:{column}" of a declaration's own name.
std::string position_text(const detail::Declaration& declaration)
{
    return std::string(declaration.position.file_name()) + ':' + std::to_string(declaration.position.line()) + ':' +
           std::to_string(declaration.position.column() + declaration.name_offset);
}

// The labels of a table's rows, or the reason they cannot name checks.
std::variant<std::vector<std::string>, std::string> row_labels(const detail::Declaration& declaration)
{
    std::vector<std::string> labels;
    labels.reserve(declaration.table->count);
    for (std::size_t row = 0; row < declaration.table->count; ++row) {
        std::string label = declaration.table->label(row);
        if (!is_name_piece(label)) {
            return "error: row " + std::to_string(row) + " of the check table " + std::string(declaration.own_name) +
                   " at " + position_text(declaration) + " is labelled " + failure::diagnostic(label) +
                   "; a label is made of letters, digits and underscores\n";
        }
        if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
            return "error: two rows of the check table " + std::string(declaration.own_name) + " at " +
                   position_text(declaration) + " are labelled " + failure::diagnostic(label) +
                   "; labels must be unique in a table\n";
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

DeclaredChecks collect()
{
    std::vector<const detail::Declaration*> declarations;
    // The distance counts null slots too, so it is an upper bound.
    declarations.reserve(static_cast<std::size_t>(__stop_prc_checks - __start_prc_checks));
    for (const detail::Declaration* const* at = __start_prc_checks; at != __stop_prc_checks; ++at) {
        if (*at != nullptr) declarations.push_back(*at);
    }
    // The names first, all into one buffer, so that no view into it is taken before it is whole.
    // A table contributes one name, and one entry, per row.
    DeclaredChecks checks;
    struct Pending {
        const detail::Declaration* declaration;
        CheckFunction function;
        // Offset in `names` just past this entry's name. An offset stays right when the growing
        // buffer reallocates; a view would not.
        std::size_t end;
    };
    std::vector<Pending> pending;
    pending.reserve(declarations.size());
    for (const detail::Declaration* declaration : declarations) {
        const std::string name = detail::full_check_name(declaration->scope, declaration->own_name);
        if (declaration->table == nullptr) {
            checks.names += name;
            pending.push_back({declaration, declaration->function, checks.names.size()});
            continue;
        }
        auto labels = row_labels(*declaration);
        if (auto* error = std::get_if<std::string>(&labels)) {
            // Only the first refused table is reported. Each refused table adds neither names nor
            // entries, while the loop goes on with the other declarations.
            if (!checks.error) checks.error = std::move(*error);
            continue;
        }
        const auto& row_names = std::get<std::vector<std::string>>(labels);
        for (std::size_t row = 0; row < row_names.size(); ++row) {
            checks.names += name;
            checks.names += "::";
            checks.names += row_names[row];
            pending.push_back({declaration, declaration->table->functions[row], checks.names.size()});
        }
    }
    checks.entries.reserve(pending.size());
    // Names lie back to back without separators, so each begins where the previous one ends: for
    // "a::xb::y" with ends 4 and 8, the views are "a::x" and "b::y".
    std::size_t begin = 0;
    for (const Pending& entry : pending) {
        checks.entries.push_back(entry_of(
            *entry.declaration, std::string_view(checks.names).substr(begin, entry.end - begin), entry.function));
        begin = entry.end;
    }
    return checks;
}

const DeclaredChecks& all_declared_checks()
{
    // Initialised on the first call only; threads that arrive meanwhile wait for it to finish.
    static const DeclaredChecks checks = collect();
    return checks;
}

// Tells whether `declared_checks` has completed a collection, so that asking for the error never
// starts one.
std::atomic<bool> collected{false};

}  // namespace

std::span<const CheckEntry> declared_checks()
{
    const DeclaredChecks& checks = all_declared_checks();
    collected.store(true, std::memory_order_release);
    return checks.entries;
}

std::optional<std::string> declared_checks_error()
{
    // An executable that passes its own table is thus not stopped by a faulty declaration it never
    // asked for.
    if (!collected.load(std::memory_order_acquire)) return std::nullopt;
    return all_declared_checks().error;
}

namespace detail {

std::string full_check_name(std::string_view pretty, std::string_view own_name)
{
    // The marker, the own name and the two bytes of "()".
    const std::size_t suffix = scope_marker.size() + own_name.size() + 2;
    // The length test must come first: without it the subtractions below would wrap around for a
    // short text and `substr` would throw.
    if (pretty.size() < suffix || pretty.substr(pretty.size() - suffix, scope_marker.size()) != scope_marker ||
        pretty.substr(pretty.size() - own_name.size() - 2, own_name.size()) != own_name || !pretty.ends_with("()")) {
        return std::string(own_name);
    }
    // Components are found innermost first.
    std::vector<std::string_view> components;
    // `end` starts where the marker begins and moves left. With "void a::b::" before the marker,
    // the loop takes "b", then "a", and stops at "void ", which does not end in "::". The reversed
    // components then give "a::b::" plus the own name.
    std::size_t end = pretty.size() - suffix;
    while (end >= 2 && pretty.substr(end - 2, 2) == "::") {
        end -= 2;
        const std::string_view before = pretty.substr(0, end);
        std::string_view component;
        if (before.ends_with("{anonymous}")) {
            // Set but not pushed: the common step at the loop's end moves past it, and the name
            // leaves it out.
            component = "{anonymous}";
        } else if (before.ends_with("(anonymous namespace)")) {
            component = "(anonymous namespace)";
        } else {
            std::size_t begin = end;
            while (begin > 0 && is_identifier_byte(pretty[begin - 1])) --begin;
            component = pretty.substr(begin, end - begin);
            // A byte that cannot be in an identifier stands before the "::", such as a closing
            // bracket. The walk ends with the components found so far.
            if (component.empty()) break;
            components.push_back(component);
        }
        end -= component.size();
    }
    std::string name;
    for (auto component = components.rbegin(); component != components.rend(); ++component) {
        name += *component;
        name += "::";
    }
    name += own_name;
    return name;
}

// Builds the name by the same call as `collect`, so for a declaration without a table it equals
// the name of its entry. The position likewise points at the own name.
void run_death_check(const Declaration& declaration)
{
    const failure::SourceLocation& at = declaration.position;
    run_in_child(full_check_name(declaration.scope, declaration.own_name), declaration.death,
                 failure::SourcePosition{at.file_name(), at.line(),
                                         static_cast<std::uint32_t>(at.column() + declaration.name_offset)});
}

}  // namespace detail

}  // namespace runner::check
