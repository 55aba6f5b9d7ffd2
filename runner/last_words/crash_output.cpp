#include "runner/last_words/crash_output.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

#include "runner/capture/capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/last_words/thread_name.hpp"

namespace runner::last_words {

namespace {

constexpr std::size_t report_slots = 4;
std::atomic<LastWordsReport*> reports[report_slots]{};

// The runner's thread while it changes what the reports hold, and whether the last words began.
std::atomic<bool> updating{false};
std::atomic<long> updating_thread{0};
std::atomic<bool> dying{false};

void pause_for(long nanoseconds) noexcept
{
    timespec pause{0, nanoseconds};
    (void)nanosleep(&pause, nullptr);
}

}  // namespace

bool reports_replace_reveal() noexcept
{
    for (const auto& slot : reports)
        if (const LastWordsReport* report = slot.load(std::memory_order_acquire))
            if (report->replaces_reveal()) return true;
    return false;
}

void reveal_captured_output_at_death() noexcept
{
    // Waiting could hang the dying process: a lock that is taken stays taken, one that is not is
    // passed by.
    (void)io::standard_error().mutex().try_lock();
    (void)io::standard_output().mutex().try_lock();
    io::write_thread_output_at_death();
    if (reports_replace_reveal()) return;
    if (const capture::CaptureBuffer* buffer = capture::current_capture_buffer())
        (void)buffer->write_if_free(io::standard_output().descriptor());
}

DeathCause& DeathCause::add(std::string_view text) noexcept
{
    const std::size_t part = std::min(text.size(), sizeof(bytes_) - size_);
    std::memcpy(bytes_ + size_, text.data(), part);
    size_ += part;
    return *this;
}

DeathCause& DeathCause::add_number(long long number) noexcept
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    return add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void register_last_words_report(LastWordsReport* report) noexcept
{
    for (auto& slot : reports) {
        LastWordsReport* empty = nullptr;
        if (slot.compare_exchange_strong(empty, report, std::memory_order_acq_rel)) return;
    }
}

void unregister_last_words_report(LastWordsReport* report) noexcept
{
    for (auto& slot : reports) {
        LastWordsReport* expected = report;
        (void)slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

ReportUpdate::ReportUpdate() noexcept
{
    updating_thread.store(current_thread_id(), std::memory_order_relaxed);
    updating.store(true, std::memory_order_seq_cst);
    // The last words have begun on another thread and read the reports now: the process ends soon.
    if (dying.load(std::memory_order_seq_cst))
        for (;;) pause_for(100'000'000);
}

ReportUpdate::~ReportUpdate() { updating.store(false, std::memory_order_seq_cst); }

void complete_reports_at_death(const DeathNotice& notice) noexcept
{
    static std::atomic<bool> completed{false};
    if (completed.exchange(true)) return;
    dying.store(true, std::memory_order_seq_cst);
    // A change in progress on another thread is let finish, for at most about two seconds.
    if (updating_thread.load(std::memory_order_relaxed) != current_thread_id())
        for (int round = 0; round < 2000 && updating.load(std::memory_order_seq_cst); ++round) pause_for(1'000'000);
    for (auto& slot : reports)
        if (LastWordsReport* report = slot.load(std::memory_order_acquire)) report->complete_at_death(notice);
}

}  // namespace runner::last_words
