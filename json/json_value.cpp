#include "json/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "runner/failure/builtin_failures.hpp"

namespace json {

namespace {

const JsonValue shared_null;

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void append(std::string& out, const JsonValue& value);

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsonValue

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void JsonValue::release() noexcept
{
    switch (kind()) {
    case Kind::String: ::operator delete(payload_.text); break;
    case Kind::Array:
        std::destroy_n(payload_.elements, length());
        JsonArray::deallocate(payload_.elements);
        break;
    case Kind::Object: delete payload_.members; break;
    default: break;
    }
}

void JsonValue::copy_storage(const JsonValue& other)
{
    switch (other.kind()) {
    case Kind::String:
        if (other.length() != 0) {
            payload_.text = static_cast<char*>(::operator new(other.length()));
            std::memcpy(payload_.text, other.payload_.text, other.length());
        }
        break;
    case Kind::Array:
        if (other.length() != 0) {
            JsonValue* elements = JsonArray::allocate(other.length());
            try {
                std::uninitialized_copy_n(other.payload_.elements, other.length(), elements);
            } catch (...) {
                JsonArray::deallocate(elements);
                throw;
            }
            payload_.elements = elements;
        }
        break;
    case Kind::Object: payload_.members = new Object(*other.payload_.members); break;
    default: break;
    }
}

JsonValue JsonValue::string(std::string_view text)
{
    if (text.empty()) return JsonValue(Payload{.text = nullptr}, meta_of(Kind::String));
    auto* bytes = static_cast<char*>(::operator new(text.size()));
    std::memcpy(bytes, text.data(), text.size());
    return JsonValue(Payload{.text = bytes}, meta_of(Kind::String, text.size()));
}

JsonValue JsonValue::object(Object members)
{
    return JsonValue(Payload{.members = new Object(std::move(members))}, meta_of(Kind::Object));
}

const JsonValue& JsonValue::get(std::size_t index) const noexcept
{
    if (kind() == Kind::Array && index < length()) return payload_.elements[index];
    return shared_null;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    using Kind = JsonValue::Kind;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return a.payload_.boolean == b.payload_.boolean;
    case Kind::Unsigned: return a.payload_.unsigned_number == b.payload_.unsigned_number;
    case Kind::Signed: return a.payload_.signed_number == b.payload_.signed_number;
    case Kind::Floating: return a.payload_.floating == b.payload_.floating;
    case Kind::String: return a.as_text() == b.as_text();
    case Kind::Array: return std::ranges::equal(*a.as_array(), *b.as_array());
    case Kind::Object: return *a.payload_.members == *b.payload_.members;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// JsonArray

JsonArray::JsonArray(std::initializer_list<JsonValue> elements) : JsonArray()
{
    reserve(elements.size());
    for (const JsonValue& value : elements) push_back(value);
}

JsonArray::JsonArray(std::vector<JsonValue> elements) : JsonArray()
{
    reserve(elements.size());
    for (JsonValue& value : elements) push_back(std::move(value));
}

JsonArray::JsonArray(const JsonArray& other) : JsonArray()
{
    reserve(other.size_);
    for (const JsonValue& value : other) push_back(value);
}

JsonArray& JsonArray::operator=(const JsonArray& other)
{
    if (this != &other) {
        JsonArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonArray& JsonArray::operator=(JsonArray&& other) noexcept
{
    if (this != &other) {
        clear();
        deallocate(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void JsonArray::throw_too_long() { throw std::length_error("JSON array longer than memory"); }

std::size_t JsonArray::grown_capacity() const
{
    constexpr std::size_t smallest = 4;
    if (capacity_ >= max_size()) throw_too_long();
    return std::max(smallest, capacity_ > max_size() / 2 ? max_size() : 2 * capacity_);
}

void JsonArray::resize(std::size_t size)
{
    if (size <= size_) {
        std::destroy(data_ + size, data_ + size_);
        size_ = size;
        return;
    }
    reserve(size);
    for (; size_ < size; ++size_) ::new (static_cast<void*>(data_ + size_)) JsonValue();
}

// ---------------------------------------------------------------------------------------------
// Access and text

const JsonValue& element(std::span<const JsonValue> elements, std::size_t index, std::source_location at)
{
    if (index >= elements.size()) [[unlikely]]
        runner::failure::fail_index(elements.size(), index, at);
    return elements[index];
}

namespace {

void append(std::string& out, const JsonValue& value)
{
    if (value.is_null()) {
        out += "null";
    } else if (auto b = value.as_bool()) {
        out += *b ? "true" : "false";
    } else if (auto u = value.as_u64()) {
        out += std::to_string(*u);
    } else if (auto s = value.as_i64()) {
        out += std::to_string(*s);
    } else if (auto d = value.as_f64()) {
        if (!std::isfinite(*d)) {
            // JSON has no spelling for infinities and NaN.
            out += "null";
        } else {
            char buffer[32];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
            const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
            out += digits;
            // A whole number keeps a fraction, so the text does not read as the integer form.
            if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
        }
    } else if (auto text = value.as_text()) {
        append_string(out, *text);
    } else if (auto elements = value.as_array()) {
        out += '[';
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (i != 0) out += ',';
            append(out, (*elements)[i]);
        }
        out += ']';
    } else if (const auto* members = value.as_object()) {
        out += '{';
        for (std::size_t i = 0; i < members->size(); ++i) {
            if (i != 0) out += ',';
            append_string(out, (*members)[i].key);
            out += ':';
            append(out, (*members)[i].value);
        }
        out += '}';
    }
}

}  // namespace

std::string to_json_text(const JsonValue& value)
{
    std::string out;
    append(out, value);
    return out;
}

}  // namespace json
