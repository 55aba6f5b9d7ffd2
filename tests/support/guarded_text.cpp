/*
 * Places a copy of the text against the end of the readable part of an anonymous mapping; the
 * object owns that mapping until its destructor unmaps it.
 */
#include "tests/support/guarded_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace test_support {

GuardedText::GuardedText(std::string_view text) : size_(text.size())
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5 bytes give 8192 readable bytes, so the copy starts at offset 8187;
    // empty text still gets one page.
    const std::size_t readable = (text.size() + page - 1) / page * page + page;
    mapping_size_ = readable + page;
    mapping_ = ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    char* const guard = static_cast<char*>(mapping_) + readable;
    if (::mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    char* const start = guard - text.size();
    if (!text.empty()) std::memcpy(start, text.data(), text.size());
    data_ = start;
}

GuardedText::~GuardedText() { (void)::munmap(mapping_, mapping_size_); }

}  // namespace test_support
