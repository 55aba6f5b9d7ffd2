#include "runner/report/lossy_utf8.hpp"

#include <cstdint>

#include "runner/text/utf8.hpp"

namespace runner::report {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the longest prefix at `at` that could still begin a well-formed sequence; at least
// one byte, so that every call makes progress.
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    std::size_t taken = 1;
    while (taken < length && at + taken < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[at + taken]);
        if (next < (taken == 1 ? low : 0x80u) || next > (taken == 1 ? high : 0xBFu)) break;
        ++taken;
    }
    return taken;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes)
{
    std::string text;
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
            at += invalid_prefix_length(bytes, at);
        }
    }
    return text;
}

}  // namespace runner::report
