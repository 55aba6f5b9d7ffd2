/*
 * Both functions share one directory object in a function-local static; temporary_path only joins
 * a name to its path and creates no file.
 */
#include "tests/support/temporary_directory.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

namespace {

class OwnDirectory {
public:
    OwnDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
        if (!pattern.ends_with('/')) pattern += '/';
        pattern += "prc-test-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy:
        // TMPDIR=/var/tmp gives /var/tmp/prc-test- plus six characters.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = name.data();
    }
    OwnDirectory(const OwnDirectory&) = delete;
    OwnDirectory& operator=(const OwnDirectory&) = delete;
    ~OwnDirectory()
    {
        // With an error_code, a failed removal is reported there instead of thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& temporary_directory()
{
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static const OwnDirectory directory;
    return directory.path();
}

std::string temporary_path(std::string_view name)
{
    std::string path = temporary_directory();
    path += '/';
    path += name;
    return path;
}

}  // namespace test_support
