// Bytes read as UTF-8 text, with anything that is not well-formed UTF-8 replaced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/capture/captured_output.hpp"

namespace runner::report {

// `bytes` with every maximal invalid sequence replaced by U+FFFD (one replacement for each
// maximal prefix of a well-formed sequence, and one for each other stray byte).
std::string replace_invalid_utf8(std::string_view bytes);

// `replace_invalid_utf8` over bytes that come in pieces: the text of all pieces together is the
// same, byte for byte, however they are cut. A sequence cut by the end of a piece is held back
// (at most three bytes) and read with the bytes of the next piece; what the decoder gives out is
// always whole characters.
class LossyUtf8Decoder {
public:
    // Appends to `out` the text of `bytes`, the bytes held back from the piece before first.
    void decode(std::string_view bytes, std::string& out);
    // The bytes are over: appends the replacement of a sequence still held back, if any.
    void finish(std::string& out);

private:
    char held_[4] = {};
    std::size_t held_size_ = 0;
};

// Pieces of decoded text are at most about this large, whatever the pieces of the output are.
inline constexpr std::size_t decoded_piece_size = 64 * 1024;

// Calls `consume(std::string_view)` with the text of `output` decoded as by `replace_invalid_utf8`,
// in pieces of whole characters, and stops at the first error it returns.
template <class Consume>
std::error_code for_each_decoded_piece(const capture::CapturedOutput& output, Consume&& consume)
{
    LossyUtf8Decoder decoder;
    std::string decoded;
    for (std::string_view piece : output) {
        while (!piece.empty()) {
            const std::string_view slice = piece.substr(0, std::min(piece.size(), decoded_piece_size));
            piece.remove_prefix(slice.size());
            decoded.clear();
            decoder.decode(slice, decoded);
            if (decoded.empty()) continue;
            if (auto error = consume(std::string_view(decoded))) return error;
        }
    }
    decoded.clear();
    decoder.finish(decoded);
    if (decoded.empty()) return {};
    return consume(std::string_view(decoded));
}

}  // namespace runner::report
