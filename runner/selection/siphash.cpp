/*
 * Computes a 64-bit keyed hash of a byte span. The key seeds four state words, which then absorb
 * the full 8-byte blocks in order and a last block holding the leftover bytes and the length.
 * Further rounds mix the state before its words are folded into one result.
 */
#include "runner/selection/siphash.hpp"

#include <bit>
#include <cstddef>

namespace runner::selection {

namespace {

struct SipState {
    std::uint64_t v0;
    std::uint64_t v1;
    std::uint64_t v2;
    std::uint64_t v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t m, int rounds)
    {
        v3 ^= m;
        for (int r = 0; r < rounds; ++r) round();
        v0 ^= m;
    }
};

// Little-endian load of up to 8 bytes.
std::uint64_t load_le(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    // The byte is widened before shifting, as shifts reach 56 bits; a span longer than 8 would
    // shift by 64 or more, which is undefined.
    for (std::size_t k = 0; k < bytes.size(); ++k) value |= std::uint64_t{bytes[k]} << (8 * k);
    return value;
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> data, SipKey key, int compression_rounds, int finalization_rounds)
{
    SipState state{
        key.k0 ^ 0x736f6d6570736575ULL,
        key.k1 ^ 0x646f72616e646f6dULL,
        key.k0 ^ 0x6c7967656e657261ULL,
        key.k1 ^ 0x7465646279746573ULL,
    };
    // 19 bytes give full = 16 and a tail of 3; 16 bytes leave an empty tail, but the last block
    // still carries the length.
    const std::size_t full = data.size() - data.size() % 8;
    for (std::size_t offset = 0; offset < full; offset += 8) {
        state.absorb(load_le(data.subspan(offset, 8)), compression_rounds);
    }
    // The final block: the remaining 0 to 7 bytes, the length modulo 256 in the top byte.
    const std::uint64_t last = load_le(data.subspan(full)) | (static_cast<std::uint64_t>(data.size() & 0xFF) << 56);
    state.absorb(last, compression_rounds);
    // Separates the finalization rounds from those that absorb data.
    state.v2 ^= 0xFF;
    for (int r = 0; r < finalization_rounds; ++r) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data) { return siphash(data, SipKey{}, 1, 3); }

}  // namespace runner::selection
