// SipHash (Aumasson and Bernstein), 64-bit output, with a configurable number of rounds.
//
// The check shuffle uses SipHash-1-3 with both key halves zero: one compression round per
// 8-byte block and three finalisation rounds. The general form exists so that the shared round
// function can also be checked against the published SipHash-2-4 vectors.
#pragma once

#include <cstdint>
#include <span>

namespace runner::selection {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-c-d of `data` under `key`: `compression_rounds` rounds per 8-byte block (the last,
// partial block carries the length modulo 256 in its top byte), `finalization_rounds` at the end.
std::uint64_t siphash(std::span<const std::uint8_t> data, SipKey key, int compression_rounds, int finalization_rounds);

// SipHash-1-3 with a zero key: the H of the shuffle.
std::uint64_t siphash13(std::span<const std::uint8_t> data);

}  // namespace runner::selection
