// Peak memory of runs whose checks print a lot, in every report format, without and with
// --show-output: the capture fixture with N checks that print one MiB each, then with one check
// that prints M MiB, passing and then failing. Each run's report goes to /dev/null; its peak
// resident memory comes from wait4.
//
//   capture_memory FIXTURE [CHECKS [WORKERS [MEBIBYTES]]]   (defaults: 1000 checks, 4 workers, 1024 MiB)
//
// Prints one line per run: format, show-output, exit status, the output the report must show
// (what a run has to hold at its peak: the one huge output always, since it is captured whole
// before its check's outcome is known), the peak RSS, and whether the peak stays within the output
// plus 64 MiB. Exits with 1 when a run ends with an unexpected status or goes over that limit.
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

Run measure(const std::vector<std::string>& arguments, const std::vector<std::string>& settings)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The JSON and JUnit formats are experimental options.
    std::vector<std::string> variables = settings;
    variables.push_back("PROFILE_CHECK_UNSTABLE=1");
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

// Above what must be shown, a run may use this much.
constexpr double allowance_mib = 64;

struct Table {
    std::string title;
    std::vector<std::string> settings;
    std::string filter;
    int status;  // what every run of the table ends with
    // The MiB a run must show (or hold), without and with --show-output.
    double shown_mib[2];
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: capture_memory FIXTURE [CHECKS [WORKERS [MEBIBYTES]]]\n", stderr);
        return 2;
    }
    const std::string fixture = argv[1];
    const std::string checks = argc > 2 ? argv[2] : "1000";
    const std::string workers = argc > 3 ? argv[3] : "4";
    const std::string mebibytes = argc > 4 ? argv[4] : "1024";
    const double many = std::strtod(checks.c_str(), nullptr);
    const double huge = std::strtod(mebibytes.c_str(), nullptr);
    const std::vector<Table> tables{
        {checks + " checks printing 1 MiB each, " + workers + " workers",
         {"CAPTURE_FIXTURE_BIG_CHECKS=" + checks},
         "capture::big::",
         0,
         {0, many}},
        {"1 check printing " + mebibytes + " MiB",
         {"CAPTURE_FIXTURE_BIG_CHECKS=0", "CAPTURE_FIXTURE_HUGE_MIB=" + mebibytes},
         "capture::huge::prints_mebibytes",
         0,
         {huge, huge}},
        {"1 failing check printing " + mebibytes + " MiB",
         {"CAPTURE_FIXTURE_BIG_CHECKS=0", "CAPTURE_FIXTURE_HUGE_MIB=" + mebibytes, "PROFILE_CHECK_BACKTRACE=0"},
         "capture::huge::fails_after_printing_mebibytes",
         101,
         {huge, huge}},
    };
    const std::vector<std::vector<std::string>> formats{
        {}, {"-q"}, {"-Zunstable-options", "--format", "json"}, {"-Zunstable-options", "--format", "junit"}};
    const char* names[] = {"pretty", "terse", "json", "junit"};
    int worst = 0;
    for (const Table& table : tables) {
        std::printf("%s\n", table.title.c_str());
        std::printf("%-8s %-12s %-7s %-12s %-15s %s\n", "format", "show-output", "status", "shown (MiB)",
                    "peak RSS (MiB)", "within shown + 64 MiB");
        for (std::size_t i = 0; i < formats.size(); ++i) {
            for (const bool show_output : {false, true}) {
                std::vector<std::string> arguments{fixture, "--test-threads", workers};
                arguments.insert(arguments.end(), formats[i].begin(), formats[i].end());
                if (show_output) arguments.push_back("--show-output");
                arguments.push_back(table.filter);
                const Run run = measure(arguments, table.settings);
                const double peak = static_cast<double>(run.peak_kib) / 1024.0;
                const double shown = table.shown_mib[show_output ? 1 : 0];
                const bool within = peak <= shown + allowance_mib;
                if (run.status != table.status || !within) worst = 1;
                std::printf("%-8s %-12s %-7d %-12.0f %-15.1f %s\n", names[i], show_output ? "yes" : "no", run.status,
                            shown, peak, within ? "yes" : "NO");
            }
        }
        std::printf("\n");
    }
    return worst;
}
