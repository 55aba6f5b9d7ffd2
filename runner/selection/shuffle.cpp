/*
 * Permutes the checks from a seed and their ordered names and paddings. The list is serialised and
 * hashed once into a second key; a Fisher-Yates pass then draws its positions from a chain of
 * hashes over the running state and that key.
 */
#include "runner/selection/shuffle.hpp"

#include <utility>

#include "runner/selection/siphash.hpp"

namespace runner::selection {

namespace {

void append_le64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

}  // namespace

std::vector<std::uint8_t> shuffle_key_bytes(std::span<const PreparedCheck> checks)
{
    std::vector<std::uint8_t> bytes;
    append_le64(bytes, checks.size());
    for (const PreparedCheck& check : checks) {
        const check::CheckDescriptor& descriptor = check.entry.descriptor;
        append_le64(bytes, 2);
        for (const char c : descriptor.name) bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0xFF);
        append_le64(bytes, descriptor.name_padding == check::NamePadding::PadRight ? 1 : 0);
    }
    return bytes;
}

void shuffle_checks(std::uint64_t seed, std::vector<PreparedCheck>& checks)
{
    // Hashed before the first swap, because the key depends on the incoming order.
    const std::uint64_t extra = siphash13(shuffle_key_bytes(checks));
    const std::size_t n = checks.size();
    std::uint64_t state = seed;
    std::vector<std::uint8_t> block;
    block.reserve(16);
    for (std::size_t i = 0; i < n; ++i) {
        block.clear();
        append_le64(block, state);
        append_le64(block, extra);
        state = siphash13(block);
        // With n = 5 and i = 2, state % 3 gives j from 2 to 4, so places before i stay settled; i
        // < n keeps the divisor nonzero.
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        if (j != i) std::swap(checks[i], checks[j]);
    }
}

}  // namespace runner::selection
