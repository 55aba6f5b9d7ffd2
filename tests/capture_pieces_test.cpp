// A capture buffer holds its bytes in pieces that never move: growing adds a piece instead of
// copying everything into a larger block, and the finished output takes the pieces as they are.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/capture/captured_output.hpp"

namespace {

using runner::capture::CaptureBuffer;
using runner::capture::CapturedOutput;

TEST(CaptureBufferPiecesTest, GrowsByAddingPiecesThatNeverMove)
{
    CaptureBuffer buffer;
    std::string text;
    // Where each piece's bytes were when the piece was first seen.
    std::vector<const char*> places;
    const auto add = [&](std::string_view bytes) {
        buffer.append(bytes);
        text += bytes;
        const CaptureBuffer::Lock lock(buffer);
        for (std::size_t i = places.size(); i < lock.pieces().size(); ++i) places.push_back(lock.pieces()[i].data());
    };
    for (int i = 0; text.size() < (3u << 20); ++i) add(std::string(1000 + i % 7, static_cast<char>('a' + i % 26)));
    add(std::string(200 * 1024, 'z'));

    const CaptureBuffer::Lock lock(buffer);
    const auto pieces = lock.pieces();
    ASSERT_EQ(pieces.size(), places.size());
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].data(), places[i]) << i;
        EXPECT_LE(pieces[i].size(), CaptureBuffer::largest_piece) << i;
        joined += pieces[i];
    }
    EXPECT_EQ(joined, text);
    // Pieces grow to the largest size and stay there: no more of them than that size needs, plus
    // the small first ones.
    EXPECT_LE(pieces.size(), text.size() / CaptureBuffer::largest_piece + 8);
}

TEST(CaptureBufferPiecesTest, TheOutputTakesThePiecesWithoutCopyingThem)
{
    CaptureBuffer buffer;
    for (int i = 0; i < 300; ++i) buffer.append(std::string(1024, static_cast<char>('0' + i % 10)));
    buffer.append("and a short end");
    std::vector<const char*> places;
    {
        const CaptureBuffer::Lock lock(buffer);
        for (const std::string& piece : lock.pieces()) places.push_back(piece.data());
    }
    const std::string text = buffer.contents();

    const CapturedOutput output = buffer.take();
    EXPECT_EQ(output, text);
    EXPECT_EQ(output.size(), text.size());
    ASSERT_EQ(output.piece_count(), places.size());
    std::size_t at = 0;
    for (const std::string_view piece : output) {
        // The last piece is cut down to its bytes, which may move it.
        if (at + 1 < places.size()) {
            EXPECT_EQ(piece.data(), places[at]) << at;
        }
        ++at;
    }
    EXPECT_EQ(buffer.contents(), "");
}

TEST(CaptureBufferPiecesTest, ASmallOutputIsOneSmallPiece)
{
    CaptureBuffer buffer;
    buffer.append("tiny");
    buffer.append(" output");
    const CapturedOutput output = buffer.take();
    EXPECT_EQ(output.piece_count(), 1u);
    EXPECT_EQ(output.text(), "tiny output");
    EXPECT_TRUE(CaptureBuffer().take().empty());
}

TEST(CapturedOutputTest, CopiesShareThePiecesAndAppendingLeavesThemAlone)
{
    const CapturedOutput original(std::vector<std::string>{"first ", "", "second"});
    EXPECT_EQ(original.piece_count(), 2u);
    CapturedOutput copy = original;
    EXPECT_EQ((*copy.begin()).data(), (*original.begin()).data());
    copy.append("note: third");
    EXPECT_EQ(copy, "first secondnote: third");
    EXPECT_EQ(original, "first second");
    EXPECT_FALSE(original == "first secone");
    EXPECT_FALSE(original == "first");

    CapturedOutput moved = std::move(copy);
    EXPECT_EQ(moved.size(), 23u);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from output is empty
    EXPECT_EQ(copy.piece_count(), 0u);
}

}  // namespace
