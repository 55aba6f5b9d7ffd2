// How many checks a run executes at once.
#pragma once

#include <cstddef>
#include <variant>

#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/run_options.hpp"

namespace runner::execution {

// The worker count of a run: `worker_count` when present, else `default_worker_count`.
std::variant<std::size_t, options::FatalStop> worker_count_for(const options::RunOptions& options,
                                                               const options::Environment& environment);

}  // namespace runner::execution
