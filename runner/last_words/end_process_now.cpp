#include "runner/last_words/end_process_now.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "runner/capture/output_capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::last_words {

void end_process_now(std::string_view message)
{
    // _Exit flushes nothing: what the threads and the C library still hold goes out first, where
    // no other thread holds it and the check code did not close it.
    io::flush_all_thread_output(false);
    capture::flush_c_streams_if_free();
    if (!message.empty()) (void)io::standard_error().write(message);
    std::cout.flush();
    std::_Exit(101);
}

}  // namespace runner::last_words
