// Joining a few pieces of text into one string, as messages are built.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace runner::text {

inline std::string concat(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (const std::string_view part : parts) out += part;
    return out;
}

}  // namespace runner::text
