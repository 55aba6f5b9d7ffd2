// The JSON value model: null, boolean, number, string, array and object.
//
// Numbers keep three forms apart: every non-negative integer is held as an unsigned 64-bit value,
// negative integers as signed 64-bit, and anything made from a floating-point value (1.0 included)
// as a double. Readers that want an unsigned integer therefore reject -1, 1.0 and true alike.
//
// A value takes 16 bytes: a payload word and a word holding the form and, for strings and arrays,
// the length. Null, booleans and numbers live in the payload itself; a string's bytes, an array's
// elements and an object's members live in one allocation each, owned through the payload. So an
// array of five numbers is one block of 80 bytes, and reading it touches nothing else.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "runner/failure/source_location.hpp"

namespace json {

struct JsonMember;
class JsonArray;

class JsonValue {
public:
    // The elements of an array being built; JsonValue::array takes its storage over as it is.
    using Array = JsonArray;
    using Object = std::vector<JsonMember>;

    JsonValue() noexcept = default;  // null
    JsonValue(const JsonValue& other) : payload_(other.payload_), meta_(other.meta_)
    {
        if (owns_storage()) copy_storage(other);
    }
    // The moved-from value is null.
    JsonValue(JsonValue&& other) noexcept : payload_(other.payload_), meta_(std::exchange(other.meta_, null_meta)) {}
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue()
    {
        if (owns_storage()) release();
    }

    static JsonValue boolean(bool value) noexcept;
    // Non-negative integers of any width take the unsigned form, negative ones the signed form.
    template <std::integral T>
    requires(!std::same_as<T, bool>) static JsonValue number(T value) noexcept;
    static JsonValue number(double value) noexcept;
    static JsonValue number(float value) noexcept;
    static JsonValue string(std::string text);
    static JsonValue string(std::string_view text);
    static JsonValue string(const char* text);
    // Takes the elements over, storage and all: no allocation.
    static JsonValue array(Array elements) noexcept;
    static JsonValue object(Object members);

    bool is_null() const noexcept { return kind() == Kind::Null; }

    // The elements when this is an array, else nothing.
    std::optional<std::span<const JsonValue>> as_array() const noexcept
    {
        if (kind() == Kind::Array) return std::span<const JsonValue>(payload_.elements, length());
        return std::nullopt;
    }
    // The value when this is a number in the unsigned-integer form, else nothing.
    std::optional<std::uint64_t> as_u64() const noexcept
    {
        if (kind() == Kind::Unsigned) return payload_.unsigned_number;
        return std::nullopt;
    }
    std::optional<std::int64_t> as_i64() const noexcept
    {
        if (kind() == Kind::Signed) return payload_.signed_number;
        return std::nullopt;
    }
    std::optional<double> as_f64() const noexcept
    {
        if (kind() == Kind::Floating) return payload_.floating;
        return std::nullopt;
    }
    std::optional<bool> as_bool() const noexcept
    {
        if (kind() == Kind::Boolean) return payload_.boolean;
        return std::nullopt;
    }
    // The text when this is a string, else nothing.
    std::optional<std::string_view> as_text() const noexcept
    {
        if (kind() == Kind::String) return std::string_view(payload_.text, length());
        return std::nullopt;
    }
    const Object* as_object() const noexcept { return kind() == Kind::Object ? payload_.members : nullptr; }

    // Lenient element access: the element when this is an array longer than `index`, otherwise a
    // shared null value. Never fails.
    const JsonValue& get(std::size_t index) const noexcept;

    friend bool operator==(const JsonValue&, const JsonValue&);

private:
    // Kinds from String on own the storage their payload points to.
    enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Floating, String, Array, Object };

    // The meta word: the kind in the low byte, the length of a string (bytes) or an array
    // (elements) in the 56 bits above it, which hold any length that fits in memory.
    static constexpr unsigned length_shift = 8;
    static constexpr std::uint64_t null_meta = static_cast<std::uint64_t>(Kind::Null);
    static constexpr std::uint64_t meta_of(Kind kind, std::size_t length = 0) noexcept
    {
        return static_cast<std::uint64_t>(length) << length_shift | static_cast<std::uint64_t>(kind);
    }

    union Payload {
        bool boolean;
        std::uint64_t unsigned_number;
        std::int64_t signed_number;
        double floating;
        char* text;           // `length` bytes, or null when there are none
        JsonValue* elements;  // `length` elements, or null when there are none
        Object* members;
    };

    JsonValue(Payload payload, std::uint64_t meta) noexcept : payload_(payload), meta_(meta) {}

    Kind kind() const noexcept { return static_cast<Kind>(meta_ & 0xFF); }
    std::size_t length() const noexcept { return static_cast<std::size_t>(meta_ >> length_shift); }
    bool owns_storage() const noexcept { return kind() >= Kind::String; }
    // Frees what the payload owns; the value is left as it was, to be overwritten or dropped.
    void release() noexcept;
    // Points the payload at a deep copy of what `other`'s payload owns.
    void copy_storage(const JsonValue& other);

    Payload payload_{.unsigned_number = 0};
    std::uint64_t meta_ = null_meta;
};

static_assert(sizeof(JsonValue) == 16, "a JSON value is a payload word and a meta word");

struct JsonMember {
    std::string key;
    JsonValue value;

    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (this != &other) {
        if (owns_storage()) release();
        payload_ = other.payload_;
        meta_ = std::exchange(other.meta_, null_meta);
    }
    return *this;
}

inline JsonValue JsonValue::boolean(bool value) noexcept
{
    return JsonValue(Payload{.boolean = value}, meta_of(Kind::Boolean));
}
template <std::integral T>
requires(!std::same_as<T, bool>) inline JsonValue JsonValue::number(T value) noexcept
{
    if constexpr (std::is_signed_v<T>) {
        if (value < 0)
            return JsonValue(Payload{.signed_number = static_cast<std::int64_t>(value)}, meta_of(Kind::Signed));
    }
    return JsonValue(Payload{.unsigned_number = static_cast<std::uint64_t>(value)}, meta_of(Kind::Unsigned));
}
inline JsonValue JsonValue::number(double value) noexcept
{
    return JsonValue(Payload{.floating = value}, meta_of(Kind::Floating));
}
inline JsonValue JsonValue::number(float value) noexcept { return number(static_cast<double>(value)); }
inline JsonValue JsonValue::string(std::string text) { return string(std::string_view(text)); }
inline JsonValue JsonValue::string(const char* text) { return string(std::string_view(text)); }
// Strict element access: the element at `index`, or the index failure naming the length and the
// index at the caller's position.
const JsonValue& element(std::span<const JsonValue> elements, std::size_t index,
                         runner::failure::SourceLocation at = PRC_CURRENT_LOCATION);

}  // namespace json

// The array builder completes the type that JsonValue::array takes.
#include "json/json_array.hpp"
