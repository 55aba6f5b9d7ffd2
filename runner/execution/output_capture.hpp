// Routing the standard C++ streams through the capture slot.
//
// After `install_output_capture`, std::cout writes go to the calling thread's capture buffer when
// its slot names one and otherwise straight to io::standard_output(); std::cerr and std::clog do
// the same with io::standard_error(). The streams are then unbuffered: each insertion is one write,
// so their output never falls out of order with the runner's own writes to the same descriptors.
// A failed write sets the stream's badbit, as any output error would.
//
// The C library's `stdout` and `stderr` are replaced the same way, by unbuffered streams whose
// writes take the same step on the calling thread: printf, puts, fputs, fwrite, putchar and the
// rest are captured with the C++ streams, in the order written, and without capture reach the
// descriptors at once, in order with the report. A call that the C library splits (puts writes the
// line end apart) arrives as consecutive pieces, which another thread's output may separate.
//
// Direct writes to the descriptors are not captured. The wide streams are left as they are.
#pragma once

namespace runner::execution {

// Installs the routing once per process; later calls do nothing. Call it before other threads use
// the streams: it replaces their buffers.
void install_output_capture();

}  // namespace runner::execution
