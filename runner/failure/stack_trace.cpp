#include "runner/failure/stack_trace.hpp"

#include <backtrace.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/failure/panic.hpp"
#include "runner/failure/terminate_handler.hpp"
#include "runner/text/demangle.hpp"

namespace runner::failure {

namespace {

void ignore_error(void*, const char*, int) {}

backtrace_state* trace_state()
{
    // Reads the executable's own symbols and debug information; thread-safe, created once.
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, &ignore_error, nullptr);
    return state;
}

template <class Function>
std::uintptr_t address_of(Function* function) noexcept
{
    return reinterpret_cast<std::uintptr_t>(function);
}

// Where the panic machinery ends: the raise, the catch point of foreign exceptions and the terminate
// handler. Frames up to and including the first of these are left out of a short trace.
std::array<std::uintptr_t, 3> machinery_entries() noexcept
{
    return {address_of(&raise_panic), address_of(&detail::receive_foreign_exception), address_of(&handle_terminate)};
}

std::uintptr_t marker_address() noexcept
{
    return address_of(static_cast<void (*)(void (*)(void*), void*)>(&call_through_marker));
}

// The mangled name of detail::marker_trampoline<...>.
constexpr std::string_view trampoline_symbol = "N6runner7failure6detail17marker_trampoline";

struct Symbol {
    std::string name;
    std::uintptr_t start = 0;
};

Symbol symbol_at(backtrace_state* state, std::uintptr_t pc)
{
    Symbol symbol;
    backtrace_syminfo(
        state, pc,
        [](void* data, std::uintptr_t, const char* name, std::uintptr_t start, std::uintptr_t) {
            auto& found = *static_cast<Symbol*>(data);
            if (name != nullptr) found.name = name;
            found.start = start;
        },
        &ignore_error, &symbol);
    return symbol;
}

std::string demangle(const std::string& name)
{
    if (name.empty()) return "<unknown>";
    return text::demangle(name.c_str());
}

// One function at a pc: the physical frame's function, or one inlined into it.
struct Location {
    std::string function;
    std::string file;
    int line = 0;
};

std::vector<Location> locations_at(backtrace_state* state, std::uintptr_t pc)
{
    std::vector<Location> found;
    backtrace_pcinfo(
        state, pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
            auto& locations = *static_cast<std::vector<Location>*>(data);
            if (function != nullptr || file != nullptr)
                locations.push_back({function != nullptr ? function : "", file != nullptr ? file : "", line});
            return 0;
        },
        &ignore_error, &found);
    return found;
}

// A function as a trace line shows it.
struct Shown {
    std::string function;  // as the symbol or the debug information names it, mangled as a rule
    std::string file;
    int line = 0;
    std::uintptr_t pc = 0;
};

// Whether the mangled `name` belongs to the namespace whose mangled form `scope` is (such as
// "6runner7failure" or "St" for std), a local entity such as a lambda by its enclosing function.
// The mangled form is used because a demangled template function starts with its return type.
bool mangled_in(std::string_view name, std::string_view scope)
{
    if (!name.starts_with("_Z")) return false;
    name.remove_prefix(2);
    if (name.starts_with('Z')) name.remove_prefix(1);
    if (name.starts_with('N')) {
        name.remove_prefix(1);
        // Qualifiers of a member function come before its nested name.
        while (!name.empty() && std::string_view("rVKRO").find(name.front()) != std::string_view::npos)
            name.remove_prefix(1);
    }
    return name.starts_with(scope);
}

// The panic machinery's own functions: the raise helpers that the failing code calls (a literal
// panic, an assertion, an overflow check), whether called or inlined.
bool is_raise_helper(std::string_view name) { return mangled_in(name, "6runner7failure"); }

// Functions through which the runner reaches a check's own function from the marker: the adapter
// of the check table, the executor's glue, std::function.
bool is_call_glue(std::string_view name) { return mangled_in(name, "6runner") || mangled_in(name, "St"); }

}  // namespace

std::string format_stack_trace(TraceStyle style)
{
    if (style == TraceStyle::Off) return {};
    std::string out = "stack backtrace:\n";
    backtrace_state* const state = trace_state();
    std::vector<std::uintptr_t> pcs;
    if (state != nullptr)
        backtrace_simple(
            state, 0,
            [](void* data, std::uintptr_t pc) {
                // The unwinder ends some stacks with an all-ones address that is no frame.
                if (pc != static_cast<std::uintptr_t>(-1))
                    static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
                return 0;
            },
            &ignore_error, &pcs);
    if (pcs.empty()) {
        out += "      <no stack trace available>\n";
        return out;
    }

    std::vector<Symbol> symbols;
    symbols.reserve(pcs.size());
    for (const std::uintptr_t pc : pcs) symbols.push_back(symbol_at(state, pc));

    std::size_t first = 0;
    std::size_t end = pcs.size();
    bool cut_at_raise = false;
    if (style == TraceStyle::Short) {
        const auto machinery = machinery_entries();
        const auto innermost_machinery = std::find_if(symbols.begin(), symbols.end(), [&](const Symbol& symbol) {
            return std::find(machinery.begin(), machinery.end(), symbol.start) != machinery.end();
        });
        if (innermost_machinery != symbols.end()) {
            first = static_cast<std::size_t>(innermost_machinery - symbols.begin()) + 1;
            cut_at_raise = innermost_machinery->start == machinery.front();
        }
        const std::uintptr_t marker = marker_address();
        const auto marker_frame = std::find_if(symbols.begin() + static_cast<std::ptrdiff_t>(first), symbols.end(),
                                               [&](const Symbol& symbol) { return symbol.start == marker; });
        end = static_cast<std::size_t>(marker_frame - symbols.begin());
        // The trampoline of the templated marker call, with whatever glue was inlined into it.
        if (end > first && end < symbols.size() && symbols[end - 1].name.find(trampoline_symbol) != std::string::npos)
            --end;
    }

    // Every function shown, physical frames and the calls inlined into them, innermost first.
    std::vector<Shown> shown;
    for (std::size_t i = first; i < end; ++i) {
        std::vector<Location> locations = locations_at(state, pcs[i]);
        if (locations.empty()) locations.push_back({symbols[i].name, "", 0});
        // The last location is the physical frame's own function: its symbol names it in full.
        if (!symbols[i].name.empty()) locations.back().function = symbols[i].name;
        for (Location& location : locations)
            shown.push_back({std::move(location.function), std::move(location.file), location.line, pcs[i]});
    }
    std::size_t shown_first = 0;
    std::size_t shown_end = shown.size();
    if (style == TraceStyle::Short) {
        // The raise helpers between the failing code and the raise. Neither cut leaves a trace
        // without frames.
        if (cut_at_raise)
            while (shown_end - shown_first > 1 && is_raise_helper(shown[shown_first].function)) ++shown_first;
        // The runner's calls between the marker and the check's own function.
        if (end < pcs.size())
            while (shown_end - shown_first > 1 && is_call_glue(shown[shown_end - 1].function)) --shown_end;
    }

    std::size_t index = 0;
    for (std::size_t i = shown_first; i < shown_end; ++i) {
        const Shown& frame = shown[i];
        char number[64];
        if (style == TraceStyle::Full)
            std::snprintf(number, sizeof(number), "%4zu: %#18jx - ", index, static_cast<std::uintmax_t>(frame.pc));
        else
            std::snprintf(number, sizeof(number), "%4zu: ", index);
        out += number;
        out += demangle(frame.function);
        out += '\n';
        if (!frame.file.empty()) {
            out += "             at ";
            out += frame.file;
            out += ':';
            out += std::to_string(frame.line);
            out += '\n';
        }
        ++index;
    }
    if (style == TraceStyle::Short) out += short_trace_note;
    return out;
}

}  // namespace runner::failure
