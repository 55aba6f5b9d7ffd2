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
// Each declaration defines the check's function and a constant record of it: where the full name
// comes from (the enclosing namespaces, "::", the check's own name; anonymous namespaces leave no
// component), the source position of the own name, the marks given after it, and the body. A
// pointer to the record goes into the linker section `prc_checks`, from which `declared_checks()`
// builds every check of the executable at run time. Nothing runs before `main`, no table is written
// or kept in order by hand (the entry sorts the checks by name once at start), and nothing is
// evaluated over all checks at compile time, so the build grows with the number of checks.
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
// - Names must be unique in the executable; the entry refuses a table with a name twice. A check
//   declared in a header that several files include is declared once per file.
// - Inline namespaces are part of the name with GCC; clang leaves them out.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include "runner/failure/source_location.hpp"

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

// What a declaration records, as constant data of a trivial type (cheap for the compiler to build
// at scale); `declared_checks()` turns it into a `CheckEntry` at run time.
struct Declaration {
    // The pretty name of a function declared beside the check, "... ns::inner::{scope_marker}{own}()",
    // from which the module path is read.
    const char* scope = nullptr;
    std::string_view own_name;
    // The macro's position; the own name starts `name_offset` columns after it.
    runner::failure::SourceLocation position;
    std::size_t name_offset = 0;
    CheckFunction function = nullptr;
    BenchmarkFunction benchmark = nullptr;
    bool ignored = false;
    std::optional<std::string_view> ignore_reason;
    PanicExpectation panic_expectation;
    bool compile_fail = false;
    bool no_run = false;
    CheckKind kind = CheckKind::Unit;
};

// The prefix of the name of the function whose pretty name tells a declaration's namespaces.
inline constexpr std::string_view scope_marker = "prc_check_scope_of_";

constexpr void apply_mark(Declaration& declaration, IgnoredMark mark)
{
    declaration.ignored = true;
    declaration.ignore_reason = mark.reason;
}
constexpr void apply_mark(Declaration& declaration, ShouldPanicMark mark)
{
    declaration.panic_expectation = mark.expectation;
}
constexpr void apply_mark(Declaration& declaration, CompileFailMark) { declaration.compile_fail = true; }
constexpr void apply_mark(Declaration& declaration, NoRunMark) { declaration.no_run = true; }
constexpr void apply_mark(Declaration& declaration, CheckKind kind) { declaration.kind = kind; }

template <class... Marks>
constexpr Declaration marked(Declaration declaration, Marks... marks)
{
    (apply_mark(declaration, marks), ...);
    return declaration;
}

}  // namespace detail

}  // namespace runner::check

// The common part of the declaring macros: the function's declaration, its declaration record and
// the record's place in the `prc_checks` section, ending with the function's head for the body that
// follows. The section holds pointers, whose size and alignment the compiler never pads.
#define PRC_DETAIL_DECLARE(check_name, head, body_field, body, macro_text, ...)                                       \
    static head;                                                                                                      \
    [[maybe_unused]] static constexpr const char* prc_check_scope_of_##check_name() { return __PRETTY_FUNCTION__; }   \
    static constexpr ::runner::check::detail::Declaration prc_check_declaration_##check_name =                        \
        __VA_OPT__(::runner::check::detail::marked)(                                                                  \
            ::runner::check::detail::Declaration{.scope = prc_check_scope_of_##check_name(),                          \
                                                 .own_name = #check_name,                                             \
                                                 .position = ::runner::failure::SourceLocation::current(),            \
                                                 .name_offset = sizeof(macro_text) - 1,                               \
                                                 .body_field = body} __VA_OPT__(, ) __VA_ARGS__);                     \
    [[gnu::used, gnu::retain,                                                                                         \
      gnu::section(                                                                                                   \
          "prc_checks")]] static const ::runner::check::detail::Declaration* const prc_check_reference_##check_name = \
        &prc_check_declaration_##check_name;                                                                          \
    static head

// `PRC_CHECK(name, marks...) { body }`: a check whose body returns nothing and fails by
// panicking (a failed assertion, for one).
#define PRC_CHECK(check_name, ...)                                   \
    static void check_name();                                        \
    static ::runner::check::CheckResult prc_check_run_##check_name() \
    {                                                                \
        check_name();                                                \
        return {};                                                   \
    }                                                                \
    PRC_DETAIL_DECLARE(check_name, void check_name(), function, &prc_check_run_##check_name, "PRC_CHECK(", __VA_ARGS__)

// `PRC_BENCHMARK(name, driver, marks...) { body }`: a benchmark whose body receives the benchmark
// driver (runner/execution/benchmark_driver.hpp) under the name `driver` and returns a `CheckResult`.
#define PRC_BENCHMARK(check_name, driver, ...)                                                                \
    PRC_DETAIL_DECLARE(check_name,                                                                            \
                       ::runner::check::CheckResult check_name(::runner::execution::BenchmarkDriver& driver), \
                       benchmark, &check_name, "PRC_BENCHMARK(", __VA_ARGS__)
