/*
 * Gathers written bytes in the caller's string, in call order.
 */
#include "runner/io/memory_sink.hpp"

namespace runner::io {

std::error_code MemorySink::write(std::string_view bytes)
{
    // Copies the bytes, so the view may expire afterwards.
    text_->append(bytes);
    return {};
}

}  // namespace runner::io
