// An expectation that fails in a thread the check starts fails the check.
#include <profile_check/check.hpp>

#include <thread>

namespace writing::threads {

PRC_CHECK(an_expectation_in_a_started_thread)
{
    std::thread helper([] { prc::expect_eq(1, 2); });
    helper.join();
}

}  // namespace writing::threads
