#include "runner/last_words/thread_check.hpp"

#include <cstddef>

namespace runner::last_words {

namespace {
// Plain data: nothing to construct or destroy, so readable at any moment of the thread's life.
thread_local const char* check_data = nullptr;
thread_local std::size_t check_size = 0;
}  // namespace

void set_thread_check(std::string_view name) noexcept
{
    check_data = name.empty() ? nullptr : name.data();
    check_size = name.size();
}

std::string_view thread_check() noexcept
{
    if (check_data == nullptr) return {};
    return {check_data, check_size};
}

ThreadCheckScope::ThreadCheckScope(std::string_view name) noexcept : previous_(thread_check())
{
    set_thread_check(name);
}

ThreadCheckScope::~ThreadCheckScope() { set_thread_check(previous_); }

}  // namespace runner::last_words
