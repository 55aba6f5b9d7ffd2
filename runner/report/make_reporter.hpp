// Building the report writer that a run or a listing asks for.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "runner/options/run_options.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

// The colour flag: always on for Always, off for Never; for Auto on only when output capture is on
// and standard output is a terminal.
bool use_colour(const options::RunOptions& options, bool output_is_terminal);

// The writer for a run on standard output: the terminal kind of sink when a terminal description
// loads, the colour flag from `use_colour` with isatty(1), multithreaded when `worker_count` (the
// run's worker count, `execution::worker_count_for`) is above 1, and by the report format a pretty
// writer (with the run's time limits), a terse, a JSON or a JUnit writer. `name_width` is the width
// benchmark names are padded to. A dying run still ends the report in the format's own form: the
// JSON and JUnit writers complete it on standard output, and beside a console writer a
// `FailuresSoFar` writes the failures section as far as the run got.
std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count);

// The same on `sink` with the colour flag given.
std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count, OutputSink sink, bool colour);

// The name of the harness's JUnit suite: the executable's name, followed by " shard {index + 1}
// of {total}" in a sharded run, so that merged documents tell the shards apart.
std::string harness_suite_name(std::string_view executable, std::optional<options::Shard> shard);

// The harness's JUnit writer (`JunitReporter::harness_file`) for the file at `path`, with its
// suite named `suite_name`; or the error that kept the file from being created.
std::variant<std::unique_ptr<Reporter>, std::error_code> make_junit_file_reporter(const std::string& path,
                                                                                  std::string suite_name);

// The writer for a listing in `format` on `sink`: terse for terse, JSON for json, pretty for pretty
// and junit; colour off, name width 0, single-threaded, no time limits.
std::unique_ptr<Reporter> make_listing_reporter(options::ReportFormat format, OutputSink sink);

// Every writer of a run behind one fan-out (`FanOutReporter`): `report` (the writer from
// `make_reporter`) and, when `options.junit_file` is set, a JUnit writer on that file after it,
// each given every call; ahead of them, as a barrier, the run log writer on `options.log_file`
// when it is set, so that a check is reported once its log line is written, and a failed log line
// ends the run before the check is reported. The files are created in that order, the JUnit file
// first; the result is the error that kept one from being created, and then no file after it is.
std::variant<std::unique_ptr<Reporter>, std::error_code> make_run_writers(const options::RunOptions& options,
                                                                          std::unique_ptr<Reporter> report);

// Every writer of a listing behind one fan-out: `report` (the writer from `make_listing_reporter`)
// and, when `options.log_file` is set, the run log writer after it as a barrier, so that a check
// is logged once its listing line is written. A listing writes no JUnit file. The result is the
// error that kept the log from being created.
std::variant<std::unique_ptr<Reporter>, std::error_code> make_listing_writers(const options::RunOptions& options,
                                                                              std::unique_ptr<Reporter> report);

}  // namespace runner::report
