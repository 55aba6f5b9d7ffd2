// A check's captured output once the check has finished: its bytes as a list of pieces, never
// joined into one string. The pieces are immutable and shared between copies, so a report writer
// that keeps the output beside the run's tally costs no second copy of the bytes, and a writer
// shows a large output piece by piece instead of assembling it.
#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner::capture {

class CapturedOutput {
    using Piece = std::shared_ptr<const std::string>;

public:
    // Walks the pieces in order, each seen as a std::string_view; no piece is empty.
    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        std::string_view operator*() const { return **at_; }
        Iterator& operator++()
        {
            ++at_;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        friend class CapturedOutput;
        explicit Iterator(std::vector<Piece>::const_iterator at) : at_(at) {}
        std::vector<Piece>::const_iterator at_;
    };

    CapturedOutput() = default;
    // One piece holding a copy of `text` (no piece when it is empty).
    template <class Text>
    requires std::convertible_to<const Text&, std::string_view> CapturedOutput(
        const Text& text)  // NOLINT(google-explicit-constructor): an output is its text
    {
        append(std::string_view(text));
    }
    // The pieces as they are, without copying their bytes; empty ones are left out.
    explicit CapturedOutput(std::vector<std::string> pieces);

    // A copy shares the pieces; a moved-from output is empty.
    CapturedOutput(const CapturedOutput&) = default;
    CapturedOutput& operator=(const CapturedOutput&) = default;
    CapturedOutput(CapturedOutput&& other) noexcept
        : pieces_(std::exchange(other.pieces_, {})), size_(std::exchange(other.size_, 0))
    {
    }
    CapturedOutput& operator=(CapturedOutput&& other) noexcept
    {
        pieces_ = std::exchange(other.pieces_, {});
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    ~CapturedOutput() = default;

    bool empty() const noexcept { return size_ == 0; }
    // The number of bytes, all pieces together.
    std::size_t size() const noexcept { return size_; }

    Iterator begin() const { return Iterator(pieces_.begin()); }
    Iterator end() const { return Iterator(pieces_.end()); }
    std::size_t piece_count() const noexcept { return pieces_.size(); }

    // Adds `bytes` as a piece of their own after the others (the pieces there may be shared).
    void append(std::string_view bytes);
    // All the bytes in one string: for small outputs and for tests.
    std::string text() const;

    friend bool operator==(const CapturedOutput& output, std::string_view bytes);
    // Writes the bytes, piece by piece.
    friend std::ostream& operator<<(std::ostream& stream, const CapturedOutput& output);

private:
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

}  // namespace runner::capture
