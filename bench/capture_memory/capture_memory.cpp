// Peak memory of runs whose checks print a lot: the capture fixture with N checks that print one
// MiB each, in every report format, without and with --show-output. Each run's report goes to
// /dev/null; its peak resident memory comes from wait4.
//
//   capture_memory FIXTURE [CHECKS [WORKERS]]     (defaults: 1000 checks, 4 workers)
//
// Prints one line per run: format, show-output, exit status, peak RSS in MiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    int status = -1;
    long peak_kib = 0;
};

Run measure(const std::vector<std::string>& arguments, const std::string& checks)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The JSON and JUnit formats are experimental options.
    std::vector<std::string> variables{"CAPTURE_FIXTURE_BIG_CHECKS=" + checks, "PROFILE_CHECK_UNSTABLE=1"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("PROFILE_CHECK_", 0) != 0 && text.rfind("CAPTURE_FIXTURE_", 0) != 0) variables.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    Run run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: capture_memory FIXTURE [CHECKS [WORKERS]]\n", stderr);
        return 2;
    }
    const std::string fixture = argv[1];
    const std::string checks = argc > 2 ? argv[2] : "1000";
    const std::string workers = argc > 3 ? argv[3] : "4";
    std::printf("%s checks printing 1 MiB each, %s workers\n", checks.c_str(), workers.c_str());
    std::printf("%-8s %-12s %-7s %s\n", "format", "show-output", "status", "peak RSS (MiB)");
    const std::vector<std::vector<std::string>> formats{
        {}, {"-q"}, {"-Zunstable-options", "--format", "json"}, {"-Zunstable-options", "--format", "junit"}};
    const char* names[] = {"pretty", "terse", "json", "junit"};
    int worst = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        for (const bool show_output : {false, true}) {
            std::vector<std::string> arguments{fixture, "--test-threads", workers};
            arguments.insert(arguments.end(), formats[i].begin(), formats[i].end());
            if (show_output) arguments.push_back("--show-output");
            arguments.push_back("capture::big::");
            const Run run = measure(arguments, checks);
            if (run.status != 0) worst = 1;
            std::printf("%-8s %-12s %-7d %.1f\n", names[i], show_output ? "yes" : "no", run.status,
                        static_cast<double>(run.peak_kib) / 1024.0);
        }
    }
    return worst;
}
