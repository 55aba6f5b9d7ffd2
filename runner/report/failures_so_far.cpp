#include "runner/report/failures_so_far.hpp"

#include <new>
#include <string>

#include "runner/last_words/signal_safe_text.hpp"
#include "runner/report/lossy_utf8.hpp"

namespace runner::report {

FailuresSoFar::~FailuresSoFar() { finish_registration(); }

void FailuresSoFar::finish_registration() noexcept
{
    if (!registered_) return;
    last_words::unregister_last_words_report(this);
    registered_ = false;
}

std::error_code FailuresSoFar::begin_run(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/)
{
    if (!registered_) {
        last_words::register_last_words_report(this);
        registered_ = true;
    }
    return {};
}

std::error_code FailuresSoFar::check_finished(const check::CheckDescriptor& descriptor,
                                              const execution::CheckOutcome& outcome,
                                              std::optional<std::chrono::nanoseconds> /*duration*/,
                                              const capture::CapturedOutput& output, const RunTally& /*tally*/)
{
    if (!outcome.is_failure()) return {};
    try {
        std::string block;
        // The summary's own copy is what the run shows; this one is bounded, so that it never doubles
        // the memory of a run whose failures print much.
        if (!output.empty() && kept_bytes_ + output.size() <= kept_bytes_limit) {
            block = "---- ";
            block += descriptor.name;
            block += " stdout ----\n";
            block += replace_invalid_utf8(output.text());
            block += '\n';
        }
        kept_bytes_ += block.size();
        const last_words::ReportUpdate update;
        blocks_.append(std::span<const char>(block.data(), block.size()));
        blocks_.publish();
        names_.append(FailedName{descriptor.name.data(), descriptor.name.size()});
        names_.publish();
    } catch (const std::bad_alloc&) {
        // A check that used up the heap: the last words then lack this failure; the run's own
        // summary, if the run gets there, still has it.
    }
    return {};
}

std::error_code FailuresSoFar::end_run(RunTally& /*tally*/)
{
    finish_registration();
    return {};
}

void FailuresSoFar::complete_at_death(const last_words::DeathNotice& /*notice*/) noexcept
{
    if (names_.published() == 0) return;
    last_words::SignalSafeText out(descriptor_);
    out.add("\nfailures:\n");
    if (blocks_.published() != 0) out.add("\n");
    blocks_.for_each_published([&](const char* bytes, std::size_t size) { out.add(std::string_view(bytes, size)); });
    out.add("\nfailures:\n");
    names_.for_each_published([&](const FailedName* names, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out.add("    ");
            out.add(std::string_view(names[i].name, names[i].size));
            out.add("\n");
        }
    });
    out.flush();
}

}  // namespace runner::report
