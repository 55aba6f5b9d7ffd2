/*
 * Replaces the global operator new and delete with versions built on malloc and free, so that a
 * thread can make its own allocations fail. The plain, array and nothrow forms go through one
 * helper, which looks at a thread-local switch before it calls malloc; arming the switch on one
 * thread leaves the other threads allocating as usual.
 */
#include "tests/capture_fixture/failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace capture_fixture {

namespace {
thread_local bool allocations_fail = false;

void* allocate(std::size_t size)
{
    if (allocations_fail) throw std::bad_alloc();
    // malloc(0) may return null, which would read as memory running out; asking for one byte gives
    // a zero-sized new a pointer of its own.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
}  // namespace

void fail_allocations(bool armed) noexcept { allocations_fail = armed; }

}  // namespace capture_fixture

// The aligned forms are left to the library: nothing here allocates over-aligned objects, and its
// aligned operator delete pairs with its own aligned operator new.
void* operator new(std::size_t size) { return capture_fixture::allocate(size); }
void* operator new[](std::size_t size) { return capture_fixture::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return capture_fixture::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
