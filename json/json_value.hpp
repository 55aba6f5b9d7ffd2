// The JSON value model: null, boolean, number, string, array and object.
//
// Numbers keep three forms apart: every non-negative integer is held as an unsigned 64-bit value,
// negative integers as signed 64-bit, and anything made from a floating-point value (1.0 included)
// as a double. Readers that want an unsigned integer therefore reject -1, 1.0 and true alike.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

struct JsonMember;

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    JsonValue() noexcept = default;  // null

    static JsonValue boolean(bool value) noexcept;
    // Non-negative integers of any width take the unsigned form, negative ones the signed form.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    static JsonValue number(T value) noexcept;
    static JsonValue number(double value) noexcept;
    static JsonValue number(float value) noexcept;
    static JsonValue string(std::string text);
    static JsonValue string(std::string_view text);
    static JsonValue string(const char* text);
    // Takes the elements over.
    static JsonValue array(Array elements);
    static JsonValue object(Object members);

    bool is_null() const noexcept { return std::holds_alternative<std::monostate>(content_); }

    // The elements when this is an array, else nothing.
    std::optional<std::span<const JsonValue>> as_array() const noexcept
    {
        if (const auto* elements = std::get_if<Array>(&content_)) return std::span<const JsonValue>(*elements);
        return std::nullopt;
    }
    // The value when this is a number in the unsigned-integer form, else nothing.
    std::optional<std::uint64_t> as_u64() const noexcept
    {
        if (const auto* value = std::get_if<std::uint64_t>(&content_)) return *value;
        return std::nullopt;
    }
    std::optional<std::int64_t> as_i64() const noexcept
    {
        if (const auto* value = std::get_if<std::int64_t>(&content_)) return *value;
        return std::nullopt;
    }
    std::optional<double> as_f64() const noexcept
    {
        if (const auto* value = std::get_if<double>(&content_)) return *value;
        return std::nullopt;
    }
    std::optional<bool> as_bool() const noexcept
    {
        if (const auto* value = std::get_if<bool>(&content_)) return *value;
        return std::nullopt;
    }
    // The text when this is a string, else nothing.
    std::optional<std::string_view> as_text() const noexcept
    {
        if (const auto* text = std::get_if<std::string>(&content_)) return std::string_view(*text);
        return std::nullopt;
    }
    const Object* as_object() const noexcept;

    // Lenient element access: the element when this is an array longer than `index`, otherwise a
    // shared null value. Never fails.
    const JsonValue& get(std::size_t index) const noexcept;

    friend bool operator==(const JsonValue&, const JsonValue&);

private:
    using Content = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
    explicit JsonValue(Content content) noexcept;

    Content content_;
};

struct JsonMember {
    std::string key;
    JsonValue value;

    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Defined here, where JsonMember is complete, because they instantiate the object form.
inline JsonValue::JsonValue(Content content) noexcept : content_(std::move(content)) {}
inline JsonValue JsonValue::boolean(bool value) noexcept { return JsonValue(Content(value)); }
template <std::integral T>
    requires(!std::same_as<T, bool>)
inline JsonValue JsonValue::number(T value) noexcept
{
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) return JsonValue(Content(static_cast<std::int64_t>(value)));
    }
    return JsonValue(Content(static_cast<std::uint64_t>(value)));
}
inline JsonValue JsonValue::number(double value) noexcept { return JsonValue(Content(value)); }
inline JsonValue JsonValue::number(float value) noexcept { return JsonValue(Content(static_cast<double>(value))); }
inline JsonValue JsonValue::string(std::string text) { return JsonValue(Content(std::move(text))); }
inline JsonValue JsonValue::string(std::string_view text) { return JsonValue(Content(std::string(text))); }
inline JsonValue JsonValue::string(const char* text) { return JsonValue(Content(std::string(text))); }
inline JsonValue JsonValue::array(Array elements) { return JsonValue(Content(std::move(elements))); }
inline const JsonValue::Object* JsonValue::as_object() const noexcept { return std::get_if<Object>(&content_); }

// Strict element access: the element at `index`, or the index failure naming the length and the
// index at the caller's position.
const JsonValue& element(std::span<const JsonValue> elements, std::size_t index,
                         std::source_location at = std::source_location::current());

// Compact JSON text of a value, for diagnostics and tests.
std::string to_json_text(const JsonValue& value);

}  // namespace json
