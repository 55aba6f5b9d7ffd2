/*
 * Hands reporter calls on to a list of owned writers in the order they were added. The forwarding
 * methods wrap their arguments in a lambda for `each`, which walks the list, decides who still
 * gets the call and folds the error codes into one. Arguments go through by reference, so the
 * writers share the caller's objects.
 */
#include "runner/report/fan_out_reporter.hpp"

#include <algorithm>
#include <utility>

namespace runner::report {

FanOutReporter::FanOutReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second)
{
    add(std::move(first));
    add(std::move(second));
}

void FanOutReporter::add(std::unique_ptr<Reporter> writer, Join join)
{
    // The pointer must not be null: `each` and `shows_tally_output` use it unchecked.
    writers_.push_back(Member{std::move(writer), join});
}

// Take writers A and B, a barrier C and D after it. When A fails, B still gets the call, C and D
// do not, and A's error is returned. When only C fails, D misses the call and C's error is
// returned. With no writers the result is no error.
template <typename Call>
std::error_code FanOutReporter::each(const Call& call)
{
    std::error_code first;
    for (auto& member : writers_) {
        if (member.join == Join::Barrier) {
            if (first) break;
            first = call(*member.writer);
            if (first) break;
        } else {
            auto error = call(*member.writer);
            if (!first) first = error;
        }
    }
    return first;
}

std::error_code FanOutReporter::begin_listing()
{
    return each([](Reporter& writer) { return writer.begin_listing(); });
}

std::error_code FanOutReporter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    return each([&](Reporter& writer) { return writer.list_check(descriptor, kind); });
}

std::error_code FanOutReporter::end_listing(const ListingTally& tally)
{
    return each([&](Reporter& writer) { return writer.end_listing(tally); });
}

std::error_code FanOutReporter::begin_run(std::size_t count, std::optional<std::uint64_t> seed)
{
    return each([&](Reporter& writer) { return writer.begin_run(count, seed); });
}

std::error_code FanOutReporter::check_started(const check::CheckDescriptor& descriptor)
{
    return each([&](Reporter& writer) { return writer.check_started(descriptor); });
}

std::error_code FanOutReporter::check_running_long(const check::CheckDescriptor& descriptor)
{
    return each([&](Reporter& writer) { return writer.check_running_long(descriptor); });
}

std::error_code FanOutReporter::check_finished(const check::CheckDescriptor& descriptor,
                                               const execution::CheckOutcome& outcome,
                                               std::optional<std::chrono::nanoseconds> duration,
                                               const capture::CapturedOutput& output, const RunTally& tally)
{
    return each([&](Reporter& writer) { return writer.check_finished(descriptor, outcome, duration, output, tally); });
}

// Forwarded as itself, since the completed check carries more than `check_finished` takes, such as
// the run time.
std::error_code FanOutReporter::check_completed(const execution::CompletedCheck& check, const RunTally& tally)
{
    return each([&](Reporter& writer) { return writer.check_completed(check, tally); });
}

// The tally is not const: what one writer changes in it, the writers after it see.
std::error_code FanOutReporter::end_run(RunTally& tally)
{
    return each([&](Reporter& writer) { return writer.end_run(tally); });
}

bool FanOutReporter::shows_tally_output() const
{
    return std::any_of(writers_.begin(), writers_.end(),
                       [](const Member& member) { return member.writer->shows_tally_output(); });
}

}  // namespace runner::report
