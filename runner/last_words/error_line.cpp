/*
 * Hands a single process-wide flag from marker to taker without a lock.
 */
#include "runner/last_words/error_line.hpp"

#include <atomic>

namespace runner::last_words {

namespace {

std::atomic<bool> line_open{false};

}  // namespace

void mark_error_line_open() noexcept { line_open.store(true, std::memory_order_release); }

// Reading and clearing in one exchange keeps two racing callers from both taking one mark.
bool take_error_line_open() noexcept { return line_open.exchange(false, std::memory_order_acq_rel); }

}  // namespace runner::last_words
