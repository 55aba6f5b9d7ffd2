// The sinks bytes are written to: the descriptor form (whole writes through partial writes and
// interrupts, the system's error, a descriptor it borrows or owns), the memory form, the capture
// buffer as a sink, and the writers' OutputSink on top of any sink.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/io/descriptor_sink.hpp"
#include "runner/io/memory_sink.hpp"
#include "runner/io/sink.hpp"
#include "runner/report/output_sink.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using runner::io::DescriptorSink;
using runner::io::MemorySink;

std::error_code system_error(int code) { return {code, std::system_category()}; }

// Both ends of a pipe, closed when the pipe is destroyed unless taken.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
        read = ends[0];
        write = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

bool is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

std::string file_contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// A handler for a signal that only interrupts: installed without SA_RESTART, so that a blocked
// write returns early (a partial write, or EINTR when nothing was written yet).
class InterruptingSignal {
public:
    explicit InterruptingSignal(int signal) : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = [](int) { delivered.fetch_add(1, std::memory_order_relaxed); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(signal_, &action, &previous_);
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;
    ~InterruptingSignal() { ::sigaction(signal_, &previous_, nullptr); }

    static inline std::atomic<int> delivered{0};

private:
    int signal_;
    struct sigaction previous_ {};
};

TEST(DescriptorSinkTest, WritesEveryByteInOrderThroughPartialWritesAndInterrupts)
{
    const InterruptingSignal interrupting(SIGUSR1);
    Pipe pipe;
    // The smallest pipe the system allows, so that a large write blocks again and again.
    (void)::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);

    std::atomic<bool> writer_ready{false};
    std::atomic<bool> writer_done{false};
    std::error_code written;
    pthread_t writer_thread{};
    std::thread writer([&] {
        writer_thread = ::pthread_self();
        writer_ready.store(true);
        // The sink owns the write end: the reader's end of file is the sink's destruction.
        DescriptorSink sink = DescriptorSink::adopt(std::exchange(pipe.write, -1));
        written = sink.write(bytes);
        writer_done.store(true);
    });
    while (!writer_ready.load()) std::this_thread::yield();

    const int delivered_before = InterruptingSignal::delivered.load();
    std::string received;
    char chunk[1000];
    while (true) {
        // Two interrupts between reads: the first ends a write that has moved some bytes, the
        // second finds the retried write blocked on a full pipe with nothing moved yet.
        for (int i = 0; i < 2 && !writer_done.load(); ++i) {
            ::pthread_kill(writer_thread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Nothing to read for this long means the writer is done but its descriptor still open.
        pollfd ready{pipe.read, POLLIN, 0};
        if (::poll(&ready, 1, 30'000) != 1) {
            ADD_FAILURE() << "no end of file: the owned descriptor was not closed";
            break;
        }
        const ssize_t count = ::read(pipe.read, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            EXPECT_EQ(count, 0) << std::error_code(errno, std::system_category()).message();
            break;
        }
        received.append(chunk, static_cast<std::size_t>(count));
    }
    writer.join();
    EXPECT_EQ(written, std::error_code());
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the bytes arrived changed or out of order";
    EXPECT_GT(InterruptingSignal::delivered.load(), delivered_before);
}

TEST(DescriptorSinkTest, ReturnsTheSystemsErrorOfTheFailedWrite)
{
    // A pipe without a reader, with the broken-pipe signal ignored as the runner ignores it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    Pipe broken;
    ::close(std::exchange(broken.read, -1));
    EXPECT_EQ(DescriptorSink(broken.write).write("x"), system_error(EPIPE));
    ::sigaction(SIGPIPE, &previous, nullptr);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(DescriptorSink::adopt(full).write("x"), system_error(ENOSPC));

    EXPECT_EQ(DescriptorSink(-1).write("x"), system_error(EBADF));
    // Nothing to write is no write at all, so no error either.
    EXPECT_EQ(DescriptorSink(-1).write(""), std::error_code());
}

TEST(DescriptorSinkTest, ClosesOnlyTheDescriptorItOwnsOnceWhereverItMoved)
{
    const std::string path = test_support::temporary_path("owned_sink.txt");
    {
        std::ofstream(path) << "old contents, truncated";
    }
    auto created = DescriptorSink::create_file(path);
    ASSERT_TRUE(std::holds_alternative<DescriptorSink>(created));
    DescriptorSink first = std::get<DescriptorSink>(std::move(created));
    const int descriptor = first.descriptor();
    EXPECT_TRUE(first.owns_descriptor());
    EXPECT_EQ(first.write("one "), std::error_code());
    {
        DescriptorSink moved = std::move(first);
        EXPECT_FALSE(first.owns_descriptor());
        EXPECT_EQ(moved.write("two"), std::error_code());
        DescriptorSink replaced(-1);
        replaced = std::move(moved);
        // Moved from either way, a sink has no descriptor and owns nothing.
        EXPECT_EQ(first.descriptor(), -1);
        EXPECT_EQ(moved.descriptor(), -1);
        EXPECT_FALSE(moved.owns_descriptor());
        EXPECT_TRUE(replaced.owns_descriptor());
        EXPECT_TRUE(is_open(descriptor));
        EXPECT_EQ(replaced.write("\n"), std::error_code());
    }
    EXPECT_FALSE(is_open(descriptor));
    EXPECT_EQ(file_contents(path), "one two\n");

    // Assigning over an owning sink closes what it owned.
    auto other = DescriptorSink::create_file(path);
    ASSERT_TRUE(std::holds_alternative<DescriptorSink>(other));
    const int other_descriptor = std::get<DescriptorSink>(other).descriptor();
    std::get<DescriptorSink>(other) = DescriptorSink(-1);
    EXPECT_FALSE(is_open(other_descriptor));

    // A borrowed descriptor stays open.
    Pipe pipe;
    {
        DescriptorSink borrowed(pipe.write);
    }
    EXPECT_TRUE(is_open(pipe.write));

    const auto missing = DescriptorSink::create_file(test_support::temporary_path("no such folder/file"));
    ASSERT_TRUE(std::holds_alternative<std::error_code>(missing));
    EXPECT_EQ(std::get<std::error_code>(missing), system_error(ENOENT));
}

// A created file sits on a high, close-on-exec descriptor: the files a check opens next take the
// lowest free numbers, never the runner's, and a program the check executes does not inherit it.
TEST(DescriptorSinkTest, CreatedFilesSitOutOfReachOfFilesOpenedLater)
{
    const std::string path = test_support::temporary_path("high_sink.txt");
    auto created = DescriptorSink::create_file(path);
    ASSERT_TRUE(std::holds_alternative<DescriptorSink>(created));
    const DescriptorSink& sink = std::get<DescriptorSink>(created);
    EXPECT_GE(sink.descriptor(), 16);
    EXPECT_NE(fcntl(sink.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_LT(next, sink.descriptor());
    close(next);
    std::remove(path.c_str());
}

TEST(AbsolutePathTest, RelativePathsAreTakenAgainstTheWorkingDirectoryNow)
{
    char directory[4096];
    ASSERT_NE(getcwd(directory, sizeof(directory)), nullptr);
    const std::string here = directory;
    const std::string prefix = here == "/" ? "/" : here + "/";
    struct Case {
        std::string path;
        std::string absolute;
    };
    for (const auto& [path, absolute] :
         {Case{"/already/absolute", "/already/absolute"}, Case{"", ""}, Case{"run.log", prefix + "run.log"},
          Case{"sub/dir/file.xml", prefix + "sub/dir/file.xml"}, Case{"../up", prefix + "../up"}}) {
        EXPECT_EQ(runner::io::absolute_path(path), absolute) << path;
    }
}

// The working directory is read whole however long its path: here one of more than 1,000 bytes,
// several times the first guess.
TEST(AbsolutePathTest, AWorkingDirectoryOfAnyLengthIsReadWhole)
{
    // Back to the directory the test started in, and the deep one removed, however the test ends.
    struct Restore {
        int start = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string top = testing::TempDir() + "absolute_path_" + std::to_string(::getpid());
        ~Restore()
        {
            if (start >= 0) {
                (void)::fchdir(start);
                ::close(start);
            }
            std::error_code ignored;
            std::filesystem::remove_all(top, ignored);
        }
    } restore;
    ASSERT_GE(restore.start, 0);
    ASSERT_EQ(::mkdir(restore.top.c_str(), 0700), 0) << restore.top;
    ASSERT_EQ(::chdir(restore.top.c_str()), 0);
    const std::string component(100, 'd');
    for (int level = 0; level < 10; ++level) {
        ASSERT_EQ(::mkdir(component.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(component.c_str()), 0);
    }
    std::string here(8192, '\0');
    ASSERT_NE(::getcwd(here.data(), here.size()), nullptr);
    here.resize(here.find('\0'));
    ASSERT_GT(here.size(), 1000u) << here;
    EXPECT_EQ(runner::io::absolute_path("run.log"), here + "/run.log");
}

TEST(DescriptorSinkTest, IsATerminalOnlyOnATerminal)
{
    Pipe pipe;
    EXPECT_FALSE(DescriptorSink(pipe.write).is_terminal());
    EXPECT_FALSE(DescriptorSink(-1).is_terminal());
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    // Descriptor 0 is a descriptor like any other: standard input on a terminal is one.
    const int saved_input = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_input, 0);
    ASSERT_EQ(::dup2(terminal, STDIN_FILENO), STDIN_FILENO);
    EXPECT_TRUE(DescriptorSink(STDIN_FILENO).is_terminal());
    ASSERT_EQ(::dup2(saved_input, STDIN_FILENO), STDIN_FILENO);
    ::close(saved_input);
    EXPECT_TRUE(DescriptorSink::adopt(terminal).is_terminal());
    ::close(master);
}

TEST(MemorySinkTest, AppendsToTheCallersStringAndIsNoTerminal)
{
    std::string text = "kept:";
    MemorySink sink(text);
    EXPECT_EQ(sink.write("one"), std::error_code());
    EXPECT_EQ(sink.write(""), std::error_code());
    EXPECT_EQ(sink.write(std::string_view("\0two", 4)), std::error_code());
    EXPECT_EQ(text, std::string("kept:one\0two", 12));
    EXPECT_EQ(&sink.text(), &text);
    EXPECT_FALSE(sink.is_terminal());
}

TEST(CaptureBufferSinkTest, WritesAppendUntilTheOutputIsTaken)
{
    runner::capture::CaptureBuffer buffer;
    runner::io::Sink& sink = buffer;
    EXPECT_EQ(sink.write("a"), std::error_code());
    buffer.append("b");
    EXPECT_EQ(sink.write("c"), std::error_code());
    EXPECT_EQ(buffer.take(), "abc");
    EXPECT_EQ(sink.write("late"), std::error_code());
    EXPECT_EQ(buffer.contents(), "");
    EXPECT_FALSE(sink.is_terminal());
}

// Records every write it is given.
class RecordingSink final : public runner::io::Sink {
public:
    std::error_code write(std::string_view bytes) override
    {
        writes.emplace_back(bytes);
        return failure;
    }
    std::vector<std::string> writes;
    std::error_code failure;
};

TEST(OutputSinkTest, WritesThroughAnySinkAndHoldsPiecesForOneWrite)
{
    RecordingSink target;
    runner::report::TerminalColours colours;
    colours.set_foreground[static_cast<std::size_t>(runner::report::Colour::Green)] = "<green>";
    colours.reset = "</>";
    auto sink = runner::report::OutputSink::to(target, colours);
    EXPECT_TRUE(sink.is_terminal());
    EXPECT_EQ(sink.write("plain "), std::error_code());
    sink.hold();
    EXPECT_EQ(sink.set_foreground(runner::report::Colour::Green), std::error_code());
    EXPECT_EQ(sink.write("ok"), std::error_code());
    EXPECT_EQ(sink.reset(), std::error_code());
    EXPECT_EQ(target.writes, std::vector<std::string>{"plain "});
    EXPECT_EQ(sink.release(), std::error_code());
    EXPECT_EQ(target.writes, (std::vector<std::string>{"plain ", "<green>ok</>"}));
    EXPECT_EQ(sink.release(), std::error_code());
    EXPECT_EQ(target.writes.size(), 2U);

    // The sink's error comes back from the write that met it, held or not.
    target.failure = system_error(EPIPE);
    EXPECT_EQ(sink.write("x"), system_error(EPIPE));
    sink.hold();
    EXPECT_EQ(sink.write("y"), std::error_code());
    EXPECT_EQ(sink.release(), system_error(EPIPE));
    EXPECT_EQ(target.writes.back(), "y");

    // Without colours no control string is written.
    RecordingSink plain_target;
    auto plain = runner::report::OutputSink::to(plain_target);
    EXPECT_FALSE(plain.is_terminal());
    EXPECT_EQ(plain.set_foreground(runner::report::Colour::Red), std::error_code());
    EXPECT_EQ(plain.reset(), std::error_code());
    EXPECT_TRUE(plain_target.writes.empty());

    // A memory sink has nothing to gain from holding: what is written is there at once.
    std::string memory_text;
    auto memory = runner::report::OutputSink::memory(memory_text);
    memory.hold();
    EXPECT_EQ(memory.write("at once"), std::error_code());
    EXPECT_EQ(memory_text, "at once");
    EXPECT_EQ(memory.release(), std::error_code());
    EXPECT_EQ(memory_text, "at once");
}

}  // namespace
