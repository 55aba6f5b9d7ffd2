// The report formats as the command line names them: the one list that `--format` reads, its
// error message and the help's value list are checked against.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runner/options/run_options.hpp"

namespace runner::options {

struct ReportFormatName {
    std::string_view name;
    ReportFormat format;
    // Accepted only with -Z unstable-options.
    bool experimental;
};

// Adding a format: a value of `ReportFormat`, a row here, and the writer's row in
// runner/report/make_reporter.cpp.
inline constexpr std::array report_format_names = {
    ReportFormatName{"pretty", ReportFormat::Pretty, false},
    ReportFormatName{"terse", ReportFormat::Terse, false},
    ReportFormatName{"json", ReportFormat::Json, true},
    ReportFormatName{"junit", ReportFormat::Junit, true},
};

// The row named `name`, or nullptr.
constexpr const ReportFormatName* find_report_format(std::string_view name)
{
    for (const auto& row : report_format_names)
        if (row.name == name) return &row;
    return nullptr;
}

// The names joined for the help's value list: "pretty|terse|json|junit".
constexpr bool is_format_value_list(std::string_view list)
{
    for (std::size_t i = 0; i < report_format_names.size(); ++i) {
        const std::string_view name = report_format_names[i].name;
        if (!list.starts_with(name)) return false;
        list.remove_prefix(name.size());
        if (i + 1 == report_format_names.size()) return list.empty();
        if (!list.starts_with("|")) return false;
        list.remove_prefix(1);
    }
    return list.empty();
}

// The names as a sentence lists them: "pretty, terse, json or junit".
inline std::string format_names_sentence()
{
    std::string sentence;
    for (std::size_t i = 0; i < report_format_names.size(); ++i) {
        if (i != 0) sentence += i + 1 == report_format_names.size() ? " or " : ", ";
        sentence += report_format_names[i].name;
    }
    return sentence;
}

}  // namespace runner::options
