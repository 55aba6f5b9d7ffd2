// Captured output in pieces: decoding it as UTF-8, escaping it for JSON and writing it as a CDATA
// block give the same bytes wherever the pieces are cut, and the writers send a large output to
// their sink in pieces instead of assembling it. The chunked log the writers keep for the process's
// last words shows its readers the published items only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/capture/captured_output.hpp"
#include "runner/io/sink.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/last_words_log.hpp"
#include "runner/report/lossy_utf8.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"
#include "runner/report/xml_text.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/utf8.hpp"
#include "tests/support/report_run.hpp"

namespace {

using namespace std::string_literals;
using runner::capture::CapturedOutput;
using runner::execution::CheckOutcome;
using test_support::ReportRun;
using test_support::unit_check;
namespace report = runner::report;

using Pieces = std::vector<std::string>;

// Every way to cut `text` into two pieces and into three, and one byte a piece.
std::vector<Pieces> cuttings(std::string_view text)
{
    std::vector<Pieces> all;
    for (std::size_t first = 1; first < text.size(); ++first) {
        all.push_back({std::string(text.substr(0, first)), std::string(text.substr(first))});
        for (std::size_t second = first + 1; second < text.size(); ++second)
            all.push_back({std::string(text.substr(0, first)), std::string(text.substr(first, second - first)),
                           std::string(text.substr(second))});
    }
    Pieces bytes;
    for (const char c : text) bytes.emplace_back(1, c);
    all.push_back(bytes);
    return all;
}

std::string decoded_in_pieces(const Pieces& pieces)
{
    report::LossyUtf8Decoder decoder;
    std::string out;
    for (const auto& piece : pieces) decoder.decode(piece, out);
    decoder.finish(out);
    return out;
}

std::string cdata_in_pieces(const Pieces& pieces)
{
    std::string out;
    report::CdataWriter writer(out);
    for (const auto& piece : pieces) writer.add(piece, out);
    writer.finish(out);
    return out;
}

// Calls `visit` with every text of up to `length` bytes drawn from `alphabet`.
void for_each_text(std::string_view alphabet, std::size_t length, const std::function<void(const std::string&)>& visit)
{
    std::string text;
    const std::function<void()> grow = [&] {
        visit(text);
        if (text.size() == length) return;
        for (const char c : alphabet) {
            text.push_back(c);
            grow();
            text.pop_back();
        }
    };
    grow();
}

// Sequences cut inside a character, invalid bytes before, at and after a cut, and sequences that
// stay unfinished at the end.
const std::string utf8_cases[] = {
    "a\xE2\x82\xAC"
    "b",
    "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
    "x\xFFy\xFF",
    "\xE2\x82"
    "A",
    "\xF0\x90\x80"
    "A",
    "\xED\xA0\x80\xC0\xAF",
    "\x80\x80\xC3\xA9",
    "ok\xE2\x82",
    "\xF4\x90\x80\x80\xE0\x80\x80",
    "\xC3\xA9\xC3",
};

TEST(LossyUtf8PiecesTest, EveryCutGivesTheBytesOfTheWholeText)
{
    for (const auto& text : utf8_cases) {
        const std::string whole = report::replace_invalid_utf8(text);
        for (const auto& pieces : cuttings(text)) {
            SCOPED_TRACE(testing::PrintToString(pieces));
            EXPECT_EQ(decoded_in_pieces(pieces), whole);
        }
    }
}

TEST(LossyUtf8PiecesTest, ShortTextsOfLeadContinuationAndStrayBytesInEveryCut)
{
    // Leads of every length with the bounds of their second byte, continuation bytes, ASCII and
    // bytes that never occur in UTF-8.
    const std::string alphabet = "a\x80\x8F\x90\x9F\xA0\xBF\xC2\xE0\xE2\xED\xF0\xF4\xFF";
    std::size_t failures = 0;
    for_each_text(alphabet, 4, [&failures](const std::string& text) {
        const std::string whole = report::replace_invalid_utf8(text);
        ASSERT_TRUE(runner::text::is_valid_utf8(whole));
        for (const auto& pieces : cuttings(text)) {
            if (decoded_in_pieces(pieces) == whole || ++failures > 5) continue;
            ADD_FAILURE() << testing::PrintToString(pieces);
        }
    });
    EXPECT_EQ(failures, 0u);
}

TEST(LossyUtf8PiecesTest, DecodedPiecesAreWholeCharacters)
{
    // Each piece a writer gets is valid on its own, so that it can be escaped by itself.
    const CapturedOutput output(Pieces{"caf\xC3", "\xA9 \xF0\x9F", "\x98\x80!\xE2", "\x82"});
    std::vector<std::string> seen;
    EXPECT_FALSE(report::for_each_decoded_piece(output, [&seen](std::string_view piece) {
        seen.emplace_back(piece);
        return std::error_code();
    }));
    std::string all;
    for (const auto& piece : seen) {
        EXPECT_TRUE(runner::text::is_valid_utf8(piece)) << testing::PrintToString(piece);
        all += piece;
    }
    EXPECT_EQ(all, report::replace_invalid_utf8(output.text()));
}

// The block as the steps over the whole text make it, one step after the other.
std::string cdata_by_steps(std::string_view text)
{
    const auto replace_all = [](std::string_view in, std::string_view from, std::string_view to) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t found; (found = in.find(from, at)) != std::string_view::npos; at = found + from.size())
            out.append(in.substr(at, found - at)).append(to);
        return out.append(in.substr(at));
    };
    const std::string decoded = report::replace_invalid_utf8(text);
    std::string representable;
    for (std::size_t at = 0; at < decoded.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = runner::text::decode_utf8(decoded, at, code_point);
        if ((code_point < 0x20 && code_point != '\t' && code_point != '\n' && code_point != '\r') ||
            code_point == 0xFFFE || code_point == 0xFFFF) {
            static constexpr char digits[] = "0123456789abcdef";
            std::string hex;
            for (std::uint32_t rest = code_point; hex.empty() || rest != 0; rest >>= 4)
                hex.insert(0, 1, digits[rest & 15]);
            representable += "\\u{" + hex + "}";
        } else {
            representable.append(decoded, at, length);
        }
        at += length;
    }
    const std::string replaced =
        replace_all(replace_all(representable, "]]>", "]]]]><![CDATA[>"), "<?", "<]]><![CDATA[?");
    std::string block = "<![CDATA[";
    for (std::size_t at = 0; at < replaced.size();) {
        if (replaced[at] != '\n' && replaced[at] != '\r') {
            block += replaced[at++];
            continue;
        }
        block += "]]>";
        for (; at < replaced.size() && (replaced[at] == '\n' || replaced[at] == '\r'); ++at)
            block += replaced[at] == '\n' ? "&#xA;" : "&#xD;";
        block += "<![CDATA[";
    }
    return block + "]]>";
}

TEST(CdataPiecesTest, EveryCutGivesTheBlockOfTheWholeText)
{
    const std::string cases[] = {
        "a]]>b",
        "]]]]>>",
        "<?xml <<?",
        "]]<?",
        "a\r\n\nb\n",
        "]]\n>",
        "<\n?",
        "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD",
        "x\xFF]]>\xC3\xA9\x1B",
        "\xE2\x82\xAC\n\xF0\x9F\x98",
    };
    for (const auto& text : cases) {
        const std::string whole = report::to_cdata(text);
        EXPECT_EQ(whole, cdata_by_steps(text)) << testing::PrintToString(text);
        for (const auto& pieces : cuttings(text)) {
            SCOPED_TRACE(testing::PrintToString(pieces));
            EXPECT_EQ(cdata_in_pieces(pieces), whole);
        }
    }
}

TEST(CdataPiecesTest, ShortTextsOfPatternLineEndAndEscapedCharactersInEveryCut)
{
    // The characters of both patterns, both line ends, a character XML cannot hold, and the bytes
    // of U+FFFE and U+FFFF.
    const std::string alphabet = "]><?\n\ra\x01\xEF\xBF\xBE";
    std::size_t failures = 0;
    for_each_text(alphabet, 4, [&failures](const std::string& text) {
        const std::string whole = report::to_cdata(text);
        if (whole != cdata_by_steps(text) && ++failures <= 5) ADD_FAILURE() << testing::PrintToString(text);
        for (const auto& pieces : cuttings(text)) {
            if (cdata_in_pieces(pieces) == whole || ++failures > 5) continue;
            ADD_FAILURE() << testing::PrintToString(pieces);
        }
    });
    EXPECT_EQ(failures, 0u);
}

// Records every write; the report is all of them joined.
class RecordingSink final : public runner::io::Sink {
public:
    std::error_code write(std::string_view bytes) override
    {
        largest = std::max(largest, bytes.size());
        text += bytes;
        return {};
    }
    std::string text;
    std::size_t largest = 0;
};

struct Writer {
    std::string name;
    std::function<std::unique_ptr<report::Reporter>(report::OutputSink)> make;
};

const Writer writers[] = {
    {"pretty",
     [](report::OutputSink sink) {
         return std::make_unique<report::PrettyReporter>(std::move(sink), false, 0, false, std::nullopt);
     }},
    {"terse",
     [](report::OutputSink sink) { return std::make_unique<report::TerseReporter>(std::move(sink), false, 0, false); }},
    {"json", [](report::OutputSink sink) { return std::make_unique<report::JsonReporter>(std::move(sink)); }},
    {"junit", [](report::OutputSink sink) { return std::make_unique<report::JunitReporter>(std::move(sink)); }},
};

// A run of one passing and one failing check with --show-output, both printing `output`.
RecordingSink report_of(const Writer& writer, const CapturedOutput& output)
{
    RecordingSink sink;
    ReportRun run(writer.make(report::OutputSink::to(sink)));
    run.tally().show_output = true;
    (void)run.begin(2);
    (void)run.check(unit_check("pieces::passes"), CheckOutcome::ok(), output);
    (void)run.check(unit_check("pieces::fails"), CheckOutcome::failed_with_message("why"), output);
    (void)run.end();
    return sink;
}

TEST(WriterPiecesTest, OutputCutAnywhereGivesTheReportOfTheWholeOutput)
{
    // A JSON escape, an XML pattern, a line end pair, a character cut in two and an invalid byte
    // each come to lie on a cut.
    const std::string text = "caf\xC3\xA9 \"q\" \\ ]]> <? \r\n \x01\x7F \xFF \xF0\x9F\x98\x80 end\n";
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string whole = report_of(writer, CapturedOutput(text)).text;
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(report_of(writer, CapturedOutput(Pieces{text.substr(0, cut), text.substr(cut)})).text, whole);
        }
    }
}

TEST(WriterPiecesTest, LargeOutputGoesToTheSinkInPieces)
{
    // Four MiB of lines whose three-byte characters straddle the pieces, as a check's capture
    // buffer holds them.
    runner::capture::CaptureBuffer buffer;
    std::string text;
    while (text.size() < (4u << 20)) text += "line \xE2\x82\xAC \"quoted\" ]]> <?\n";
    text += "\xFF tail";
    for (std::size_t at = 0; at < text.size(); at += 1000) buffer.append(std::string_view(text).substr(at, 1000));
    const CapturedOutput output = buffer.take();
    ASSERT_GT(output.piece_count(), 1u);
    const std::string decoded = report::replace_invalid_utf8(text);
    const std::string expected[] = {
        "---- pieces::passes stdout ----\n" + decoded + "\n",
        "---- pieces::passes stdout ----\n" + decoded + "\n",
        "\"stdout\": \"" + runner::text::escape_json(decoded) + "\"",
        "<system-out>" + report::to_cdata(text) + "</system-out>",
    };
    for (std::size_t i = 0; i < std::size(writers); ++i) {
        SCOPED_TRACE(writers[i].name);
        const RecordingSink sink = report_of(writers[i], output);
        EXPECT_NE(sink.text.find(expected[i]), std::string::npos);
        EXPECT_LT(sink.largest, std::size_t{1} << 20);
    }
}

// ---------------------------------------------------------------------------------------------
// The last words' log.

// What one reading of the log hands its visitor: the items of each call.
template <class Log>
std::vector<std::vector<int>> published_calls(const Log& log)
{
    std::vector<std::vector<int>> calls;
    log.for_each_published([&calls](const int* items, std::size_t count) { calls.emplace_back(items, items + count); });
    return calls;
}

// A reader sees the published items, in order, one call per chunk that holds any of them: nothing
// appended after the last publication, and no call for a chunk beyond it.
TEST(LastWordsLogTest, ReadersSeeExactlyThePublishedItemsChunkByChunk)
{
    using Calls = std::vector<std::vector<int>>;
    report::LastWordsLog<int, 4> log;
    EXPECT_EQ(published_calls(log), Calls{});

    const std::vector<int> first = {1, 2, 3, 4, 5, 6};
    log.append(first);
    EXPECT_EQ(published_calls(log), Calls{});
    log.publish();
    EXPECT_EQ(log.published(), 6u);
    EXPECT_EQ(published_calls(log), (Calls{{1, 2, 3, 4}, {5, 6}}));

    // Filling the second chunk and starting a third changes nothing until published.
    const std::vector<int> second = {7, 8, 9};
    log.append(second);
    log.append(10);
    EXPECT_EQ(published_calls(log), (Calls{{1, 2, 3, 4}, {5, 6}}));
    log.publish();
    EXPECT_EQ(published_calls(log), (Calls{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10}}));

    log.clear();
    EXPECT_EQ(published_calls(log), Calls{});
    log.append(11);
    log.publish();
    EXPECT_EQ(published_calls(log), (Calls{{11}}));
}

}  // namespace
