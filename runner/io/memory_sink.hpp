// The memory form of a sink: every write appended to a string that the caller owns and reads.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "runner/io/sink.hpp"

namespace runner::io {

class MemorySink final : public Sink {
public:
    // Appends to `text`, which must outlive the sink.
    explicit MemorySink(std::string& text) noexcept : text_(&text) {}

    // Never fails (running out of memory raises, as any string append does).
    std::error_code write(std::string_view bytes) override;

    const std::string& text() const noexcept { return *text_; }

private:
    std::string* text_;
};

}  // namespace runner::io
