// Runs a built executable and collects what it wrote and how it ended.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    std::string standard_output;
    std::string standard_error;
    // The exit status, or -signal when the process was killed by a signal.
    int status = 0;
};

struct ProcessOptions {
    // Variables added to (or replacing those of) the test's own environment.
    std::map<std::string, std::string> set_variables;
    // Variables removed from the environment.
    std::vector<std::string> unset_variables;
    // Start from an empty environment instead of the test's own.
    bool clear_environment = false;

    // Where the child's standard output goes: a pipe read into `standard_output`, a pipe whose
    // reading end is closed before the child starts, the file `output_file` (such as /dev/full),
    // nowhere (descriptor 1 closed, standard error still read), or nowhere at all: all three
    // standard streams closed, standard error included; or a pipe that the test keeps open but never
    // reads until the child has ended, like a reader that stopped reading (`standard_output` stays
    // empty). Descriptors above 2 are always closed in the child, so it starts with nothing the
    // test process happened to have open.
    enum class Output { Captured, ClosedPipe, File, Closed, AllStreamsClosed, StalledPipe };
    Output output = Output::Captured;
    std::string output_file;
    // The child's working directory; the test's own when empty.
    std::string working_directory;
};

// Every environment variable the runner reads: tests remove them so that the caller's environment
// cannot steer a run.
inline const std::vector<std::string> runner_variables = {
    "PROFILE_CHECK_UNSTABLE", "PROFILE_CHECK_NOCAPTURE", "PROFILE_CHECK_SHUFFLE", "PROFILE_CHECK_SHUFFLE_SEED",
    "PROFILE_CHECK_THREADS", "PROFILE_CHECK_TIME_UNIT", "PROFILE_CHECK_TIME_INTEGRATION", "PROFILE_CHECK_TIME_DOC",
    "PROFILE_CHECK_BACKTRACE", "PROFILE_CHECK_MIN_STACK",
    // The test harness's protocol variables.
    "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE",
    "TESTBRIDGE_TEST_ONLY"};

// Runs `arguments[0]` with `arguments` as its argument vector.
ProcessResult run_process(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

// A started process whose output is read while it runs, for tests that act on it meanwhile (send
// it a signal once it says it is ready).
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& arguments, const ProcessOptions& options = {});
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    // A process not finished is killed and waited for.
    ~RunningProcess();

    // Reads output until standard output contains `text` (true), or both streams end or
    // `timeout_seconds` pass (false).
    bool wait_for_output(const std::string& text, int timeout_seconds);
    void send_signal(int signal_number);
    // Reads the rest of the output and waits for the process to end.
    ProcessResult finish();

private:
    // Reads what has arrived, waiting at most `timeout_milliseconds` (-1: until something does).
    void read_some(int timeout_milliseconds);

    int child_ = -1;
    int output_ = -1;
    int error_ = -1;
    // The reading end of a stalled pipe, closed once the child has ended.
    int stalled_ = -1;
    ProcessResult result_;
    bool finished_ = false;
};

// The whole content of a file; a file that cannot be read fails the calling test.
std::string read_file(const std::string& path);

#ifdef PRC_GOLDEN_DIR
// The content of a file in the golden folder, tests/golden. PRC_GOLDEN_DIR is defined for the
// targets that compare with golden files.
inline std::string read_golden(const std::string& name) { return read_file(PRC_GOLDEN_DIR "/" + name); }
#endif

}  // namespace test_support
