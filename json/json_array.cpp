/*
 * Copies and takes over whole element sequences, resizes them and picks the next capacity for a
 * full block, each time keeping the builder sole owner of its storage.
 */
#include "json/json_array.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace json {

// The delegated constructor completes the object before this body runs, so if a copy throws, the
// destructor frees what was built.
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
    // Capacity 0 grows to 4, and 4 to 8; past half the limit it jumps to the limit, so doubling
    // cannot overflow.
    return std::max(smallest, capacity_ > max_size() / 2 ? max_size() : 2 * capacity_);
}

void JsonArray::resize(std::size_t size)
{
    if (size <= size_) {
        std::destroy(data_ + size, data_ + size_);
        size_ = size;
        return;
    }
    // When more room is needed, this allocates exactly `size` slots, without doubling.
    reserve(size);
    for (; size_ < size; ++size_) ::new (static_cast<void*>(data_ + size_)) JsonValue();
}

}  // namespace json
