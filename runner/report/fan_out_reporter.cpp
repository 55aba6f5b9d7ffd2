#include "runner/report/fan_out_reporter.hpp"

namespace runner::report {

namespace {

std::error_code first_error(std::error_code first, std::error_code second)
{
    return first ? first : second;
}

}  // namespace

std::error_code FanOutReporter::begin_listing()
{
    auto first = first_->begin_listing();
    return first_error(first, second_->begin_listing());
}

std::error_code FanOutReporter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    auto first = first_->list_check(descriptor, kind);
    return first_error(first, second_->list_check(descriptor, kind));
}

std::error_code FanOutReporter::end_listing(const ListingTally& tally)
{
    auto first = first_->end_listing(tally);
    return first_error(first, second_->end_listing(tally));
}

std::error_code FanOutReporter::begin_run(std::size_t count, std::optional<std::uint64_t> seed)
{
    auto first = first_->begin_run(count, seed);
    return first_error(first, second_->begin_run(count, seed));
}

std::error_code FanOutReporter::check_started(const check::CheckDescriptor& descriptor)
{
    auto first = first_->check_started(descriptor);
    return first_error(first, second_->check_started(descriptor));
}

std::error_code FanOutReporter::check_running_long(const check::CheckDescriptor& descriptor)
{
    auto first = first_->check_running_long(descriptor);
    return first_error(first, second_->check_running_long(descriptor));
}

std::error_code FanOutReporter::check_finished(const check::CheckDescriptor& descriptor,
                                               const execution::CheckOutcome& outcome,
                                               std::optional<std::chrono::nanoseconds> duration,
                                               std::string_view output, const RunTally& tally)
{
    auto first = first_->check_finished(descriptor, outcome, duration, output, tally);
    return first_error(first, second_->check_finished(descriptor, outcome, duration, output, tally));
}

std::error_code FanOutReporter::end_run(RunTally& tally)
{
    auto first = first_->end_run(tally);
    return first_error(first, second_->end_run(tally));
}

}  // namespace runner::report
