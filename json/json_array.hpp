// The builder of a JSON array's elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "json/json_value.hpp"

namespace json {

// A growable sequence of values in one allocation, used like a std::vector<JsonValue>: the
// elements of an array while it is built. JsonValue::array keeps its storage, so an array built
// with `reserve` and `push_back` costs one allocation in all.
class JsonArray {
public:
    using value_type = JsonValue;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = JsonValue&;
    using const_reference = const JsonValue&;
    using iterator = JsonValue*;
    using const_iterator = const JsonValue*;

    JsonArray() noexcept = default;
    JsonArray(std::initializer_list<JsonValue> elements);
    // Takes the values over, moving them into storage of its own. Implicit, so that a vector of
    // values serves wherever an Array is asked for.
    JsonArray(std::vector<JsonValue> elements);
    JsonArray(const JsonArray& other);
    JsonArray(JsonArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    JsonArray& operator=(const JsonArray& other);
    JsonArray& operator=(JsonArray&& other) noexcept;
    ~JsonArray()
    {
        // Arrays are mostly built and then taken over, which leaves nothing here.
        if (data_ != nullptr) {
            clear();
            deallocate(data_);
        }
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    static constexpr std::size_t max_size() noexcept;

    JsonValue* data() noexcept { return data_; }
    const JsonValue* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    JsonValue& operator[](std::size_t index) noexcept { return data_[index]; }
    const JsonValue& operator[](std::size_t index) const noexcept { return data_[index]; }
    JsonValue& front() noexcept { return data_[0]; }
    const JsonValue& front() const noexcept { return data_[0]; }
    JsonValue& back() noexcept { return data_[size_ - 1]; }
    const JsonValue& back() const noexcept { return data_[size_ - 1]; }

    // Room for `capacity` elements in all, allocated exactly when more is needed.
    void reserve(std::size_t capacity)
    {
        if (capacity > capacity_) relocate_to(allocate(capacity), capacity);
    }
    void push_back(const JsonValue& value) { emplace_back(value); }
    void push_back(JsonValue&& value) { emplace_back(std::move(value)); }
    template <class... Args>
    JsonValue& emplace_back(Args&&... args)
    {
        if (size_ == capacity_) [[unlikely]]
            return emplace_back_grown(std::forward<Args>(args)...);
        ::new (static_cast<void*>(data_ + size_)) JsonValue(std::forward<Args>(args)...);
        return data_[size_++];
    }
    void pop_back() noexcept { data_[--size_].~JsonValue(); }
    // Drops elements from the end or appends nulls.
    void resize(std::size_t size);
    void clear() noexcept
    {
        for (std::size_t i = 0; i < size_; ++i) data_[i].~JsonValue();
        size_ = 0;
    }

private:
    friend class JsonValue;

    static JsonValue* allocate(std::size_t capacity)
    {
        if (capacity > max_size()) [[unlikely]]
            throw_too_long();
        return static_cast<JsonValue*>(::operator new(capacity * sizeof(JsonValue)));
    }
    // The storage may have room for more elements than a value's length tells, so it is freed
    // without a size.
    static void deallocate(JsonValue* data) noexcept { ::operator delete(data); }
    [[noreturn]] static void throw_too_long();
    // Moves the elements to `fresh` (room for at least size_), frees the old storage.
    void relocate_to(JsonValue* fresh, std::size_t capacity) noexcept;
    std::size_t grown_capacity() const;
    // emplace_back when the storage is full: moves to larger storage first.
    template <class... Args>
    [[gnu::noinline]] JsonValue& emplace_back_grown(Args&&... args);

    JsonValue* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

constexpr std::size_t JsonArray::max_size() noexcept
{
    // Any count of elements whose bytes a pointer difference can span; far below the 56 bits
    // that a value holds an array's length in.
    return static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(JsonValue);
}

inline void JsonArray::relocate_to(JsonValue* fresh, std::size_t capacity) noexcept
{
    if (data_ != nullptr) {
        for (std::size_t i = 0; i < size_; ++i) {
            ::new (static_cast<void*>(fresh + i)) JsonValue(std::move(data_[i]));
            data_[i].~JsonValue();
        }
        deallocate(data_);
    }
    data_ = fresh;
    capacity_ = capacity;
}

template <class... Args>
JsonValue& JsonArray::emplace_back_grown(Args&&... args)
{
    // The new element is made before the old ones move, as it may be a copy of one of them.
    const std::size_t capacity = grown_capacity();
    JsonValue* fresh = allocate(capacity);
    try {
        ::new (static_cast<void*>(fresh + size_)) JsonValue(std::forward<Args>(args)...);
    } catch (...) {
        deallocate(fresh);
        throw;
    }
    relocate_to(fresh, capacity);
    return data_[size_++];
}

inline JsonValue JsonValue::array(Array elements) noexcept
{
    if (elements.size_ == 0) return JsonValue(Payload{.elements = nullptr}, meta_of(Kind::Array));
    const std::size_t length = std::exchange(elements.size_, 0);
    elements.capacity_ = 0;
    return JsonValue(Payload{.elements = std::exchange(elements.data_, nullptr)}, meta_of(Kind::Array, length));
}

}  // namespace json
