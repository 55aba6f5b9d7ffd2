// The seeded permutation of the check list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runner/selection/prepared_check.hpp"

namespace runner::selection {

// The byte string whose SipHash-1-3 is the shuffle's extra key: LE64(n), then per check LE64(2),
// the name's bytes, 0xFF and LE64(p), p being 0 for NoPadding and 1 for PadRight.
std::vector<std::uint8_t> shuffle_key_bytes(std::span<const PreparedCheck> checks);

// Permutes `checks` in place. The order depends only on the seed and the ordered names (and
// paddings): state = seed; for each i, state = H(LE64(state) ++ LE64(extra)), then the checks at i
// and i + state mod (n - i) are exchanged.
void shuffle_checks(std::uint64_t seed, std::vector<PreparedCheck>& checks);

}  // namespace runner::selection
