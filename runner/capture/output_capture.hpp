// Routing the standard C++ streams through the capture slot.
//
// After `install_output_capture`, std::cout writes go to the calling thread's capture buffer when
// its slot names one and otherwise to io::standard_output(), held per thread and written out in whole
// lines (io/thread_output.hpp: at each line end into a terminal, when the thread's buffer is full
// into a pipe or file, at std::cout.flush(), before any other write of the thread to either stream,
// at the thread's end and at the process's end); std::cerr and std::clog write each insertion to
// io::standard_error() at once. So a thread's output never falls out of order with its own writes
// to the other stream or with the runner's own writes. A failed write sets the stream's badbit, as
// any output error would (for standard output, on the insertion or flush that made the write).
//
// The C library's `stdout` and `stderr` are replaced the same way, by unbuffered streams whose
// writes take the same step on the calling thread: printf, puts, fputs, fwrite, putchar and the
// rest are captured with the C++ streams, in the order written, and without capture take the same
// way to the descriptors, in order with the report (fflush(stdout) cannot reach the thread's
// buffer; std::cout.flush() does). A call that the C library splits (puts writes the
// line end apart) arrives as consecutive pieces, which another thread's output may separate.
//
// Direct writes to the descriptors are not captured. The wide streams are left as they are.
#pragma once

namespace runner::capture {

// Installs the routing once per process; later calls do nothing. Call it before other threads use
// the streams: it replaces their buffers.
void install_output_capture();

}  // namespace runner::capture
