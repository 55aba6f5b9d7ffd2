// The peer workloads as a runner executable: "<workload> <count>" builds a check table of `count`
// checks, the other arguments go to the runner.
//
// "thread_floor <count>" runs no runner: it creates and joins `count` threads of the runner's
// default stack size, at most as many alive as the runner's default worker count, collected in the
// order they finish. That is what one thread per check costs a whole process at the least.
//
// "nothing <count>" runs no runner either: the process ends as soon as its arguments are read. That
// is what any run of this executable costs at the least, a listing included.

#include <algorithm>
#include <string>
#include <vector>

#include "bench/peers/workloads.hpp"
#include "bench/thread_floor.hpp"
#include "runner/entry/runner_main.hpp"
#include "runner/options/processor_count.hpp"

namespace {

std::size_t lines_per_check = 0;

runner::check::CheckResult trivial() { return std::nullopt; }

runner::check::CheckResult busy_100us()
{
    peers::busy_for(100'000);
    return std::nullopt;
}

runner::check::CheckResult busy_1ms()
{
    peers::busy_for(1'000'000);
    return std::nullopt;
}

runner::check::CheckResult output()
{
    peers::print_lines(lines_per_check);
    return std::nullopt;
}

int thread_floor(std::size_t count)
{
    const std::size_t alive_at_most = std::max<std::size_t>(runner::options::available_processors().value_or(1), 1);
    return bench::start_and_join_threads(count, alive_at_most) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const peers::Arguments arguments = peers::parse_arguments(argc, argv, true);
    if (arguments.workload == peers::Workload::ThreadFloor) return thread_floor(arguments.count);
    if (arguments.workload == peers::Workload::Nothing) return 0;

    runner::check::CheckFunction function = &trivial;
    switch (arguments.workload) {
    case peers::Workload::Busy100us: function = &busy_100us; break;
    case peers::Workload::Busy1ms: function = &busy_1ms; break;
    case peers::Workload::Output:
        function = &output;
        lines_per_check = peers::output_bytes / peers::line_bytes / arguments.count;
        break;
    default: break;
    }
    // Zero-padded numbers keep the names' byte order that of the numbers, as the table needs.
    const std::size_t digits = std::to_string(arguments.count - 1).size();
    std::vector<std::string> names;
    names.reserve(arguments.count);
    std::vector<runner::check::CheckEntry> table;
    table.reserve(arguments.count);
    for (std::size_t index = 0; index < arguments.count; ++index) {
        const std::string number = std::to_string(index);
        names.push_back("bench::check_" + std::string(digits - number.size(), '0') + number);
        table.push_back({{.name = names.back()}, function});
    }
    peers::drop_workload_arguments(argc, argv);
    return runner::entry::run_entry(argc, argv, table);
}
