// Declaring checks in the code they check, one macro per check (check files include
// <profile_check/check.hpp>, which brings these macros and the prc:: names):
//
//     namespace my_module::tests {
//     PRC_CHECK(adds_two_numbers) { prc::assert_eq(1 + 1, 2); }
//     PRC_CHECK(talks_to_the_network, prc::ignored("needs a network"))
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
// - Declarations stand at namespace scope; elsewhere the first line of the expansion fails to
//   compile, naming the rule. The recorded column assumes the own name follows the macro's opening
//   parenthesis directly, as in `PRC_CHECK(name)`.
// - The check's own functions carry a `prc_check_` prefix: a check may share its name with the
//   function it checks.
// - Names must be unique in the executable; the entry refuses a table with a name twice. A check
//   declared in a header that several files include is declared once per file.
// - Inline namespaces are part of the name with GCC; clang leaves them out.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include "runner/failure/source_location.hpp"

#include "runner/check/check_entry.hpp"
#include "runner/check/death_check.hpp"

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

// `exits_with(status)` and `killed_by(signal)` (death_check.hpp) make a death check: its body runs
// in a child process that must end that way. They apply to PRC_CHECK and PRC_CHECK_F.

namespace detail {

// The rows of a table check: each row's check function and its label.
struct TableRows {
    const CheckFunction* functions = nullptr;
    std::size_t count = 0;
    std::string (*label)(std::size_t) = nullptr;
};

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
    // A table check: one check per row.
    const TableRows* table = nullptr;
    DeathExpectation death;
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
constexpr void apply_mark(Declaration& declaration, DeathMark mark) { declaration.death = mark.expectation; }

template <class... Marks>
constexpr Declaration marked(Declaration declaration, Marks... marks)
{
    (apply_mark(declaration, marks), ...);
    return declaration;
}

// Runs a death check's body in a child process (death_check.hpp), from its declaration.
void run_death_check(const Declaration& declaration);

// The check function of a PRC_CHECK or a PRC_CHECK_F: the body, here or, for a death check, in a
// child process (and in that child, here).
inline CheckResult run_declared(const Declaration& declaration, void (*body)())
{
    if (declaration.death.kind == DeathExpectation::Kind::None || in_death_child())
        body();
    else
        run_death_check(declaration);
    return {};
}

// The row type of a table.
template <class Rows>
using row_of = std::remove_cvref_t<decltype(*std::ranges::begin(std::declval<Rows&>()))>;

// A row's label: its `name` member when it has one, else its index.
template <class Row>
std::string row_label(const Row& row, std::size_t index)
{
    if constexpr (requires { std::string_view(row.name); })
        return std::string(std::string_view(row.name));
    else
        return std::to_string(index);
}

// The check functions of a table's rows, one instantiation of `Run` per index.
template <template <std::size_t> class Run, std::size_t... Index>
constexpr std::array<CheckFunction, sizeof...(Index)> row_functions(std::index_sequence<Index...>)
{
    return {&Run<Index>::run...};
}

// A fixture check: the fixture is built (and `set_up()` called when it has one), the body runs,
// and `tear_down()` runs when the fixture has one, also when the body panics; then the fixture is
// destroyed. All of it on the check's thread.
template <class Fixture>
void run_fixture()
{
    Fixture fixture;
    if constexpr (requires { fixture.set_up(); }) fixture.set_up();
    if constexpr (requires { fixture.tear_down(); }) {
        struct TearDown {
            Fixture& fixture;
            // A tear-down that panics after a passing body fails the check at its own position.
            ~TearDown() noexcept(false) { fixture.tear_down(); }
        } tear_down{fixture};
        fixture.prc_check_body();
    } else {
        fixture.prc_check_body();
    }
}

}  // namespace detail

}  // namespace runner::check

// Declarations belong at namespace scope; elsewhere this line fails first, with the reason in the
// namespace's name.
#define PRC_DETAIL_AT_NAMESPACE_SCOPE                                                 \
    namespace prc_checks_are_declared_at_namespace_scope_not_in_a_class_or_function { \
    }

// The common part of the declaring macros: the declaration record of the check and the record's
// place in the `prc_checks` section. `fields` are the record's body fields. The section holds
// pointers, whose size and alignment the compiler never pads. The check's own functions are named
// after it with a prefix, so that they hide no function of the enclosing namespaces. The check's
// name starts `name_offset_text` bytes after the declaring macro's name and its parenthesis.
#define PRC_DETAIL_DECLARE(check_name, fields, macro_name, name_offset_text, ...)                                     \
    [[maybe_unused]] static constexpr const char* prc_check_scope_of_##check_name() { return __PRETTY_FUNCTION__; }   \
    static constexpr ::runner::check::detail::Declaration prc_check_declaration_##check_name =                        \
        __VA_OPT__(::runner::check::detail::marked)(::runner::check::detail::Declaration {                            \
            .scope = prc_check_scope_of_##check_name(), .own_name = #check_name,                                      \
            .position = ::runner::failure::SourceLocation::current(),                                                 \
            .name_offset = sizeof(#macro_name "(") - 1 + name_offset_text, fields, .ignore_reason = std::nullopt,     \
            .panic_expectation = {}                                                                                   \
        } __VA_OPT__(, ) __VA_ARGS__);                                                                                \
    [[gnu::used, gnu::retain,                                                                                         \
      gnu::section(                                                                                                   \
          "prc_checks")]] static const ::runner::check::detail::Declaration* const prc_check_reference_##check_name = \
        &prc_check_declaration_##check_name

// Tables and benchmarks run in the runner's process only.
#define PRC_DETAIL_NO_DEATH_MARK(check_name)                                                                      \
    static_assert(prc_check_declaration_##check_name.death.kind == ::runner::check::DeathExpectation::Kind::None, \
                  "prc::exits_with and prc::killed_by apply to PRC_CHECK and PRC_CHECK_F only")

// `PRC_CHECK(name, marks...) { body }`: a check whose body returns nothing and fails by
// panicking (a failed assertion, for one) or by failed expectations.
#define PRC_CHECK(check_name, ...)                                                                      \
    PRC_DETAIL_AT_NAMESPACE_SCOPE                                                                       \
    static void prc_check_body_##check_name();                                                          \
    static ::runner::check::CheckResult prc_check_run_##check_name();                                   \
    PRC_DETAIL_DECLARE(check_name, .function = &prc_check_run_##check_name, PRC_CHECK, 0, __VA_ARGS__); \
    static ::runner::check::CheckResult prc_check_run_##check_name()                                    \
    {                                                                                                   \
        return ::runner::check::detail::run_declared(prc_check_declaration_##check_name,                \
                                                     &prc_check_body_##check_name);                     \
    }                                                                                                   \
    static void prc_check_body_##check_name()

// `PRC_CHECK_F(Fixture, name, marks...) { body }`: a check whose body is a member function of a
// class derived from `Fixture`, so it sees the fixture's members. Each run builds a fresh fixture
// on the check's thread: its constructor (and `set_up()` when it has one) sets up, `tear_down()`
// (when it has one, run also when the body panics) and its destructor tear down. A tear-down that
// can fail belongs in `tear_down()`: a destructor that throws ends the process. The recorded column
// assumes `PRC_CHECK_F(Fixture, name`.
#define PRC_CHECK_F(fixture, check_name, ...)                                                                  \
    PRC_DETAIL_AT_NAMESPACE_SCOPE                                                                              \
    struct prc_check_fixture_##check_name final : fixture {                                                    \
        void prc_check_body();                                                                                 \
    };                                                                                                         \
    static ::runner::check::CheckResult prc_check_run_##check_name();                                          \
    PRC_DETAIL_DECLARE(check_name, .function = &prc_check_run_##check_name, PRC_CHECK_F, sizeof(#fixture) + 1, \
                       __VA_ARGS__);                                                                           \
    static ::runner::check::CheckResult prc_check_run_##check_name()                                           \
    {                                                                                                          \
        return ::runner::check::detail::run_declared(                                                          \
            prc_check_declaration_##check_name,                                                                \
            &::runner::check::detail::run_fixture<prc_check_fixture_##check_name>);                            \
    }                                                                                                          \
    void prc_check_fixture_##check_name::prc_check_body()

// `PRC_CHECK_TABLE(name, rows, row, marks...) { body }`: one check per element of `rows`, a constant
// array (or std::array) of any type, each named "{path}::{name}::{label}" and run with the element
// as `row`. The label is the row's `name` member when it has one, else the row's index; labels must
// be unique in the table and made of letters, digits and underscores, which the runner checks when
// it starts. The recorded column assumes `PRC_CHECK_TABLE(name`.
#define PRC_CHECK_TABLE(check_name, rows, row, ...)                                                             \
    PRC_DETAIL_AT_NAMESPACE_SCOPE                                                                               \
    static void prc_check_body_##check_name(const ::runner::check::detail::row_of<decltype(rows)>& row);        \
    template <std::size_t Index>                                                                                \
    struct prc_check_row_##check_name {                                                                         \
        static ::runner::check::CheckResult run()                                                               \
        {                                                                                                       \
            prc_check_body_##check_name(std::ranges::begin(rows)[Index]);                                       \
            return {};                                                                                          \
        }                                                                                                       \
    };                                                                                                          \
    static std::string prc_check_label_##check_name(std::size_t index)                                          \
    {                                                                                                           \
        return ::runner::check::detail::row_label(std::ranges::begin(rows)[index], index);                      \
    }                                                                                                           \
    static constexpr auto prc_check_rows_##check_name =                                                         \
        ::runner::check::detail::row_functions<prc_check_row_##check_name>(                                     \
            std::make_index_sequence<std::ranges::size(rows)>{});                                               \
    static constexpr ::runner::check::detail::TableRows prc_check_table_##check_name{                           \
        prc_check_rows_##check_name.data(), prc_check_rows_##check_name.size(), &prc_check_label_##check_name}; \
    PRC_DETAIL_DECLARE(check_name, .table = &prc_check_table_##check_name, PRC_CHECK_TABLE, 0, __VA_ARGS__);    \
    PRC_DETAIL_NO_DEATH_MARK(check_name);                                                                       \
    static void prc_check_body_##check_name(const ::runner::check::detail::row_of<decltype(rows)>& row)

// `PRC_BENCHMARK(name, driver, marks...) { body }`: a benchmark whose body receives the benchmark
// driver (runner/execution/benchmark_driver.hpp) under the name `driver` and returns a `CheckResult`.
#define PRC_BENCHMARK(check_name, driver, ...)                                                                \
    PRC_DETAIL_AT_NAMESPACE_SCOPE                                                                             \
    static ::runner::check::CheckResult prc_check_body_##check_name(::runner::execution::BenchmarkDriver&);   \
    PRC_DETAIL_DECLARE(check_name, .benchmark = &prc_check_body_##check_name, PRC_BENCHMARK, 0, __VA_ARGS__); \
    PRC_DETAIL_NO_DEATH_MARK(check_name);                                                                     \
    static ::runner::check::CheckResult prc_check_body_##check_name(::runner::execution::BenchmarkDriver& driver)
