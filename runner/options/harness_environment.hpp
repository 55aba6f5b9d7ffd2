// The variables by which a test harness (a build system with remote execution, a CI matrix) talks
// to a test program: split the run into shards, say that the split is understood, write a JUnit
// document to a file besides the console report, and leave a marker that a dying run cannot remove.
//
// The harness's test filter is a name filter for a run whose command line gives none.
//
// These names are fixed by the protocol, unlike the runner's own settings; both are listed in
// runner/text/environment_variables.hpp. The shard, status-file and XML variables are read only for
// a run: help and listings ignore them, even malformed. The premature-exit marker is made by every
// start of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/shard.hpp"
#include "runner/text/environment_variables.hpp"

namespace runner::options {

using text::premature_exit_file_variable;
using text::shard_index_variable;
using text::shard_status_file_variable;
using text::test_filter_variable;
using text::total_shards_variable;
using text::xml_output_file_variable;

// The shard of this process: nothing when neither shard variable is set. Both must be set, the
// total a number of at least 1 and the index a number below it (the unsigned number rules of the
// command line, machine-word width); anything else is a fatal stop. Each value is checked as it is
// read (total first), then that both are set, then the index against the total.
std::variant<std::optional<Shard>, FatalStop> read_shard(const Environment& environment);

// A file path named by one of the protocol's file variables. An empty value names no file and
// counts as not set.
std::optional<std::string> read_file_variable(const Environment& environment, std::string_view name);

// The harness's test filter: the name filters of a run whose command line gives none, as a harness
// that forwards its own filter through the variable expects (one pattern, matched as the command
// line's filters are, `--exact` included; names hold "::", so the value is never split). Nothing
// when the command line has filters or the variable is unset or empty. Listings ignore it, as they
// ignore the shard variables: a listing is what discovers the checks a harness then runs.
std::vector<std::string> harness_filters(const Environment& environment, const std::vector<std::string>& filters);

}  // namespace runner::options
