#include "runner/report/lossy_utf8.hpp"

#include <cstdint>

#include "runner/text/utf8.hpp"

namespace runner::report {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    LossyUtf8Decoder decoder;
    decoder.decode(bytes, text);
    decoder.finish(text);
    return text;
}

void LossyUtf8Decoder::decode(std::string_view bytes, std::string& out)
{
    std::size_t at = 0;
    if (held_size_ != 0) {
        // The held bytes begin a sequence; three more bytes are as many as it can still need.
        const std::size_t added = std::min<std::size_t>(bytes.size(), 3);
        std::string joined(held_, held_size_);
        joined.append(bytes.substr(0, added));
        std::uint32_t code_point = 0;
        std::size_t length = text::decode_utf8(joined, 0, code_point);
        if (length != 0) {
            out.append(joined, 0, length);
        } else {
            length = text::invalid_prefix_length(joined, 0);
            if (length == joined.size()) {
                // Still unfinished: the whole piece joined the held bytes.
                joined.copy(held_, joined.size());
                held_size_ = joined.size();
                return;
            }
            out.append(replacement_character);
        }
        // The sequence ended inside the joined bytes, beyond the held ones.
        at = length - held_size_;
        held_size_ = 0;
    }
    while (at < bytes.size()) {
        // Runs of ASCII are the common case and are copied whole.
        std::size_t plain = at;
        while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80) ++plain;
        out.append(bytes.substr(at, plain - at));
        at = plain;
        if (at == bytes.size()) break;
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(bytes, at, code_point);
        if (length != 0) {
            out.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        const std::size_t invalid = text::invalid_prefix_length(bytes, at);
        if (at + invalid == bytes.size()) {
            // Cut by the end of the piece: the next piece may finish it.
            bytes.copy(held_, invalid, at);
            held_size_ = invalid;
            return;
        }
        out.append(replacement_character);
        at += invalid;
    }
}

void LossyUtf8Decoder::finish(std::string& out)
{
    // What is held is a prefix of one sequence, the longest that could begin a well-formed one.
    if (held_size_ != 0) out.append(replacement_character);
    held_size_ = 0;
}

}  // namespace runner::report
