// Text whose last byte is the last byte of a readable page, followed by a page that cannot be
// read: a parser that looks one byte past the end of its input faults at once, in every build,
// instead of reading whatever lies there.
#pragma once

#include <cstddef>
#include <string_view>

namespace test_support {

class GuardedText {
public:
    explicit GuardedText(std::string_view text);
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    ~GuardedText();

    std::string_view view() const noexcept { return {data_, size_}; }

private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace test_support
