#include "runner/last_words/running_checks.hpp"

#include <array>
#include <atomic>
#include <optional>

namespace runner::last_words {

namespace {

// One running check. `claimed` reserves the slot; `data` and `size` change only between two steps
// of `sequence`, which is odd while they do, so a reader (a signal handler on any thread, perhaps
// one that interrupted the writer) takes the pair only when the sequence was even and the same
// before and after it read them: never the name of one check with the length of another.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<unsigned> sequence{0};
    std::atomic<const char*> data{nullptr};
    std::atomic<std::size_t> size{0};
};

// Changes a slot's pair; only the thread that claimed the slot does. Every access to the sequence
// and the pair is sequentially consistent: a reader whose two reads of the sequence agree then
// read the pair with no store of a change between them.
void publish(Slot& slot, const char* data, std::size_t size) noexcept
{
    const unsigned sequence = slot.sequence.load();
    slot.sequence.store(sequence + 1);
    slot.data.store(data);
    slot.size.store(size);
    slot.sequence.store(sequence + 2);
}

// A change is a few stores long; a reader that interrupted the writer on its own thread would wait
// for ever, so after this many attempts the slot counts as changing and is passed by.
constexpr int read_attempts = 64;

// The slot's name, or nothing when it holds none or did not keep still long enough to be read.
std::optional<std::string_view> read_slot(const Slot& slot) noexcept
{
    for (int attempt = 0; attempt < read_attempts; ++attempt) {
        const unsigned before = slot.sequence.load();
        if ((before & 1u) != 0) continue;
        const char* data = slot.data.load();
        const std::size_t size = slot.size.load();
        if (slot.sequence.load() != before) continue;
        if (data == nullptr) return std::nullopt;
        return std::string_view(data, size);
    }
    return std::nullopt;
}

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
    publish(slots[slot_], name.empty() ? empty_name : name.data(), name.size());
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
    publish(slot, nullptr, 0);
    slot.claimed.store(false, std::memory_order_release);
}

std::size_t for_each_running_check(void (*visit)(std::string_view name, void* context), void* context) noexcept
{
    for (const Slot& slot : slots)
        if (const std::optional<std::string_view> name = read_slot(slot)) visit(*name, context);
    return unlisted.load(std::memory_order_relaxed);
}

std::string_view current_thread_check() noexcept
{
    if (thread_slot == no_slot) return {};
    return read_slot(slots[thread_slot]).value_or(std::string_view());
}

void set_run_in_progress(bool value) noexcept { in_progress.store(value, std::memory_order_release); }

bool run_in_progress() noexcept { return in_progress.load(std::memory_order_acquire); }

}  // namespace runner::last_words
