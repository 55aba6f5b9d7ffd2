/*
 * Copies well-formed UTF-8 unchanged and writes a replacement character where decoding fails, in a
 * single forward pass.
 */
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
    // This is a first estimate: one stray byte becomes three, so the text can outgrow it.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Runs of ASCII are the common case and are copied whole.
        std::size_t plain = at;
        while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80) ++plain;
        text.append(bytes.substr(at, plain - at));
        at = plain;
        if (at == bytes.size()) break;
        std::uint32_t code_point = 0;
        const std::size_t length = text::decode_utf8(bytes, at, code_point);
        if (length != 0) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text.append(replacement_character);
            // For 61 E2 82 62 the cut-off sequence E2 82 yields one replacement between "a" and
            // "b". The length must be at least 1, or the loop would not advance.
            at += text::invalid_prefix_length(bytes, at);
        }
    }
    return text;
}

}  // namespace runner::report
