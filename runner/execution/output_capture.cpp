/*
 * Swaps the buffers of std::cout, std::cerr and std::clog for ones that keep nothing and pass each
 * write on to write_or_capture. Single characters and longer runs both end in the same helper,
 * whose result becomes the stream's success or failure. The swap happens once per process, after
 * the old buffers are flushed.
 */
#include "runner/execution/output_capture.hpp"

#include <iostream>
#include <streambuf>
#include <string_view>

#include "runner/execution/capture.hpp"
#include "runner/io/standard_stream.hpp"

namespace runner::execution {

namespace {

// Holds no characters of its own, so one instance serves all threads at once.
class CapturingStreamBuffer final : public std::streambuf {
public:
    explicit CapturingStreamBuffer(io::StandardStream& stream) noexcept : stream_(stream) {}

protected:
    int_type overflow(int_type character) override
    {
        // An eof argument carries no character to write; not_eof returns a value other than eof,
        // which the stream reads as success.
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const char byte = traits_type::to_char_type(character);
        return write(std::string_view(&byte, 1)) ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        if (count <= 0) return 0;
        return write(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
    }

private:
    bool write(std::string_view bytes) { return !write_or_capture(stream_, bytes); }

    io::StandardStream& stream_;
};

}  // namespace

void install_output_capture()
{
    static const bool installed = [] {
        // Once rdbuf is replaced, flushing the stream no longer reaches text left in the old
        // buffer.
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        // Never destroyed: the streams are flushed at exit, after static objects are gone.
        auto* output = new CapturingStreamBuffer(io::standard_output());
        auto* error = new CapturingStreamBuffer(io::standard_error());
        std::cout.rdbuf(output);
        std::cerr.rdbuf(error);
        std::clog.rdbuf(error);
        return true;
    }();
    (void)installed;
}

}  // namespace runner::execution
