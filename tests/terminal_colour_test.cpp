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
// `term`, and reads everything it writes there.
TerminalRun run_in_terminal(const std::string& term, const std::vector<std::string>& arguments)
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
