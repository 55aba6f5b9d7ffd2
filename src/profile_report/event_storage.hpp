// The allocator of a summary's event list.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace profile_report {

// Storage of the event list. A list of 32 MiB or more (a million records) gets a mapping of its
// own, advised to be backed by huge pages. malloc maps blocks that large afresh on every call in
// any case (it is glibc's largest mmap threshold), with 4 KiB pages; the list is written front to
// back once, right after it is made, and then each of those pages is a page fault of its own,
// 8192 of them, which cost more than reading the records. Smaller lists mostly reuse memory the
// process already has. Where huge pages are not available the advice changes nothing.
template <class T>
struct EventStorage {
    using value_type = T;

    static constexpr std::size_t huge_page = std::size_t{2} << 20;
    static constexpr std::size_t own_mapping = std::size_t{32} << 20;

    EventStorage() noexcept = default;
    template <class U>
    EventStorage(const EventStorage<U>&) noexcept  // rebinding, as allocators do
    {
    }

    static std::size_t mapped_bytes(std::size_t count) noexcept
    {
        return (count * sizeof(T) + huge_page - 1) / huge_page * huge_page;
    }

    T* allocate(std::size_t count)
    {
        if (count * sizeof(T) < own_mapping) return std::allocator<T>{}.allocate(count);
        const std::size_t bytes = mapped_bytes(count);
        // Map one huge page more than needed, then unmap what lies outside the aligned range.
        void* mapped = mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
        if (aligned != start) munmap(mapped, aligned - start);
        if (const std::size_t tail = start + huge_page - aligned; tail != 0)
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* events, std::size_t count) noexcept
    {
        if (count * sizeof(T) < own_mapping) {
            std::allocator<T>{}.deallocate(events, count);
            return;
        }
        munmap(events, mapped_bytes(count));
    }

    friend bool operator==(const EventStorage&, const EventStorage&) noexcept { return true; }
};

}  // namespace profile_report
