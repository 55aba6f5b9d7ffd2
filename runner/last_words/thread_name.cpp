#include "runner/last_words/thread_name.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace runner::last_words {

namespace {
thread_local std::optional<std::string> thread_name;
// A view of the name above: plain data, so reading it needs no initialisation on first use and is
// safe in a signal handler.
thread_local std::string_view thread_name_view;
thread_local bool thread_named = false;
}  // namespace

namespace {

// The system keeps at most 15 bytes; cut before a UTF-8 continuation byte never splits a character.
void set_system_name(std::string_view name)
{
    std::size_t length = std::min<std::size_t>(name.size(), 15);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    char system_name[16] = {};
    name.copy(system_name, length);
    (void)pthread_setname_np(pthread_self(), system_name);
}

}  // namespace

void set_current_thread_name(std::string name)
{
    set_system_name(name);
    thread_name = std::move(name);
    thread_name_view = *thread_name;
    thread_named = true;
}

void set_current_thread_name_view(std::string_view name)
{
    set_system_name(name);
    thread_name_view = name;
    thread_named = true;
}

std::string_view current_thread_name() noexcept
{
    if (thread_named) return thread_name_view;
    if (gettid() == getpid()) return "main";
    return "<unnamed>";
}

long current_thread_id() noexcept { return static_cast<long>(gettid()); }

}  // namespace runner::last_words
