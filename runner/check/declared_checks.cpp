#include "runner/check/declared_checks.hpp"

#include <cstddef>
#include <vector>

#include "runner/check/declare.hpp"

// The linker defines __start_ and __stop_ symbols around a section whose name is an identifier.
// This file puts one null reference into the section, so that it exists (and the symbols with it)
// in every executable that asks for its checks, even one without any declaration.
extern "C" {
extern const runner::check::detail::Declaration* const __start_prc_checks[];
extern const runner::check::detail::Declaration* const __stop_prc_checks[];
}

namespace runner::check {

namespace {

[[gnu::used, gnu::retain, gnu::section("prc_checks")]] const detail::Declaration* const no_check = nullptr;

bool is_identifier_byte(char c)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

CheckEntry entry_of(const detail::Declaration& declaration, std::string_view name)
{
    const failure::SourceLocation& position = declaration.position;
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
    if (declaration.benchmark != nullptr) return CheckEntry{descriptor, declaration.benchmark};
    return CheckEntry{descriptor, declaration.function};
}

// The entries and the one buffer their names point into.
struct DeclaredChecks {
    std::string names;
    std::vector<CheckEntry> entries;
};

DeclaredChecks collect()
{
    std::vector<const detail::Declaration*> declarations;
    declarations.reserve(static_cast<std::size_t>(__stop_prc_checks - __start_prc_checks));
    for (const detail::Declaration* const* at = __start_prc_checks; at != __stop_prc_checks; ++at) {
        if (*at != nullptr) declarations.push_back(*at);
    }
    // The names first, all into one buffer, so that no view into it is taken before it is whole.
    DeclaredChecks checks;
    std::vector<std::size_t> ends;
    ends.reserve(declarations.size());
    for (const detail::Declaration* declaration : declarations) {
        checks.names += detail::full_check_name(declaration->scope, declaration->own_name);
        ends.push_back(checks.names.size());
    }
    checks.entries.reserve(declarations.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        checks.entries.push_back(
            entry_of(*declarations[i], std::string_view(checks.names).substr(begin, ends[i] - begin)));
        begin = ends[i];
    }
    return checks;
}

}  // namespace

std::span<const CheckEntry> declared_checks()
{
    static const DeclaredChecks checks = collect();
    return checks.entries;
}

namespace detail {

std::string full_check_name(std::string_view pretty, std::string_view own_name)
{
    const std::size_t suffix = scope_marker.size() + own_name.size() + 2;
    if (pretty.size() < suffix || pretty.substr(pretty.size() - suffix, scope_marker.size()) != scope_marker ||
        pretty.substr(pretty.size() - own_name.size() - 2, own_name.size()) != own_name || !pretty.ends_with("()")) {
        return std::string(own_name);
    }
    // Components are found innermost first.
    std::vector<std::string_view> components;
    std::size_t end = pretty.size() - suffix;
    while (end >= 2 && pretty.substr(end - 2, 2) == "::") {
        end -= 2;
        const std::string_view before = pretty.substr(0, end);
        std::string_view component;
        if (before.ends_with("{anonymous}")) {
            component = "{anonymous}";
        } else if (before.ends_with("(anonymous namespace)")) {
            component = "(anonymous namespace)";
        } else {
            std::size_t begin = end;
            while (begin > 0 && is_identifier_byte(pretty[begin - 1])) --begin;
            component = pretty.substr(begin, end - begin);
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

}  // namespace detail

}  // namespace runner::check
