#include "runner/failure/running_checks.hpp"

#include <array>
#include <atomic>

namespace runner::failure {

namespace {

// One running check. `claimed` reserves the slot; `data` is published last and withdrawn first,
// so a reader that sees a non-null `data` sees the matching `size`.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<std::size_t> size{0};
    std::atomic<const char*> data{nullptr};
};

// More slots than any sensible worker count; a check beyond them is counted, not named.
constexpr std::size_t slot_count = 1024;
constexpr std::size_t no_slot = slot_count;

std::array<Slot, slot_count> slots;
std::atomic<std::size_t> unlisted{0};
std::atomic<bool> in_progress{false};

// Plain data, so that reading it from a handler needs no initialisation on first use.
thread_local std::size_t thread_slot = no_slot;

// A check with an empty name still needs a non-null pointer to be seen as registered.
constexpr char empty_name[] = "";

}  // namespace

RunningCheckScope::RunningCheckScope(std::string_view name) noexcept : slot_(no_slot), previous_slot_(thread_slot)
{
    for (std::size_t i = 0; i < slot_count; ++i) {
        bool expected = false;
        if (!slots[i].claimed.load(std::memory_order_relaxed) &&
            slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            slot_ = i;
            break;
        }
    }
    if (slot_ == no_slot) {
        unlisted.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Slot& slot = slots[slot_];
    slot.size.store(name.size(), std::memory_order_relaxed);
    slot.data.store(name.empty() ? empty_name : name.data(), std::memory_order_release);
    thread_slot = slot_;
}

RunningCheckScope::~RunningCheckScope()
{
    thread_slot = previous_slot_;
    if (slot_ == no_slot) {
        unlisted.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    Slot& slot = slots[slot_];
    slot.data.store(nullptr, std::memory_order_release);
    slot.claimed.store(false, std::memory_order_release);
}

std::size_t for_each_running_check(void (*visit)(std::string_view name, void* context), void* context) noexcept
{
    for (const Slot& slot : slots) {
        const char* data = slot.data.load(std::memory_order_acquire);
        if (data != nullptr) visit(std::string_view(data, slot.size.load(std::memory_order_relaxed)), context);
    }
    return unlisted.load(std::memory_order_relaxed);
}

std::string_view current_thread_check() noexcept
{
    if (thread_slot == no_slot) return {};
    const Slot& slot = slots[thread_slot];
    const char* data = slot.data.load(std::memory_order_acquire);
    if (data == nullptr) return {};
    return {data, slot.size.load(std::memory_order_relaxed)};
}

void set_run_in_progress(bool value) noexcept { in_progress.store(value, std::memory_order_release); }

bool run_in_progress() noexcept { return in_progress.load(std::memory_order_acquire); }

}  // namespace runner::failure
