/*
 * Lets an explicit worker count win, so the environment is consulted, and can yield a fatal stop,
 * only without one.
 */
#include "runner/execution/worker_count.hpp"

namespace runner::execution {

std::variant<std::size_t, options::FatalStop> worker_count_for(const options::RunOptions& options,
                                                               const options::Environment& environment)
{
    if (options.worker_count) return *options.worker_count;
    return options::default_worker_count(environment);
}

}  // namespace runner::execution
