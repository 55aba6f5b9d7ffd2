// An append-only sequence that the process's last words can read while the runner's thread may be
// in the middle of adding to it: what is added becomes visible only when it is published, and
// published items never move.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace runner::report {

// Items are kept in fixed chunks linked in order; appending allocates a chunk when the last is
// full, never reallocates one. Appending and publishing belong to one thread; `for_each_published`
// may run anywhere at any time (in a signal handler too) and sees exactly the published items.
template <class Item, std::size_t chunk_items>
class LastWordsLog {
    static_assert(std::is_trivially_copyable_v<Item>);

public:
    LastWordsLog() = default;
    LastWordsLog(const LastWordsLog&) = delete;
    LastWordsLog& operator=(const LastWordsLog&) = delete;
    ~LastWordsLog() { release(); }

    void append(std::span<const Item> items)
    {
        while (!items.empty()) {
            if (tail_ == nullptr || tail_used_ == chunk_items) add_chunk();
            const std::size_t part = std::min(items.size(), chunk_items - tail_used_);
            std::copy_n(items.data(), part, tail_->items + tail_used_);
            tail_used_ += part;
            appended_ += part;
            items = items.subspan(part);
        }
    }
    void append(const Item& item) { append(std::span<const Item>(&item, 1)); }

    // Makes everything appended so far visible to readers.
    void publish() noexcept { published_.store(appended_, std::memory_order_release); }
    std::size_t published() const noexcept { return published_.load(std::memory_order_acquire); }

    // Calls `visit(items, count)` for the published items, chunk by chunk, in order. Async-signal-safe.
    template <class Visit>
    void for_each_published(const Visit& visit) const noexcept
    {
        std::size_t left = published();
        for (const Chunk* chunk = head_.load(std::memory_order_acquire); chunk != nullptr && left != 0;
             chunk = chunk->next.load(std::memory_order_acquire)) {
            const std::size_t part = std::min(left, chunk_items);
            visit(static_cast<const Item*>(chunk->items), part);
            left -= part;
        }
    }

    // Forgets every item. Only while no reader can be running (the log is not registered).
    void clear() noexcept
    {
        release();
        appended_ = 0;
        published_.store(0, std::memory_order_release);
    }

private:
    struct Chunk {
        std::atomic<Chunk*> next{nullptr};
        Item items[chunk_items];
    };

    void add_chunk()
    {
        auto* chunk = new Chunk;
        if (tail_ == nullptr)
            head_.store(chunk, std::memory_order_release);
        else
            tail_->next.store(chunk, std::memory_order_release);
        tail_ = chunk;
        tail_used_ = 0;
    }

    void release() noexcept
    {
        Chunk* chunk = head_.exchange(nullptr, std::memory_order_acq_rel);
        while (chunk != nullptr) delete std::exchange(chunk, chunk->next.load(std::memory_order_relaxed));
        tail_ = nullptr;
        tail_used_ = 0;
    }

    std::atomic<Chunk*> head_{nullptr};
    Chunk* tail_ = nullptr;
    std::size_t tail_used_ = 0;
    std::size_t appended_ = 0;
    std::atomic<std::size_t> published_{0};
};

}  // namespace runner::report
