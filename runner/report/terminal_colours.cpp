// Reading the colour strings from the terminal capability database. This file alone includes the
// database's header, whose capability macros would clash with ordinary names elsewhere.
#include <cstdlib>
#include <optional>
#include <string>

#include "runner/report/output_sink.hpp"
#include "runner/report/terminal_delays.hpp"

namespace runner::report {

namespace {

// Defined before the database's header, which has a macro for every capability name, among them
// `set_foreground`.
void store_foreground(TerminalColours& colours, int colour, const char* control)
{
    colours.set_foreground[static_cast<std::size_t>(colour)] = without_delays(control);
}

}  // namespace

}  // namespace runner::report

#include <term.h>

namespace runner::report {

namespace {

// A string capability of the loaded description, or nothing when it lacks it.
const char* string_capability(const char* name)
{
    char* value = tigetstr(name);
    // Null: absent; -1: not a string capability.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

}  // namespace

std::optional<TerminalColours> load_terminal_colours()
{
    // An unset or empty terminal type names no description; asking the database would only look up
    // a fallback type.
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return std::nullopt;

    // With a status pointer the library reports failure instead of ending the process. The previous
    // description, if any, is kept and restored, so this can be called more than once.
    TERMINAL* previous = cur_term;
    int status = 0;
    // 0 is the library's OK.
    if (setupterm(type, 1, &status) != 0) {
        if (cur_term != previous) set_curterm(previous);
        return std::nullopt;
    }
    TerminalColours colours;
    if (const char* setaf = string_capability("setaf")) {
        for (const int colour : {1, 2, 3, 6}) {
            // tiparm is the library's typed form of tparm for integer parameters.
            if (const char* control = tiparm(setaf, colour)) store_foreground(colours, colour, control);
        }
    }
    if (const char* sgr0 = string_capability("sgr0")) colours.reset = without_delays(sgr0);
    TERMINAL* loaded = set_curterm(previous);
    if (loaded != nullptr && loaded != previous) del_curterm(loaded);
    return colours;
}

}  // namespace runner::report
