// A table of checks that misbehave in the ways output capture and helper threads must survive:
// threads that panic or throw, C stdio mixed with the C++ streams, big output, failure reports
// built while memory runs out; each beside a passing check before and after.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/check/check_entry.hpp"

namespace capture_fixture {

// The table, sorted by name, with `big_checks` checks "capture::big::prints_a_mebibyte_{NNNN}"
// (four digits, from 0000) among them.
std::vector<runner::check::CheckEntry> capture_checks(std::size_t big_checks);

// Adds the checks of pending_checks.cpp (capture::pending::*) when CAPTURE_FIXTURE_PENDING is set.
void add_pending_checks(std::vector<runner::check::CheckEntry>& table);

// Adds the checks of huge_checks.cpp when CAPTURE_FIXTURE_HUGE_MIB is set: capture::huge::prints_mebibytes
// and capture::huge::fails_after_printing_mebibytes, which print that many mebibytes, and
// capture::huge::prints_characters_across_pieces, which prints `characters_text`.
void add_huge_checks(std::vector<runner::check::CheckEntry>& table);

// Adds the checks of stream_checks.cpp (capture::streams::*), which change the standard streams and
// descriptors, when CAPTURE_FIXTURE_STREAM_FILE names the file after which they name their files.
void add_stream_checks(std::vector<runner::check::CheckEntry>& table);

// Adds the checks of output_checks.cpp (capture::output::*) when CAPTURE_FIXTURE_STREAMS is set.
void add_output_checks(std::vector<runner::check::CheckEntry>& table);

// What the checks print, for tests to compare with.
inline constexpr std::string_view before_text = "the check before prints\n";
inline constexpr std::string_view after_text = "the check after prints\n";
// The mixed output, in the order written; `mixed_stdout_text` and `mixed_stderr_text` are its parts
// that go to each stream when nothing is captured.
inline constexpr std::string_view mixed_text =
    "cout 1\nprintf 2\nputs 3\nfputs to stderr 4\nfwrite 5\n6\ncerr 7\nfprintf to stderr 8\nfputs 9\n";
inline constexpr std::string_view mixed_stdout_text = "cout 1\nprintf 2\nputs 3\nfwrite 5\n6\nfputs 9\n";
inline constexpr std::string_view mixed_stderr_text = "fputs to stderr 4\ncerr 7\nfprintf to stderr 8\n";
inline constexpr std::string_view helper_prints_text = "the helper thread prints with printf\n";

// The mebibyte a big check prints: 16384 lines of 64 bytes.
inline std::string mebibyte_text()
{
    std::string text;
    text.reserve(1 << 20);
    const std::string_view line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.\n";
    while (text.size() < (1u << 20)) text += line;
    return text;
}

// About 300 KB of lines of two-, three- and four-byte characters, written in writes of 999 bytes, so
// that characters straddle the writes and the pieces of the capture buffer; two stray bytes 0xFF
// stand on both sides of the first boundary between pieces (at 1024 bytes), after a line of "a".
inline std::string characters_text()
{
    std::string text(1022, 'a');
    text += "\n\xFF\xFF";
    const std::string_view line = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 x\n";
    while (text.size() < 300000) text += line;
    return text;
}

// What the output checks print: 96 KiB without a line end but the last byte; a line held by the
// check's thread and the marker it writes straight to standard error after it; 5000 numbered lines
// of check N (89 KiB for N = 0), or 120,000 of them (more than a mebibyte, so that a thread that
// gathers them while others write fills even its grown buffer).
inline std::string unbroken_text() { return std::string(96 * 1024 - 1, 'u') + "\n"; }
inline constexpr std::string_view held_line_text = "a line held by the check's thread\n";
inline constexpr std::string_view marker_text = "a marker straight to standard error\n";
inline constexpr int numbered_line_count = 5000;
inline constexpr int many_numbered_line_count = 120000;
// `count` lines of 64 bytes, the `first` one numbered 0: 1024 of them fill a thread's 64 KiB.
inline std::string lines_of_64(int count, int first = 0)
{
    std::string text;
    for (int line = first; line < first + count; ++line) {
        const std::string number = std::to_string(line);
        text += "line " + std::string(5 - number.size(), '0') + number + " " + std::string(52, '.') + "\n";
    }
    return text;
}
inline std::string numbered_lines(int check, int count = numbered_line_count)
{
    std::string text;
    for (int line = 0; line < count; ++line)
        text += "check " + std::to_string(check) + " line " + std::to_string(line) + "\n";
    return text;
}

}  // namespace capture_fixture
