// What the executor tells the report writer, one event at a time, from the runner thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <variant>

#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"

namespace runner::execution {

namespace event {
// Checks that selection removed.
struct FilteredOut {
    std::size_t count = 0;
};
// Checks that will be reported on (checks and benchmarks), and the run's shuffle seed.
struct Selected {
    std::size_t count = 0;
    std::optional<std::uint64_t> seed;
};
// A check about to start.
struct Started {
    check::CheckDescriptor descriptor;
};
// A check running past the warning deadline.
struct RunningLong {
    check::CheckDescriptor descriptor;
};
// A check that has been collected.
struct Finished {
    CompletedCheck check;
};
}  // namespace event

using RunEvent = std::variant<event::FilteredOut, event::Selected, event::Started, event::RunningLong, event::Finished>;

// Receives the events of a run. An error stops the run and is returned by the executor.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual std::error_code deliver(RunEvent event) = 0;
};

}  // namespace runner::execution
