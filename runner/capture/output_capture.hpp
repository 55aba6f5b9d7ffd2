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
// rest are captured with the C++ streams, in the order written, and without capture go to the
// descriptors at once, after what the thread held, in order with the report (so fflush(stdout)
// finds nothing left to write). A call that the C library splits (puts writes the line end apart)
// arrives as consecutive pieces, which another thread's output may separate.
//
// A check may change them: setvbuf gives one a buffer (its output is then written when the C
// library flushes it); freopen(path, "w", stdout) reopens the stream on the file, where the C
// stdio output of the process goes from then on, while std::cout stays captured and the runner's
// own output keeps reaching descriptor 1; after fclose(stdout) the runner never touches the closed
// stream.
//
// Direct writes to the descriptors are not captured. The wide streams are left as they are.
#pragma once

namespace runner::capture {

// Installs the routing once per process; later calls do nothing. Call it before other threads use
// the streams: it replaces their buffers.
void install_output_capture();

// For the process's end at once: flushes the C library's `stdout` and `stderr` where their lock is
// free now (another thread may hold one while it waits for a lock of the caller's). Once the
// routed streams are installed it does nothing: they hold no bytes, and check code may have closed
// them, which leaves their names pointing at freed streams. (What a check's own buffer, given with
// setvbuf, or a file it reopened the stream on still holds is the check's to flush.)
void flush_c_streams_if_free() noexcept;

}  // namespace runner::capture
