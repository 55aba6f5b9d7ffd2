// The message that ends a listing or a run stopped by an I/O error: the error's description, its
// number and the name of its kind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "runner/entry/runner_main.hpp"

namespace {

std::string message_for(int code)
{
    return runner::entry::io_error_message(std::error_code(code, std::system_category()));
}

TEST(IoErrorMessageTest, NamesTheKindOfEveryErrorItKnows)
{
    const struct {
        int code;
        const char* kind;
    } kinds[] = {
        {EPIPE, "BrokenPipe"},
        {ENOSPC, "StorageFull"},
        {EDQUOT, "QuotaExceeded"},
        {EFBIG, "FileTooLarge"},
        {EACCES, "PermissionDenied"},
        {EPERM, "PermissionDenied"},
        {ENOENT, "NotFound"},
        {EEXIST, "AlreadyExists"},
        {EISDIR, "IsADirectory"},
        {ENOTDIR, "NotADirectory"},
        {EROFS, "ReadOnlyFilesystem"},
        {EINTR, "Interrupted"},
        {EAGAIN, "WouldBlock"},
        {EINVAL, "InvalidInput"},
        {ECONNRESET, "ConnectionReset"},
        {ENAMETOOLONG, "InvalidFilename"},
        // Everything else is Other.
        {EIO, "Other"},
        {ELOOP, "Other"},
        {ENOEXEC, "Other"},
        {0, "Other"},
        {99999, "Other"},
    };
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(message_for(row.code),
                  "error: io error when listing tests: " + std::system_category().message(row.code) + " (os error " +
                      std::to_string(row.code) + ", kind " + row.kind + ")\n");
    }
    EXPECT_EQ(message_for(EROFS),
              "error: io error when listing tests: Read-only file system (os error 30, kind ReadOnlyFilesystem)\n");
}

// An error that does not come from the operating system has no number and no kind.
TEST(IoErrorMessageTest, OtherErrorsAreDescribedOnly)
{
    EXPECT_EQ(runner::entry::io_error_message(std::make_error_code(std::io_errc::stream)),
              "error: io error when listing tests: " + std::make_error_code(std::io_errc::stream).message() + "\n");
}

}  // namespace
