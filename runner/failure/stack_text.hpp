// Text assembled in a fixed stack buffer, remembering whether it all fitted: for reports that must
// not need the heap.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace runner::failure {

class StackText {
public:
    void add(std::string_view text) noexcept
    {
        if (text.size() > sizeof(bytes_) - size_) {
            fits_ = false;
            return;
        }
        std::memcpy(bytes_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    void add(unsigned long long number) noexcept
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    bool fits() const noexcept { return fits_; }
    std::string_view view() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[512];
    std::size_t size_ = 0;
    bool fits_ = true;
};

}  // namespace runner::failure
