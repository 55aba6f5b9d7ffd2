// Where bytes go: one small interface for every destination the runner writes to. A write either
// takes all of its bytes or returns the error that stopped it; there is no buffering to flush.
#pragma once

#include <string_view>
#include <system_error>

namespace runner::io {

class Sink {
public:
    virtual ~Sink() = default;

    // Writes all of `bytes`, or returns the error of the write that failed.
    virtual std::error_code write(std::string_view bytes) = 0;

    // Whether the bytes reach a terminal.
    virtual bool is_terminal() const noexcept { return false; }

protected:
    Sink() = default;
    Sink(const Sink&) = default;
    Sink& operator=(const Sink&) = default;
};

}  // namespace runner::io
