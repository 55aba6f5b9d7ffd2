// The peer workloads as a GoogleTest executable: "<workload> <count>" registers `count` tests, the
// other arguments go to GoogleTest. "output_captured" is "output" with each test's standard output
// captured by GoogleTest's own CaptureStdout and dropped, as a passing check's output is.
#include <gtest/gtest.h>

#include <string>

#include "bench/peers/workloads.hpp"

namespace {

class Workload : public testing::Test {
public:
    Workload(peers::Workload workload, std::size_t lines) : workload_(workload), lines_(lines) {}

    void TestBody() override
    {
        switch (workload_) {
        case peers::Workload::Busy100us: peers::busy_for(100'000); break;
        case peers::Workload::Busy1ms: peers::busy_for(1'000'000); break;
        case peers::Workload::Output: peers::print_lines(lines_); break;
        case peers::Workload::OutputCaptured: {
            testing::internal::CaptureStdout();
            peers::print_lines(lines_);
            std::cout.flush();
            const std::string dropped = testing::internal::GetCapturedStdout();
            (void)dropped;
            break;
        }
        default: break;
        }
    }

private:
    peers::Workload workload_;
    std::size_t lines_;
};

}  // namespace

int main(int argc, char** argv)
{
    const peers::Arguments arguments = peers::parse_arguments(argc, argv, false);
    const std::size_t lines = peers::output_bytes / peers::line_bytes / arguments.count;
    const std::size_t digits = std::to_string(arguments.count - 1).size();
    for (std::size_t index = 0; index < arguments.count; ++index) {
        const std::string number = std::to_string(index);
        const std::string name = "check_" + std::string(digits - number.size(), '0') + number;
        testing::RegisterTest("Bench", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [=]() -> testing::Test* { return new Workload(arguments.workload, lines); });
    }
    peers::drop_workload_arguments(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
