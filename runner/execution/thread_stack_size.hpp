// The stack size of the threads the runner creates.
#pragma once

#include <cstddef>

#include "runner/options/environment.hpp"

namespace runner::execution {

inline constexpr std::size_t default_stack_size = std::size_t{2} * 1024 * 1024;

// The stack size set by the worker stack variable when it holds a decimal byte count, else the
// default.
std::size_t stack_size_from(const options::Environment& environment);

// `stack_size_from` the process's environment, read the first time it is asked for and then kept.
std::size_t process_stack_size();

}  // namespace runner::execution
