// One part of a run split across processes: the checks at positions index, index + total, ... of
// the selected list.
#pragma once

#include <cstddef>

namespace runner::options {

// Invariant: 0 <= index < total.
struct Shard {
    std::size_t total = 1;
    std::size_t index = 0;

    friend bool operator==(const Shard&, const Shard&) = default;
};

}  // namespace runner::options
