/*
 * Does the work on a JSON value's owned storage: deep copies, freeing, building strings and
 * objects, comparing, and reading elements. The kind in the meta word says which payload member is
 * live, so each function checks it before touching the payload. The header's copy constructor
 * copies both words first and then calls copy_storage, which replaces the borrowed pointer with
 * one of its own.
 */
#include "json/json_value.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "runner/failure/builtin_failures.hpp"

namespace json {

namespace {

// Static storage keeps the reference that get returns valid after the array it was asked of is
// gone.
const JsonValue shared_null;

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsonValue

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other) {
        // The copy is complete before the old storage is freed, so a failed allocation leaves this
        // value unchanged, and `other` may be an element inside it.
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
        // An empty string needs nothing here, as the null pointer already copied is right for it.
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
                // The library destroys the elements already copied when one throws, so only the
                // raw block is left to free.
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
    // Even an empty object gets an allocation, which lets copying and comparison dereference the
    // pointer unchecked.
    return JsonValue(Payload{.members = new Object(std::move(members))}, meta_of(Kind::Object));
}

const JsonValue& JsonValue::get(std::size_t index) const noexcept
{
    // The kind must be tested too, as a string's length counts bytes: get(1) on "abc" gives null.
    if (kind() == Kind::Array && index < length()) return payload_.elements[index];
    return shared_null;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    using Kind = JsonValue::Kind;
    // Number forms never compare equal across kinds, so 1 differs from 1.0.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return a.payload_.boolean == b.payload_.boolean;
    case Kind::Unsigned: return a.payload_.unsigned_number == b.payload_.unsigned_number;
    case Kind::Signed: return a.payload_.signed_number == b.payload_.signed_number;
    case Kind::Floating: return a.payload_.floating == b.payload_.floating;
    case Kind::String: return a.as_text() == b.as_text();
    case Kind::Array: return std::ranges::equal(*a.as_array(), *b.as_array());
    // Members compare in order, so the same keys in another order are unequal.
    case Kind::Object: return *a.payload_.members == *b.payload_.members;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Access

const JsonValue& element(std::span<const JsonValue> elements, std::size_t index, runner::failure::SourceLocation at)
{
    if (index >= elements.size()) [[unlikely]]
        runner::failure::fail_index(elements.size(), index, at);
    return elements[index];
}

}  // namespace json
