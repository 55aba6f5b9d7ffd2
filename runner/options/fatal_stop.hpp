// A malformed environment value that stops the program before anything runs.
#pragma once

#include <string>

namespace runner::options {

// The caller writes `message` and a line end to standard error and ends the process with status 101.
struct FatalStop {
    std::string message;

    friend bool operator==(const FatalStop&, const FatalStop&) = default;
};

}  // namespace runner::options
