// What a check is: its static description, what it runs, and the two together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace runner::execution {
class BenchmarkDriver;
}

namespace runner::check {

// What a check body returns: nothing for success, or the failure text.
using CheckResult = std::optional<std::string>;

using CheckFunction = CheckResult (*)();
using BenchmarkFunction = CheckResult (*)(execution::BenchmarkDriver&);

// A benchmark body that a run without benchmark mode calls once, as an ordinary check.
struct BenchmarkAsCheck {
    BenchmarkFunction function;
};

// Check tables hold check and benchmark functions; run preparation adds benchmarks run as checks.
using CheckBody = std::variant<CheckFunction, BenchmarkFunction, BenchmarkAsCheck>;

enum class NamePadding { NoPadding, PadRight };

enum class CheckKind { Unit, Integration, Documentation, Unknown };

struct PanicExpectation {
    enum class Kind { No, Yes, YesWithText };
    Kind kind = Kind::No;
    // The text the panic message must contain, for YesWithText.
    std::string_view text;

    static constexpr PanicExpectation no() { return {}; }
    static constexpr PanicExpectation yes() { return {Kind::Yes, {}}; }
    static constexpr PanicExpectation yes_with_text(std::string_view text) { return {Kind::YesWithText, text}; }

    friend constexpr bool operator==(const PanicExpectation&, const PanicExpectation&) = default;
};

struct CheckDescriptor {
    // Module path, "::", the check's own name.
    std::string_view name;
    NamePadding name_padding = NamePadding::NoPadding;
    bool ignored = false;
    std::optional<std::string_view> ignore_reason;
    // Source span of the check's own name, the file relative to the source root.
    std::string_view source_file;
    std::size_t start_line = 0;
    std::size_t start_column = 0;
    std::size_t end_line = 0;
    std::size_t end_column = 0;
    PanicExpectation panic_expectation;
    bool compile_fail = false;
    bool no_run = false;
    CheckKind kind = CheckKind::Unit;
};

struct CheckEntry {
    CheckDescriptor descriptor;
    CheckBody body;
};

// A check's own code may end with a termination value instead of returning nothing.
struct ExitCode {
    std::uint8_t value = 0;
};

// Calls a check's code and turns what it returned into a check result: nothing or status 0 is a
// success; any other status is a failure. Panics pass through to the runner's catch point.
template <auto Code>
CheckResult check_function()
{
    if constexpr (std::is_void_v<decltype(Code())>) {
        Code();
        return std::nullopt;
    } else {
        const ExitCode status = Code();
        if (status.value == 0) return std::nullopt;
        return "the test returned a termination value with a non-zero status code (" + std::to_string(status.value) +
               ") which indicates a failure";
    }
}

}  // namespace runner::check
