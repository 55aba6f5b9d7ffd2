// Diagnostic renderings of values inside failure messages.
//
//   integers          decimal, "-" in front of negative values
//   byte sequences    "[1, 2, 3]", "[]" when empty; bytes are never shown as characters
//   texts             double-quoted, with \0 \t \r \n \\ \" escapes and \u{hex} for characters that
//                     are not printable or that extend a grapheme
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runner::failure {

void render_signed(std::string& out, std::int64_t value);
void render_unsigned(std::string& out, std::uint64_t value);
void render_bytes(std::string& out, std::span<const std::uint8_t> bytes);
void render_quoted(std::string& out, std::string_view text);

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void render(std::string& out, T value)
{
    if constexpr (std::is_signed_v<T>)
        render_signed(out, value);
    else
        render_unsigned(out, value);
}

inline void render(std::string& out, std::span<const std::uint8_t> bytes) { render_bytes(out, bytes); }
inline void render(std::string& out, std::span<std::uint8_t> bytes) { render_bytes(out, bytes); }
template <std::size_t N>
void render(std::string& out, const std::array<std::uint8_t, N>& bytes)
{
    render_bytes(out, bytes);
}
inline void render(std::string& out, const std::vector<std::uint8_t>& bytes) { render_bytes(out, bytes); }

inline void render(std::string& out, std::string_view text) { render_quoted(out, text); }
inline void render(std::string& out, const std::string& text) { render_quoted(out, text); }
inline void render(std::string& out, const char* text) { render_quoted(out, text); }

// A value's rendering as a text of its own.
template <class T>
std::string diagnostic(const T& value)
{
    std::string out;
    render(out, value);
    return out;
}

}  // namespace runner::failure
