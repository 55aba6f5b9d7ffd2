#include "runner/failure/stack_trace.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runner/failure/panic.hpp"
#include "runner/failure/terminate_handler.hpp"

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
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : name;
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
                if (pc != static_cast<std::uintptr_t>(-1)) static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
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
    if (style == TraceStyle::Short) {
        const auto machinery = machinery_entries();
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (std::find(machinery.begin(), machinery.end(), symbols[i].start) != machinery.end()) {
                first = i + 1;
                break;
            }
        }
        const std::uintptr_t marker = marker_address();
        for (std::size_t i = first; i < symbols.size(); ++i) {
            if (symbols[i].start == marker) {
                end = i;
                break;
            }
        }
        // The trampoline of the templated marker call, with whatever glue was inlined into it.
        if (end > first && end < symbols.size() && symbols[end - 1].name.find(trampoline_symbol) != std::string::npos)
            --end;
    }

    std::size_t index = 0;
    for (std::size_t i = first; i < end; ++i) {
        std::vector<Location> locations = locations_at(state, pcs[i]);
        if (locations.empty()) locations.push_back({symbols[i].name, "", 0});
        // The last location is the physical frame's own function: its symbol names it in full.
        if (!symbols[i].name.empty()) locations.back().function = symbols[i].name;
        for (const Location& location : locations) {
            char number[64];
            if (style == TraceStyle::Full)
                std::snprintf(number, sizeof(number), "%4zu: %#18jx - ", index, static_cast<std::uintmax_t>(pcs[i]));
            else
                std::snprintf(number, sizeof(number), "%4zu: ", index);
            out += number;
            out += demangle(location.function);
            out += '\n';
            if (!location.file.empty()) {
                out += "             at ";
                out += location.file;
                out += ':';
                out += std::to_string(location.line);
                out += '\n';
            }
            ++index;
        }
    }
    if (style == TraceStyle::Short) out += short_trace_note;
    return out;
}

}  // namespace runner::failure
