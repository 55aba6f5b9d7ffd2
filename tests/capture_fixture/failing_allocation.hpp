// A switch that makes operator new fail on the calling thread, for checks that show what a failure
// report does when memory runs out. The fixture executable replaces the global operator new.
#pragma once

namespace capture_fixture {

// While armed, every operator new on the calling thread throws std::bad_alloc.
void fail_allocations(bool armed) noexcept;

// Arms the switch for the lifetime of the guard; the switch goes off again during unwinding.
class FailingAllocations {
public:
    FailingAllocations() noexcept { fail_allocations(true); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    ~FailingAllocations() { fail_allocations(false); }
};

}  // namespace capture_fixture
