// The process's last words about the run: the dying thread's captured output, and the reports
// that writers prepared so that a dying run still leaves documents their readers can parse.
#pragma once

#include <cstddef>
#include <string_view>

namespace runner::last_words {

// Takes the standard error lock and then the standard output lock, each only if it is free at
// once, and never releases them, so that no other thread's output follows; then writes the calling
// thread's pending standard output (io/thread_output.hpp) and its captured bytes to standard output,
// unless the buffer is busy or poisoned, or a machine format on standard output (a registered
// `LastWordsReport` that `replaces_reveal`) writes them in its own form. Meant for the process's
// last words (fatal signals, exit called from check code). Async-signal-safe.
void reveal_captured_output_at_death() noexcept;

// Why the process is ending, in a fixed buffer so that a signal handler can build it: "received
// signal SIGSEGV (invalid memory access)", "received SIGTERM", "exit(0) was called".
class DeathCause {
public:
    DeathCause& add(std::string_view text) noexcept;
    DeathCause& add_number(long long number) noexcept;
    std::string_view text() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[160];
    std::size_t size_ = 0;
};

// What a dying process tells the reports. `dying_check` is the check that the dying thread runs
// (empty when it runs none, such as the runner's own thread or a thread a check started).
struct DeathNotice {
    std::string_view cause;
    std::string_view dying_check;
};

// A report that completes itself when the process dies: from state prepared beforehand, with
// writes (and renames) only, in one pass. Implementations live in the report writers.
class LastWordsReport {
public:
    // Writes what the report still owes its reader. Async-signal-safe; called at most once.
    virtual void complete_at_death(const DeathNotice& notice) noexcept = 0;
    // Whether this report writes the dying thread's captured output itself, in place of the raw
    // reveal on standard output.
    virtual bool replaces_reveal() const noexcept { return false; }

protected:
    ~LastWordsReport() = default;
};

// Adds `report` to the reports that the last words complete (a few slots; one that finds no free
// slot is not added), or takes it away again. Called by the runner's thread only.
void register_last_words_report(LastWordsReport* report) noexcept;
void unregister_last_words_report(LastWordsReport* report) noexcept;

// Marks the runner's thread as changing state that the last words read, for the lifetime of the
// scope. The last words wait for such a change on another thread to end (and keep the next from
// starting) before they read; a change that the dying thread itself was making is passed by, so
// the state must stay readable at every point of a change (append, then publish).
class ReportUpdate {
public:
    ReportUpdate() noexcept;
    ~ReportUpdate();
    ReportUpdate(const ReportUpdate&) = delete;
    ReportUpdate& operator=(const ReportUpdate&) = delete;
};

// Whether a registered report writes the dying thread's captured output itself. Async-signal-safe.
bool reports_replace_reveal() noexcept;

// Completes every registered report, once per process: the first caller does it, later ones
// return at once. Async-signal-safe.
void complete_reports_at_death(const DeathNotice& notice) noexcept;

}  // namespace runner::last_words
