#include "runner/text/utf8.hpp"

namespace runner::text {

namespace {

// What a lead byte announces: the sequence's length (0 for a byte that cannot lead), the bits it
// contributes, and the range of the second byte, which excludes overlong forms (E0, F0),
// surrogates (ED) and values beyond U+10FFFF (F4).
struct Lead {
    std::size_t length = 0;
    std::uint32_t value = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
};

Lead lead_of(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {2, lead & 0x1Fu};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, lead & 0x0Fu, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, lead & 0x07u, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    return {};
}

// The number of bytes from `at` that continue the sequence `lead` announces, up to its length.
std::size_t continued(std::string_view text, std::size_t at, const Lead& lead)
{
    std::size_t taken = 1;
    while (taken < lead.length && at + taken < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + taken]);
        if (next < (taken == 1 ? lead.low : 0x80u) || next > (taken == 1 ? lead.high : 0xBFu)) break;
        ++taken;
    }
    return taken;
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& code_point)
{
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) {
        code_point = first;
        return 1;
    }
    const Lead lead = lead_of(first);
    if (lead.length == 0 || continued(text, at, lead) != lead.length) return 0;
    std::uint32_t value = lead.value;
    for (std::size_t k = 1; k < lead.length; ++k)
        value = value << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    code_point = value;
    return lead.length;
}

std::size_t invalid_prefix_length(std::string_view text, std::size_t at)
{
    const Lead lead = lead_of(static_cast<unsigned char>(text[at]));
    return lead.length == 0 ? 1 : continued(text, at, lead);
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, code_point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace runner::text
