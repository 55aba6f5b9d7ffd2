// The workloads that the runner and GoogleTest run side by side: the same bodies, looked up by name.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace peers {

// The whole output of the output workloads, spread evenly over the checks.
inline constexpr std::size_t output_bytes = 100 * 1024 * 1024;
inline constexpr std::size_t line_bytes = 1024;

inline long long thread_cpu_nanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Spins for `nanoseconds` of this thread's own processor time, however long it waits for one.
inline void busy_for(long long nanoseconds)
{
    const long long until = thread_cpu_nanoseconds() + nanoseconds;
    while (thread_cpu_nanoseconds() < until) {
    }
}

// Writes `lines` lines of 1 KiB (the line end included) through std::cout.
inline void print_lines(std::size_t lines)
{
    static const std::string line = std::string(line_bytes - 1, 'x') + '\n';
    for (std::size_t index = 0; index < lines; ++index) std::cout << line;
}

enum class Workload { Trivial, Busy100us, Busy1ms, Output, OutputCaptured, ThreadFloor, Nothing };

struct Arguments {
    Workload workload;
    std::size_t count;
};

// The first two arguments, "<workload> <count>"; ends the process with status 2 and a usage line
// when they are missing or unknown.
inline Arguments parse_arguments(int argc, char** argv, bool runner)
{
    const auto usage = [&] {
        std::cerr << "usage: " << argv[0] << " trivial|busy_100us|busy_1ms|output"
                  << (runner ? "|thread_floor|nothing" : "|output_captured") << " COUNT [FRAMEWORK OPTIONS...]\n";
        std::exit(2);
    };
    if (argc < 3) usage();
    const std::string_view name = argv[1];
    Arguments arguments{};
    if (name == "trivial")
        arguments.workload = Workload::Trivial;
    else if (name == "busy_100us")
        arguments.workload = Workload::Busy100us;
    else if (name == "busy_1ms")
        arguments.workload = Workload::Busy1ms;
    else if (name == "output")
        arguments.workload = Workload::Output;
    else if (name == "output_captured" && !runner)
        arguments.workload = Workload::OutputCaptured;
    else if (name == "thread_floor" && runner)
        arguments.workload = Workload::ThreadFloor;
    else if (name == "nothing" && runner)
        arguments.workload = Workload::Nothing;
    else
        usage();
    char* end = nullptr;
    const unsigned long long count = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || count == 0) usage();
    arguments.count = static_cast<std::size_t>(count);
    return arguments;
}

// argv without the two workload arguments, for the framework: the program name and the rest.
inline void drop_workload_arguments(int& argc, char** argv)
{
    for (int index = 3; index <= argc; ++index) argv[index - 2] = argv[index];
    argc -= 2;
}

}  // namespace peers
