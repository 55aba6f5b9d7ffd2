/*
 * Builds an output from shared immutable pieces and keeps the byte total equal to their combined
 * length, which joining and comparing rely on.
 */
#include "runner/capture/captured_output.hpp"

#include <ostream>
#include <utility>

namespace runner::capture {

CapturedOutput::CapturedOutput(std::vector<std::string> pieces)
{
    pieces_.reserve(pieces.size());
    for (std::string& piece : pieces) {
        if (piece.empty()) continue;
        size_ += piece.size();
        pieces_.push_back(std::make_shared<const std::string>(std::move(piece)));
    }
}

void CapturedOutput::append(std::string_view bytes)
{
    if (bytes.empty()) return;
    pieces_.push_back(std::make_shared<const std::string>(bytes));
    // Counted only once the piece is in the list, so a failed allocation leaves total and list in
    // step.
    size_ += bytes.size();
}

std::string CapturedOutput::text() const
{
    std::string joined;
    joined.reserve(size_);
    for (const std::string_view piece : *this) joined.append(piece);
    return joined;
}

bool operator==(const CapturedOutput& output, std::string_view bytes)
{
    // Equal totals keep each substr start below within range, where it would otherwise throw: "ab"
    // and "c" against "abc" compare at 0 and 2.
    if (output.size() != bytes.size()) return false;
    std::size_t at = 0;
    for (const std::string_view piece : output) {
        if (bytes.substr(at, piece.size()) != piece) return false;
        at += piece.size();
    }
    return true;
}

std::ostream& operator<<(std::ostream& stream, const CapturedOutput& output)
{
    for (const std::string_view piece : output) stream << piece;
    return stream;
}

}  // namespace runner::capture
