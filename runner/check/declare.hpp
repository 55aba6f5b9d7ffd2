// Declaring checks in the code they check, one macro per check:
//
//     namespace my_module::tests {
//     PRC_CHECK(adds_two_numbers) { runner::failure::assert_eq(1 + 1, 2); }
//     PRC_CHECK(talks_to_the_network, runner::check::ignored("needs a network"))
//     {
//         ...
//     }
//     }
//
// Each declaration defines the check's function and a constant `CheckEntry` for it: the full name
// (the enclosing namespaces, "::", the check's own name; anonymous namespaces leave no component),
// the source position of the own name, the marks given after it, and the body. A pointer to the
// entry goes into the linker section `prc_checks`, from which `declared_checks()` reads every check
// of the executable at run time. Nothing runs before `main`, and no table is written or kept in
// order by hand: the entry sorts the checks by name once at start.
//
// Limits:
// - A declaration reaches the executable only when the object file holding it is linked in. Objects
//   named on the link line always are; a member of a static library is linked only when something
//   else references it, so checks in a library must be linked whole (CMake: an OBJECT library, or
//   `$<LINK_LIBRARY:WHOLE_ARCHIVE,lib>`).
// - `declared_checks()` sees the sections of the module it is linked into: the checks and the
//   runner library belong in the same executable, not in separate shared libraries.
// - Declarations stand at namespace scope. The recorded column assumes the own name follows the
//   macro's opening parenthesis directly, as in `PRC_CHECK(name)`.
// - Names must be unique in the executable; the entry refuses a table with a name twice.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string_view>

#include "runner/check/check_entry.hpp"

namespace runner::check {

// ---- Marks, written after the check's own name ----

// `ignored` or `ignored("reason")`: reported as ignored instead of being run, unless ignored checks
// are selected.
struct IgnoredMark {
    std::optional<std::string_view> reason;
    constexpr IgnoredMark operator()(std::string_view why) const { return IgnoredMark{why}; }
};
inline constexpr IgnoredMark ignored{};

// `should_panic` or `should_panic("text")`: the check must panic, with a message containing the
// text when one is given.
struct ShouldPanicMark {
    PanicExpectation expectation = PanicExpectation::yes();
    constexpr ShouldPanicMark operator()(std::string_view text) const
    {
        return ShouldPanicMark{PanicExpectation::yes_with_text(text)};
    }
};
inline constexpr ShouldPanicMark should_panic{};

// The documentation-check flags, shown as mode words in check lines.
struct CompileFailMark {};
inline constexpr CompileFailMark compile_fail{};
struct NoRunMark {};
inline constexpr NoRunMark no_run{};

// A `CheckKind` value is a mark too: `CheckKind::Integration`. Checks are `Unit` otherwise.

namespace detail {

constexpr void apply_mark(CheckDescriptor& descriptor, IgnoredMark mark)
{
    descriptor.ignored = true;
    descriptor.ignore_reason = mark.reason;
}
constexpr void apply_mark(CheckDescriptor& descriptor, ShouldPanicMark mark)
{
    descriptor.panic_expectation = mark.expectation;
}
constexpr void apply_mark(CheckDescriptor& descriptor, CompileFailMark) { descriptor.compile_fail = true; }
constexpr void apply_mark(CheckDescriptor& descriptor, NoRunMark) { descriptor.no_run = true; }
constexpr void apply_mark(CheckDescriptor& descriptor, CheckKind kind) { descriptor.kind = kind; }

// The prefix of the name of the function whose pretty name tells a declaration's namespaces.
inline constexpr std::string_view scope_marker = "prc_check_scope_of_";

constexpr bool is_identifier_byte(char c)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Calls `visit(component)` for each namespace that encloses the scope function, outermost first,
// leaving out anonymous namespaces. `pretty` is the function's pretty name, which ends in
// "ns::inner::prc_check_scope_of_{own_name}()" (after a return type); an anonymous namespace is
// spelt "{anonymous}" by GCC and "(anonymous namespace)" by clang.
template <class Visit>
constexpr void visit_module_path(std::string_view pretty, std::string_view own_name, Visit visit)
{
    const std::size_t suffix = scope_marker.size() + own_name.size() + 2;
    if (pretty.size() < suffix || pretty.substr(pretty.size() - suffix, scope_marker.size()) != scope_marker ||
        pretty.substr(pretty.size() - own_name.size() - 2, own_name.size()) != own_name ||
        !pretty.ends_with("()")) {
        throw "a check declaration's scope function has a pretty name of an unknown form";
    }
    std::size_t end = pretty.size() - suffix;
    // Components are found innermost first; remember their bounds, then visit them in order.
    std::array<std::string_view, 64> components{};
    std::size_t count = 0;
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
            if (component.empty()) throw "a check declaration's namespace has a name of an unknown form";
            if (count == components.size()) throw "a check declaration is nested in too many namespaces";
            components[count++] = component;
        }
        end -= component.size();
    }
    for (std::size_t i = count; i > 0; --i) visit(components[i - 1]);
}

// The length of "{module path}::{own name}" (just the own name at global scope).
constexpr std::size_t full_name_size(std::string_view pretty, std::string_view own_name)
{
    std::size_t size = own_name.size();
    visit_module_path(pretty, own_name, [&](std::string_view component) { size += component.size() + 2; });
    return size;
}

template <std::size_t Size>
constexpr std::array<char, Size> full_name(std::string_view pretty, std::string_view own_name)
{
    std::array<char, Size> text{};
    std::size_t at = 0;
    const auto append = [&](std::string_view part) {
        for (const char c : part) text[at++] = c;
    };
    visit_module_path(pretty, own_name, [&](std::string_view component) {
        append(component);
        append("::");
    });
    append(own_name);
    return text;
}

// The descriptor of a declared check. `position` is the macro's, whose own-name argument starts
// `name_offset` columns after the macro name.
template <class... Marks>
constexpr CheckDescriptor describe(std::string_view name, std::string_view own_name, std::source_location position,
                                   std::size_t name_offset, Marks... marks)
{
    CheckDescriptor descriptor{
        .name = name,
        .source_file = position.file_name(),
        .start_line = position.line(),
        .start_column = position.column() + name_offset,
        .end_line = position.line(),
        .end_column = position.column() + name_offset + own_name.size(),
    };
    (apply_mark(descriptor, marks), ...);
    return descriptor;
}

}  // namespace detail

}  // namespace runner::check

// The common part of the declaring macros: the function's declaration, its entry and the entry's
// place in the `prc_checks` section, ending with the function's head for the body that follows.
// The section holds pointers, whose size and alignment the compiler never pads.
#define PRC_DETAIL_DECLARE(own_name, head, body, macro_text, ...)                                                    \
    static head;                                                                                                     \
    [[maybe_unused]] static constexpr const char* prc_check_scope_of_##own_name() { return __PRETTY_FUNCTION__; }    \
    static constexpr std::size_t prc_check_name_size_##own_name =                                                    \
        ::runner::check::detail::full_name_size(prc_check_scope_of_##own_name(), #own_name);                         \
    static constexpr auto prc_check_name_##own_name =                                                                \
        ::runner::check::detail::full_name<prc_check_name_size_##own_name>(prc_check_scope_of_##own_name(),          \
                                                                           #own_name);                               \
    static constexpr ::runner::check::CheckEntry prc_check_entry_##own_name{                                         \
        ::runner::check::detail::describe(                                                                           \
            std::string_view(prc_check_name_##own_name.data(), prc_check_name_size_##own_name), #own_name,           \
            std::source_location::current(), sizeof(macro_text) - 1 __VA_OPT__(, ) __VA_ARGS__),                     \
        body};                                                                                                       \
    [[gnu::used, gnu::retain, gnu::section("prc_checks")]] static const ::runner::check::CheckEntry* const          \
        prc_check_reference_##own_name = &prc_check_entry_##own_name;                                                \
    static head

// `PRC_CHECK(own_name, marks...) { body }`: a check whose body returns nothing and fails by
// panicking (a failed assertion, for one).
#define PRC_CHECK(own_name, ...)                                                                                    \
    PRC_DETAIL_DECLARE(own_name, void own_name(), ::runner::check::check_function<&own_name>, "PRC_CHECK(",         \
                       __VA_ARGS__)

// `PRC_BENCHMARK(own_name, driver, marks...) { body }`: a benchmark whose body receives the
// benchmark driver under the name `driver` and returns a `CheckResult`.
#define PRC_BENCHMARK(own_name, driver, ...)                                                                        \
    PRC_DETAIL_DECLARE(own_name,                                                                                    \
                       ::runner::check::CheckResult own_name(::runner::execution::BenchmarkDriver& driver),        \
                       static_cast<::runner::check::BenchmarkFunction>(&own_name), "PRC_BENCHMARK(", __VA_ARGS__)
