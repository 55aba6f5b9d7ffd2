// Colour as a user sees it: the executable run in a pseudo-terminal under real terminal types,
// compared with what the terminal database itself gives for "set foreground 2" and "reset".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/run_process.hpp"

namespace {

const std::string program = PRC_EXECUTABLE;

struct TerminalRun {
    std::string output;
    int status = -1;
};

// Runs the program with `arguments` on the slave side of a new pseudo-terminal, TERM set to
// `term`, and reads everything it writes there. With `terminfo`, the terminal database is looked up
// in that directory.
TerminalRun run_in_terminal(const std::string& term, const std::vector<std::string>& arguments,
                            const std::string& terminfo = {})
{
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed: " << errno;
        return {};
    }
    if (child == 0) {
        std::vector<std::string> texts{program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        for (const char* name : {"PROFILE_CHECK_UNSTABLE", "PROFILE_CHECK_NOCAPTURE", "PROFILE_CHECK_THREADS",
                                 "PROFILE_CHECK_BACKTRACE", "TERMINFO", "TERMINFO_DIRS"})
            unsetenv(name);
        setenv("TERM", term.c_str(), 1);
        if (!terminfo.empty()) setenv("TERMINFO", terminfo.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(master, buffer.data(), buffer.size());
        if (count > 0) {
            run.output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What `tput` prints for a capability of a terminal type.
std::string tput(const std::string& term, std::vector<std::string> capability)
{
    capability.insert(capability.begin(), {"/usr/bin/tput", "-T" + term});
    return test_support::run_process(capability).standard_output;
}

bool has_tput() { return access("/usr/bin/tput", X_OK) == 0; }

// A terminal database of this process's own in a fresh directory, compiled from `source` by tic.
class PrivateTerminfo {
public:
    explicit PrivateTerminfo(const std::string& source)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "prc-terminfo-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        const std::string source_path = directory_ + "/description.src";
        std::ofstream(source_path) << source;
        compiled_ = test_support::run_process({"/usr/bin/tic", "-o", directory_, source_path}).status == 0;
    }
    PrivateTerminfo(const PrivateTerminfo&) = delete;
    PrivateTerminfo& operator=(const PrivateTerminfo&) = delete;
    ~PrivateTerminfo()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    bool compiled() const { return compiled_; }
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    bool compiled_ = false;
};

TEST(TerminalColourTest, OkCarriesTheTerminalTypesOwnColourBytes)
{
    if (!has_tput()) GTEST_SKIP() << "tput is not installed";
    for (const std::string term : {"xterm-256color", "xterm", "linux", "screen"}) {
        SCOPED_TRACE(term);
        const std::string green = tput(term, {"setaf", "2"});
        const std::string reset = tput(term, {"sgr0"});
        ASSERT_FALSE(green.empty());
        const TerminalRun run = run_in_terminal(term, {});
        EXPECT_EQ(run.status, 0);
        // The terminal turns each line end into a carriage return and a line feed.
        EXPECT_NE(run.output.find(" ... " + green + "ok" + reset + "\r\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("test result: " + green + "ok" + reset + ". 1 passed"), std::string::npos)
            << run.output;
    }
}

// Delay markers "$<...>" in a description are pauses for the sender, not bytes for the terminal:
// the report carries the control strings without them.
TEST(TerminalColourTest, DelayMarkersOfTheDescriptionAreNotWritten)
{
    if (access("/usr/bin/tic", X_OK) != 0) GTEST_SKIP() << "tic is not installed";
    const PrivateTerminfo terminfo(
        "prc-delays|terminal whose colour strings ask for delays,\n"
        "\tcolors#8, setaf=\\E[3%p1%dm$<5>, sgr0=\\E[0m$<3/>,\n");
    ASSERT_TRUE(terminfo.compiled());
    struct Case {
        std::string term;
        std::string terminfo;
        std::string green;
        std::string reset;
    };
    for (const Case& row : {
             // The system's vt100 has no colours and a reset with a padding of 2 ms.
             Case{"vt100", "", "", "\x1b[m\x0f"},
             Case{"prc-delays", terminfo.directory(), "\x1b[32m", "\x1b[0m"},
         }) {
        SCOPED_TRACE(row.term);
        const TerminalRun run = run_in_terminal(row.term, {}, row.terminfo);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output.find("$<"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(" ... " + row.green + "ok" + row.reset + "\r\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("test result: " + row.green + "ok" + row.reset + ". 1 passed"), std::string::npos)
            << run.output;
    }
}

TEST(TerminalColourTest, NoColourWhereItDoesNotBelong)
{
    // Never asked for colour, a terminal type the database does not know, or a type without colour.
    for (const auto& [term, arguments] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"xterm-256color", {"--color", "never"}},
             {"no-such-terminal-type", {}},
             {"no-such-terminal-type", {"--color", "always"}},
             {"dumb", {"--color", "always"}},
             {"xterm-256color", {"--list", "--color", "always"}},
         }) {
        SCOPED_TRACE(term + (arguments.empty() ? "" : " " + arguments.front()));
        const TerminalRun run = run_in_terminal(term, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("test"), std::string::npos);
    }
}

TEST(TerminalColourTest, NoColourInAPipe)
{
    test_support::ProcessOptions options;
    options.set_variables = {{"TERM", "xterm-256color"}};
    options.unset_variables = {"PROFILE_CHECK_NOCAPTURE", "PROFILE_CHECK_THREADS"};
    const auto result = test_support::run_process({program}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos);

    // Asked for, colour is written to a pipe too when the terminal type is known.
    const auto always = test_support::run_process({program, "--color", "always"}, options);
    EXPECT_NE(always.standard_output.find(tput("xterm-256color", {"setaf", "2"}) + "ok"), std::string::npos);
}

}  // namespace
