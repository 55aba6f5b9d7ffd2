// Diagnostic renderings of values inside failure messages.
//
//   integers          decimal, "-" in front of negative values (signed and unsigned char, and so
//                     std::int8_t and std::uint8_t, are integers)
//   byte sequences    "[1, 2, 3]", "[]" when empty; bytes are never shown as characters
//   texts             double-quoted, with \0 \t \r \n \\ \" escapes and \u{hex} for characters that
//                     are not printable or that extend a grapheme; every text type (std::string,
//                     std::string_view, C strings, the wide and UTF-16/32 strings, in UTF-8); a
//                     null C string renders `nullptr`
//   characters        char, wchar_t, char8_t, char16_t, char32_t: single-quoted, 'a', '\n', '\''
//   bool              true, false
//   floating point    the shortest text that reads back as the same value: 0.1, 1e+100, -inf, nan
//   enumerations      the underlying integer
//   pointers          0x and lower-case hex digits; a null pointer and nullptr render `nullptr`
//   std::optional     some(value) or none
//   std::variant      the held alternative's rendering; `valueless` when it holds none
//   pairs, tuples     (first, second, ...)
//   ranges            [element, element, ...]; maps and other ranges of key-value pairs with a
//                     `key_type` and a `mapped_type`: {key: value, key: value}
//   std::error_code   {category}:{value} ({message}), as generic:2 (No such file or directory)
//
// A type of one's own renders through either of two ways, searched in this order:
//   - a function `void render(std::string& out, const T& value)` in the type's namespace, found by
//     argument-dependent lookup, that appends the rendering to `out` (the other renderings are
//     at hand as `runner::failure::render`, so members render as everything else does);
//   - an `operator<<(std::ostream&, const T&)`.
// A type with neither fails to compile, with a message that names both.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace runner::failure {

void render_signed(std::string& out, std::int64_t value);
void render_unsigned(std::string& out, std::uint64_t value);
void render_bytes(std::string& out, std::span<const std::uint8_t> bytes);
void render_quoted(std::string& out, std::string_view text);
// A character given by its code point, single-quoted; a value that is no code point shows as \u{hex}.
void render_character(std::string& out, std::uint32_t code_point);
// A `char`, which may be a single byte of a UTF-8 sequence: bytes from 0x80 show as '\xNN'.
void render_char(std::string& out, char c);
void render_floating(std::string& out, float value);
void render_floating(std::string& out, double value);
void render_floating(std::string& out, long double value);
void render_pointer(std::string& out, const void* pointer);
void render_error_code(std::string& out, const std::error_code& error);
// Texts of other character types, turned into UTF-8 and quoted.
void render_quoted(std::string& out, std::wstring_view text);
void render_quoted(std::string& out, std::u8string_view text);
void render_quoted(std::string& out, std::u16string_view text);
void render_quoted(std::string& out, std::u32string_view text);
// What a null C string or a null pointer renders as.
inline constexpr std::string_view null_rendering = "nullptr";

template <class T>
void render(std::string& out, const T& value);

namespace detail {

// Writes `value` through its operator<< into `out`, by way of a string stream built in render.cpp,
// so that no check file needs the stream headers.
void render_streamed(std::string& out, void (*write)(std::ostream&, const void*), const void* value);

template <class T>
inline constexpr bool is_character =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
concept text_view_like = std::is_convertible_v<const T&, std::string_view> ||
    std::is_convertible_v<const T&, std::wstring_view> || std::is_convertible_v<const T&, std::u8string_view> ||
    std::is_convertible_v<const T&, std::u16string_view> || std::is_convertible_v<const T&, std::u32string_view>;

template <class T>
concept c_string = std::is_pointer_v<T> && is_character<std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
struct is_optional : std::false_type {
};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
};

template <class T>
struct is_variant : std::false_type {
};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {
};

template <class T>
concept tuple_like = requires
{
    std::tuple_size<T>::value;
};

template <class T>
concept map_like = std::ranges::input_range<const T> && requires
{
    typename T::key_type;
    typename T::mapped_type;
};

template <class T>
concept streamable = requires(std::ostream& stream, const T& value)
{
    stream << value;
};

// A range whose elements are of its own type (a file system path is one) would render without end.
template <class T>
concept element_range = std::ranges::input_range<const T> && !std::is_same_v<std::ranges::range_value_t<const T>, T>;

}  // namespace detail

// Argument-dependent lookup of a `render` of the value's own namespace. This namespace declares no
// usable `render`, so that the lookup finds only what the value's type brings along.
namespace adl {

void render() = delete;

template <class T>
concept has_own_render = requires(std::string& out, const T& value)
{
    render(out, value);
};

template <class T>
void call_own_render(std::string& out, const T& value)
{
    render(out, value);
}

}  // namespace adl

// Appends the diagnostic rendering of `value` to `out`.
template <class T>
void render(std::string& out, const T& value)
{
    using V = std::remove_cv_t<T>;
    if constexpr (adl::has_own_render<V>) {
        adl::call_own_render(out, value);
    } else if constexpr (std::is_same_v<V, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<V, char>) {
        render_char(out, value);
    } else if constexpr (detail::is_character<V>) {
        render_character(out, static_cast<std::uint32_t>(value));
    } else if constexpr (std::is_integral_v<V>) {
        if constexpr (std::is_signed_v<V>)
            render_signed(out, value);
        else
            render_unsigned(out, value);
    } else if constexpr (std::is_floating_point_v<V>) {
        render_floating(out, value);
    } else if constexpr (std::is_enum_v<V>) {
        render(out, static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_null_pointer_v<V>) {
        out += null_rendering;
    } else if constexpr (detail::c_string<V> ||
                         (std::is_array_v<V> && detail::is_character<std::remove_cv_t<std::remove_extent_t<V>>>)) {
        using Char = std::remove_cv_t<std::remove_pointer_t<std::decay_t<V>>>;
        const Char* text = value;
        if (text == nullptr)
            out += null_rendering;
        else
            render_quoted(out, std::basic_string_view<Char>(text));
    } else if constexpr (detail::text_view_like<V>) {
        if constexpr (std::is_convertible_v<const V&, std::string_view>)
            render_quoted(out, std::string_view(value));
        else if constexpr (std::is_convertible_v<const V&, std::wstring_view>)
            render_quoted(out, std::wstring_view(value));
        else if constexpr (std::is_convertible_v<const V&, std::u8string_view>)
            render_quoted(out, std::u8string_view(value));
        else if constexpr (std::is_convertible_v<const V&, std::u16string_view>)
            render_quoted(out, std::u16string_view(value));
        else
            render_quoted(out, std::u32string_view(value));
    } else if constexpr (std::is_pointer_v<V>) {
        if (value == nullptr)
            out += null_rendering;
        else if constexpr (std::is_function_v<std::remove_pointer_t<V>>)
            render_pointer(out, reinterpret_cast<const void*>(value));
        else
            render_pointer(out, const_cast<const void*>(static_cast<const volatile void*>(value)));
    } else if constexpr (detail::is_optional<V>::value) {
        if (value.has_value()) {
            out += "some(";
            render(out, *value);
            out += ')';
        } else {
            out += "none";
        }
    } else if constexpr (detail::is_variant<V>::value) {
        if (value.valueless_by_exception())
            out += "valueless";
        else
            std::visit([&out](const auto& held) { render(out, held); }, value);
    } else if constexpr (std::is_same_v<V, std::error_code>) {
        render_error_code(out, value);
    } else if constexpr (detail::map_like<V> && detail::element_range<V>) {
        out += '{';
        bool first = true;
        for (const auto& [key, mapped] : value) {
            if (!first) out += ", ";
            first = false;
            render(out, key);
            out += ": ";
            render(out, mapped);
        }
        out += '}';
    } else if constexpr (detail::element_range<V>) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            render(out, element);
        }
        out += ']';
    } else if constexpr (detail::tuple_like<V>) {
        out += '(';
        std::apply(
            [&out](const auto&... elements) {
                std::size_t index = 0;
                ((out += (index++ == 0 ? "" : ", "), render(out, elements)), ...);
            },
            value);
        out += ')';
    } else if constexpr (detail::streamable<V>) {
        detail::render_streamed(
            out, [](std::ostream& stream, const void* shown) { stream << *static_cast<const V*>(shown); }, &value);
    } else {
        static_assert(detail::streamable<V>,
                      "this type has no diagnostic rendering: declare `void render(std::string& out, const T& value)` "
                      "in the type's namespace (found by argument-dependent lookup), or an "
                      "`std::ostream& operator<<(std::ostream&, const T&)`");
    }
}

// A value's rendering as a text of its own.
template <class T>
std::string diagnostic(const T& value)
{
    std::string out;
    render(out, value);
    return out;
}

}  // namespace runner::failure
