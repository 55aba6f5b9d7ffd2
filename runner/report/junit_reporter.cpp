#include "runner/report/junit_reporter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/io/descriptor_sink.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/report/last_words_text.hpp"
#include "runner/report/number_text.hpp"
#include "runner/report/xml_text.hpp"
#include "runner/text/utf8.hpp"
#include "runner/text/white_space.hpp"

namespace runner::report {

namespace {

// The document goes out in pieces of about this size.
constexpr std::size_t flush_size = 64 * 1024;

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view suite_closing = "<system-out/><system-err/></testsuite></testsuites>\n";

// `text` without white space (in the Unicode sense) at either end.
std::string_view trim(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = text::white_space_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    // Trailing white space: find the start of the last character by stepping over continuation bytes.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(text, start, code_point);
        if (length != end - start || !text::is_white_space(code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

struct ClassAndNameView {
    std::string_view class_name;
    std::string_view name;
};

// The split of `split_class_name`, as views of `name` or of literals; allocates nothing.
ClassAndNameView split_view(std::string_view name, check::CheckKind kind) noexcept
{
    switch (kind) {
    case check::CheckKind::Unit: {
        const std::size_t last = name.rfind("::");
        if (last == std::string_view::npos) return {top_level_class, name};
        return {name.substr(0, last), name.substr(last + 2)};
    }
    case check::CheckKind::Integration: return {"integration", name};
    case check::CheckKind::Documentation: {
        const std::size_t split = name.find(" - ");
        if (split == std::string_view::npos || name.find(" - ", split + 3) != std::string_view::npos) {
            return {"documentation", name};
        }
        return {trim(name.substr(0, split)), trim(name.substr(split + 3))};
    }
    case check::CheckKind::Unknown: return {"unknown", name};
    }
    return {"unknown", name};
}

std::string attribute(std::string_view key, std::string_view value)
{
    // The leading space lets attributes be appended straight after a tag name or one another. Only
    // the value is escaped.
    return " " + std::string(key) + "=\"" + escape_xml_attribute(value) + "\"";
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The names of the checks running now, as many as fit.
struct RunningNames {
    std::string_view names[256];
    std::size_t count = 0;
};

void collect_running(std::string_view name, void* context)
{
    auto& running = *static_cast<RunningNames*>(context);
    if (running.count < std::size(running.names)) running.names[running.count++] = name;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Captured bytes that come in pieces as XML character data, for the last words: the text a reader
// gets back is that of the output's CDATA block at the end of a run, however the bytes are cut (a
// sequence cut by the end of a piece is read with the bytes of the next). Allocates nothing.
class CharacterDataStream {
public:
    explicit CharacterDataStream(last_words::SignalSafeText& out) noexcept : out_(out) {}

    void add(std::string_view bytes) noexcept
    {
        std::size_t at = 0;
        if (held_size_ != 0) {
            // The held bytes begin a sequence; three more bytes are as many as it can still need.
            char joined[sizeof(held_) + 3];
            const std::size_t added = std::min<std::size_t>(bytes.size(), 3);
            std::copy_n(held_, held_size_, joined);
            std::copy_n(bytes.data(), added, joined + held_size_);
            const std::string_view sequence(joined, held_size_ + added);
            std::uint32_t code_point = 0;
            std::size_t length = text::decode_utf8(sequence, 0, code_point);
            if (length != 0) {
                add_xml_character_data(out_, sequence.substr(0, length));
            } else {
                length = text::invalid_prefix_length(sequence, 0);
                if (length == sequence.size()) {
                    std::copy_n(joined, sequence.size(), held_);
                    held_size_ = sequence.size();
                    return;
                }
                out_.add(replacement_character);
            }
            at = length - held_size_;
            held_size_ = 0;
        }
        const std::string_view rest = bytes.substr(at);
        // A sequence that the end of the piece cuts: its lead byte among the last three, followed
        // by continuation bytes only, and a prefix of a well-formed sequence.
        std::size_t keep = rest.size();
        for (std::size_t back = 1; back <= 3 && back <= rest.size(); ++back) {
            const auto byte = static_cast<unsigned char>(rest[rest.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;
            std::uint32_t code_point = 0;
            const std::size_t start = rest.size() - back;
            // A byte below 0x80 decodes whole, as one byte.
            if (text::decode_utf8(rest, start, code_point) == 0 && text::invalid_prefix_length(rest, start) == back)
                keep = start;
            break;
        }
        add_xml_character_data(out_, rest.substr(0, keep));
        std::copy_n(rest.data() + keep, rest.size() - keep, held_);
        held_size_ = rest.size() - keep;
    }

    // The bytes are over: a sequence still held is replaced.
    void finish() noexcept
    {
        if (held_size_ != 0) out_.add(replacement_character);
        held_size_ = 0;
    }

private:
    last_words::SignalSafeText& out_;
    char held_[4] = {};
    std::size_t held_size_ = 0;
};

void add_captured_character_data(std::string_view bytes, void* context)
{
    static_cast<CharacterDataStream*>(context)->add(bytes);
}

}  // namespace

ClassAndName split_class_name(const check::CheckDescriptor& descriptor)
{
    const ClassAndNameView split = split_view(descriptor.name, descriptor.kind);
    return {std::string(split.class_name), std::string(split.name)};
}

JunitReporter::JunitReporter(OutputSink sink, std::optional<int> death_descriptor)
    : JunitReporter(std::move(sink), Style::Console, death_descriptor)
{
}

JunitReporter::JunitReporter(OutputSink sink, Style style, std::optional<int> death_descriptor)
    : sink_(std::move(sink)), style_(style), death_descriptor_(death_descriptor)
{
    suite_prefix_ = "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"";
}

std::variant<std::unique_ptr<JunitReporter>, std::error_code> JunitReporter::harness_file(const std::string& path,
                                                                                          std::string suite_name)
{
    struct stat status {};
    const bool direct = ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
    const std::string temporary = direct ? std::string() : path + "." + std::to_string(::getpid()) + ".tmp";
    const std::string& opened = direct ? path : temporary;
    const int descriptor = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) return std::error_code(errno, std::system_category());
    // A document of an earlier run must not pass for this one's when this one dies without its own.
    if (!direct) (void)::unlink(path.c_str());
    auto sink = std::make_unique<io::DescriptorSink>(io::DescriptorSink::adopt(descriptor));
    std::unique_ptr<JunitReporter> writer(
        new JunitReporter(OutputSink::owning(std::move(sink)), Style::Harness, descriptor));
    writer->temporary_path_ = temporary;
    if (!direct) writer->final_path_ = path;
    writer->suite_prefix_ = "<testsuites><testsuite" + attribute("name", suite_name) +
                            " package=\"test\" id=\"0\" errors=\"0\" failures=\"";
    return writer;
}

JunitReporter::~JunitReporter()
{
    finish_registration();
    // A run that ended without its document (an error of another writer) leaves no half file.
    if (!temporary_path_.empty() && !renamed_) (void)::unlink(temporary_path_.c_str());
}

void JunitReporter::finish_registration() noexcept
{
    if (!registered_) return;
    last_words::unregister_last_words_report(this);
    registered_ = false;
}

std::error_code JunitReporter::begin_run(std::size_t count, std::optional<std::uint64_t> /*seed*/)
{
    total_.store(count, std::memory_order_release);
    if (death_descriptor_ && !registered_) {
        last_words::register_last_words_report(this);
        registered_ = true;
    }
    // The harness's file gets its whole document at the end, so that it is never half written.
    if (style_ == Style::Harness) return {};
    return sink_.write(declaration);
}

std::error_code JunitReporter::check_started(const check::CheckDescriptor& descriptor)
{
    const last_words::ReportUpdate update;
    started_.append(StartedCheck{descriptor.name.data(), descriptor.name.size(), descriptor.kind});
    started_.publish();
    return {};
}

std::error_code JunitReporter::check_finished(const check::CheckDescriptor& descriptor,
                                              const execution::CheckOutcome& outcome,
                                              std::optional<std::chrono::nanoseconds> duration,
                                              const capture::CapturedOutput& output, const RunTally& tally)
{
    add_piece(descriptor, outcome, duration.value_or(std::chrono::nanoseconds::zero()), output, tally.show_output, {});
    return {};
}

std::error_code JunitReporter::check_completed(const execution::CompletedCheck& check, const RunTally& tally)
{
    // The harness's document shows the time the check took whether or not times are reported.
    const std::chrono::nanoseconds time =
        style_ == Style::Harness ? check.run_time : check.duration.value_or(std::chrono::nanoseconds::zero());
    add_piece(check.descriptor, check.outcome, time, check.output, tally.show_output, check.failure_text);
    return {};
}

void JunitReporter::add_piece(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                              std::chrono::nanoseconds time, const capture::CapturedOutput& output, bool show_output,
                              std::string_view failure_text)
{
    using execution::OutcomeKind;
    const bool harness = style_ == Style::Harness;
    // The update is open until the piece is published: last words read only whole pieces.
    const last_words::ReportUpdate update;
    const auto [class_name, name] = split_class_name(descriptor);
    const std::string opening = "<testcase" + attribute("classname", class_name) + attribute("name", name) +
                                attribute("time", shortest_decimal(to_seconds(time)));
    std::string piece;
    // The output itself is not rendered now: the piece so far is appended, then the mark of the
    // output, kept as it is, and the rest of the piece follows.
    const auto add_output = [&] {
        append_piece(piece);
        piece.clear();
        outputs_.push_back(output);
        output_marks_.append(OutputMark{piece_bytes_, &outputs_.back()});
    };
    switch (outcome.kind) {
    case OutcomeKind::Ok:
        piece = opening;
        if (output.empty() || !show_output) {
            piece += "/>";
        } else {
            piece += "><system-out>";
            add_output();
            piece += "</system-out></testcase>";
        }
        break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage:
    case OutcomeKind::TimeLimitExceeded:
        piece = opening + ">";
        if (outcome.kind == OutcomeKind::Failed) {
            if (harness && !failure_text.empty()) {
                piece += "<failure" + attribute("message", first_line(failure_text)) + " type=\"assert\"/>";
            } else {
                piece += "<failure type=\"assert\"/>";
            }
        } else if (outcome.kind == OutcomeKind::FailedWithMessage) {
            piece += "<failure" + attribute("message", outcome.message) + " type=\"assert\"/>";
        } else {
            piece += "<failure type=\"timeout\"/>";
        }
        if (!output.empty()) {
            piece += "<system-out>";
            add_output();
            piece += "</system-out>";
        }
        piece += "</testcase>";
        break;
    case OutcomeKind::Measured:
        piece = "<testcase" + attribute("classname", "benchmark::" + class_name) + attribute("name", name) +
                attribute("time", shortest_decimal(outcome.measurement.statistics.sum)) + " />";
        break;
    case OutcomeKind::Ignored:
        // The junit format counts an ignored check only; the harness's readers want every check.
        if (!harness) break;
        piece = "<testcase" + attribute("classname", class_name) + attribute("name", name) + " time=\"0\">";
        if (descriptor.ignore_reason) {
            piece += "<skipped" + attribute("message", *descriptor.ignore_reason) + "/>";
        } else {
            piece += "<skipped/>";
        }
        piece += "</testcase>";
        break;
    }
    append_piece(piece);
    // The mark first: it counts only once the text after it is published.
    output_marks_.publish();
    pieces_.publish();
    if (outcome.is_failure()) failures_.fetch_add(1, std::memory_order_release);
    if (outcome.kind == OutcomeKind::Ignored) ignored_.fetch_add(1, std::memory_order_release);
}

void JunitReporter::append_piece(std::string_view text)
{
    pieces_.append(std::span<const char>(text.data(), text.size()));
    piece_bytes_ += text.size();
}

std::string JunitReporter::suite_opening(std::size_t failures, std::size_t tests, std::size_t skipped) const
{
    return suite_prefix_ + std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

std::error_code JunitReporter::write_output(std::string& document, capture::CapturedOutput& output)
{
    std::error_code error;
    CdataWriter block(document);
    for (std::string_view bytes : output) {
        while (!bytes.empty() && !error) {
            const std::string_view slice = bytes.substr(0, std::min(bytes.size(), flush_size));
            bytes.remove_prefix(slice.size());
            block.add(slice, document);
            if (document.size() < flush_size) continue;
            error = sink_.write(document);
            document.clear();
        }
    }
    block.finish(document);
    // Written: the bytes are this writer's no longer.
    output = capture::CapturedOutput();
    return error;
}

std::error_code JunitReporter::end_run(RunTally& tally)
{
    // From here on the document is written by the end of the run, not by the last words.
    finish_registration();
    std::vector<OutputMark> marks;
    marks.reserve(output_marks_.published());
    output_marks_.for_each_published(
        [&](const OutputMark* items, std::size_t count) { marks.insert(marks.end(), items, items + count); });
    std::string document;
    if (style_ == Style::Harness) document = declaration;
    document += suite_opening(tally.failed, tally.total, tally.ignored);
    std::error_code error;
    std::size_t position = 0;
    std::size_t next_mark = 0;
    pieces_.for_each_published([&](const char* bytes, std::size_t size) {
        while (size != 0 && !error) {
            const std::size_t part = next_mark < marks.size() ? std::min(size, marks[next_mark].at - position) : size;
            document.append(bytes, part);
            bytes += part;
            size -= part;
            position += part;
            if (document.size() >= flush_size) {
                error = sink_.write(document);
                document.clear();
            }
            if (!error && next_mark < marks.size() && marks[next_mark].at == position)
                error = write_output(document, *marks[next_mark++].output);
        }
    });
    pieces_.clear();
    output_marks_.clear();
    outputs_.clear();
    piece_bytes_ = 0;
    started_.clear();
    if (error) return error;
    document += suite_closing;
    if (auto failed = sink_.write(document)) return failed;
    if (!final_path_.empty()) {
        if (::rename(temporary_path_.c_str(), final_path_.c_str()) != 0)
            return std::error_code(errno, std::system_category());
        renamed_ = true;
    }
    return {};
}

check::CheckKind JunitReporter::started_kind(std::string_view name) const noexcept
{
    check::CheckKind kind = check::CheckKind::Unit;
    started_.for_each_published([&](const StartedCheck* checks, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (std::string_view(checks[i].name, checks[i].name_size) == name) kind = checks[i].kind;
    });
    return kind;
}

void JunitReporter::add_dying_case(last_words::SignalSafeText& out, std::string_view name, std::string_view message,
                                   bool with_output) const noexcept
{
    const ClassAndNameView split = split_view(name, started_kind(name));
    out.add("<testcase classname=\"");
    add_xml_attribute(out, split.class_name);
    out.add("\" name=\"");
    add_xml_attribute(out, split.name);
    out.add("\" time=\"0\"><failure message=\"");
    add_xml_attribute(out, message);
    out.add("\" type=\"crash\"/>");
    if (with_output) {
        if (const capture::CaptureBuffer* buffer = capture::current_capture_buffer()) {
            out.add("<system-out>");
            CharacterDataStream stream(out);
            (void)buffer->visit_if_free(&add_captured_character_data, &stream);
            stream.finish();
            out.add("</system-out>");
        }
    }
    out.add("</testcase>");
}

void JunitReporter::add_finished_cases(last_words::SignalSafeText& out) const noexcept
{
    // The text is read up to what is published now; a mark beyond it belongs to a piece still
    // being added. Each mark takes a walk over the text to find its place: there is no memory to spare here.
    const std::size_t published = pieces_.published();
    std::size_t position = 0;
    const auto add_text_to = [&](std::size_t end) {
        std::size_t chunk_start = 0;
        pieces_.for_each_published([&](const char* bytes, std::size_t size) {
            const std::size_t chunk_end = chunk_start + size;
            if (chunk_end > position && chunk_start < end) {
                const std::size_t from = std::max(position, chunk_start);
                const std::size_t to = std::min(end, chunk_end);
                out.add(std::string_view(bytes + (from - chunk_start), to - from));
            }
            chunk_start = chunk_end;
        });
        position = std::max(position, end);
    };
    output_marks_.for_each_published([&](const OutputMark* marks, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (marks[i].at >= published) return;
            add_text_to(marks[i].at);
            CharacterDataStream stream(out);
            for (const std::string_view bytes : *marks[i].output) stream.add(bytes);
            stream.finish();
        }
    });
    add_text_to(published);
}

void JunitReporter::complete_at_death(const last_words::DeathNotice& notice) noexcept
{
    if (!death_descriptor_) return;
    RunningNames running;
    (void)last_words::for_each_running_check(&collect_running, &running);
    // The dying thread's own check, or the one check running when the thread runs none itself
    // (a thread that the check started).
    std::string_view dying = notice.dying_check;
    if (dying.empty() && running.count == 1) dying = running.names[0];

    last_words::SignalSafeText out(*death_descriptor_);
    if (style_ == Style::Harness) out.add(declaration);
    out.add(suite_prefix_);
    out.add_number(static_cast<long long>(failures_.load(std::memory_order_acquire) + running.count));
    out.add("\" tests=\"");
    out.add_number(static_cast<long long>(total_.load(std::memory_order_acquire)));
    out.add("\" skipped=\"");
    out.add_number(static_cast<long long>(ignored_.load(std::memory_order_acquire)));
    out.add("\" >");
    add_finished_cases(out);

    last_words::DeathCause others;
    others.add("the run ended while this test was running: ").add(notice.cause);
    for (std::size_t i = 0; i < running.count; ++i) {
        const bool is_dying = running.names[i] == dying;
        add_dying_case(out, running.names[i], is_dying ? notice.cause : others.text(), is_dying);
    }
    out.add(suite_closing);
    out.flush();
    if (!final_path_.empty()) (void)::rename(temporary_path_.c_str(), final_path_.c_str());
}

}  // namespace runner::report
