#include "runner/capture/output_capture.hpp"

#include <cxxabi.h>
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string_view>

#include "runner/capture/capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::capture {

namespace {

// Holds no characters of its own, so one instance serves all threads at once.
class CapturingStreamBuffer final : public std::streambuf {
public:
    explicit CapturingStreamBuffer(io::StandardStream& stream) noexcept : stream_(stream) {}

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const char byte = traits_type::to_char_type(character);
        return write(std::string_view(&byte, 1)) ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        if (count <= 0) return 0;
        return write(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
    }

    // An explicit flush writes out what the thread holds for standard output.
    int sync() override
    {
        if (&stream_ != &io::standard_output() || current_capture_buffer() != nullptr) return 0;
        return io::flush_thread_output() ? -1 : 0;
    }

private:
    bool write(std::string_view bytes) { return !write_or_capture(stream_, bytes); }

    io::StandardStream& stream_;
};

// The write function of a C stream that stands in for stdout or stderr: each call goes through the
// same step as the C++ streams, on the calling thread. Without capture the stream is unbuffered,
// as its buffering mode says: what the call wrote, and what the thread held before it, reaches the
// descriptor now, so fflush(stdout) has nothing left to do. It is called from inside the C library,
// so no exception may leave it but the forced unwinding of a cancelled thread.
ssize_t write_routed(void* cookie, const char* bytes, std::size_t size)
{
    if (size == 0) return 0;
    bool failed = true;
    try {
        auto& stream = *static_cast<io::StandardStream*>(cookie);
        failed =
            write_or_capture(stream, std::string_view(bytes, size)) ||
            (&stream == &io::standard_output() && current_capture_buffer() == nullptr && io::flush_thread_output());
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    return failed ? -1 : static_cast<ssize_t>(size);
}

// Set once the C library's stdout and stderr are the routed streams.
std::atomic<bool> routing_installed{false};

// Room for the C library's wide-character state of a routed stream: a stream made by fopencookie
// has none, and freopen writes into it.
struct alignas(64) WideState {
    unsigned char bytes[2048];
};

// An unbuffered C stream writing through `stream`, or null when the C library refuses one.
//
// A check may reopen it: freopen(path, "w", stdout) turns it into an ordinary stream on the file,
// so the check's C stdio output goes there, while the runner's own output still reaches descriptor
// 1. For that the stream needs the wide state above and a descriptor number of -1, which tells
// freopen that the new file's descriptor need not be moved onto an old one (the C library gives
// such streams -2, and freopen then fails and leaves the stream closed).
FILE* routed_c_stream(io::StandardStream& stream)
{
    // The stream is a function-local static: the cookie outlives every use of the C stream.
    FILE* routed = fopencookie(&stream, "w", cookie_io_functions_t{nullptr, &write_routed, nullptr, nullptr});
    if (routed != nullptr && std::setvbuf(routed, nullptr, _IONBF, 0) != 0) {
        std::fclose(routed);
        return nullptr;
    }
    if (routed != nullptr) {
        // Never freed: the stream may be reopened at any time until the process ends.
        routed->_wide_data = reinterpret_cast<struct _IO_wide_data*>(new WideState{});
        routed->_fileno = -1;
    }
    return routed;
}

}  // namespace

void install_output_capture()
{
    static const bool installed = [] {
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        // Never destroyed: the streams are flushed at exit, after static objects are gone.
        auto* output = new CapturingStreamBuffer(io::standard_output());
        auto* error = new CapturingStreamBuffer(io::standard_error());
        std::cout.rdbuf(output);
        std::cerr.rdbuf(error);
        std::clog.rdbuf(error);
        // The C library's streams are replaced, not closed: a pointer to them kept elsewhere (the
        // wide C++ streams hold one) stays valid and is flushed at exit as before.
        std::fflush(stdout);
        std::fflush(stderr);
        if (FILE* routed = routed_c_stream(io::standard_output())) stdout = routed;
        if (FILE* routed = routed_c_stream(io::standard_error())) stderr = routed;
        routing_installed.store(true, std::memory_order_release);
        return true;
    }();
    (void)installed;
}

void flush_c_streams_if_free() noexcept
{
    // The routed streams hold nothing (they are unbuffered), and check code may have closed them,
    // which frees them: their names are not touched once they are installed.
    if (routing_installed.load(std::memory_order_acquire)) return;
    for (FILE* stream : {stdout, stderr}) {
        if (ftrylockfile(stream) != 0) continue;
        (void)fflush_unlocked(stream);
        funlockfile(stream);
    }
}

}  // namespace runner::capture
