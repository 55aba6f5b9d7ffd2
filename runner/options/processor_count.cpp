#include "runner/options/processor_count.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>
#include <variant>
#include <vector>

#include "runner/options/number.hpp"

// The quota lookup runs once at start-up. It reads a handful of small kernel files with plain
// system calls into one reused buffer: stream and path objects cost more than the reads themselves.

namespace runner::options {

namespace {

std::string_view trim(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// The pieces of a text between separators, empty ones included, one at a time.
class Pieces {
public:
    Pieces(std::string_view text, char separator) : rest_(text), separator_(separator) {}

    bool next(std::string_view& piece)
    {
        if (done_) return false;
        const auto at = rest_.find(separator_);
        piece = rest_.substr(0, at);
        if (at == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(at + 1);
        }
        return true;
    }

private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};

bool has_piece(std::string_view list, char separator, std::string_view wanted)
{
    Pieces pieces(list, separator);
    for (std::string_view piece; pieces.next(piece);) {
        if (piece == wanted) return true;
    }
    return false;
}

std::optional<std::uint64_t> to_u64(std::string_view text)
{
    const auto parsed = parse_u64(text);
    if (const auto* value = std::get_if<std::uint64_t>(&parsed)) return *value;
    return std::nullopt;
}

// The components of an absolute cgroup path ("/a/b" gives a, b). A path that climbs out of the
// visible hierarchy ("..", seen from inside a cgroup namespace) gives no components: only the
// hierarchy's root is examined then.
std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    Pieces pieces(path, '/');
    for (std::string_view piece; pieces.next(piece);) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return {};
        components.push_back(piece);
    }
    return components;
}

// A directory and those above it up to a base, held as the deepest path and the lengths at which
// the shallower ones end, top first. Directories never end in '/'; the empty one is "/".
class DirectoryChain {
public:
    DirectoryChain(std::string base, std::span<const std::string_view> components) : deepest_(std::move(base))
    {
        while (!deepest_.empty() && deepest_.back() == '/') deepest_.pop_back();
        ends_.push_back(deepest_.size());
        for (const std::string_view component : components) {
            deepest_ += '/';
            deepest_ += component;
            ends_.push_back(deepest_.size());
        }
    }

    // Every directory of the chain, the base first.
    std::vector<std::string_view> levels() const
    {
        std::vector<std::string_view> levels;
        levels.reserve(ends_.size());
        for (const std::size_t end : ends_) levels.push_back(std::string_view(deepest_).substr(0, end));
        return levels;
    }
    std::string_view deepest() const { return deepest_; }

private:
    std::string deepest_;
    std::vector<std::size_t> ends_;
};

// Reads files with plain system calls into one buffer that the next read reuses.
class FileReader {
public:
    // The whole content of directory/name, valid until the next read; nothing when it cannot be
    // opened or read.
    std::optional<std::string_view> read(std::string_view directory, std::string_view name)
    {
        const int fd = ::open(path_of(directory, name), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        content_.clear();
        char buffer[4096];
        bool complete = false;
        while (true) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                content_.append(buffer, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                complete = count == 0;
                break;
            }
        }
        ::close(fd);
        if (!complete) return std::nullopt;
        return std::string_view(content_);
    }

    bool readable(std::string_view directory, std::string_view name)
    {
        return ::access(path_of(directory, name), R_OK) == 0;
    }

    bool is_directory(std::string_view directory)
    {
        path_.assign(directory.empty() ? std::string_view("/") : directory);
        struct stat status {};
        return ::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

private:
    const char* path_of(std::string_view directory, std::string_view name)
    {
        path_.assign(directory);
        path_ += '/';
        path_ += name;
        return path_.c_str();
    }

    std::string path_;
    std::string content_;
};

std::optional<std::size_t> smaller(std::optional<std::size_t> a, std::optional<std::size_t> b)
{
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The unified hierarchy: the smallest cpu.max limit from /sys/fs/cgroup down to the group.
std::optional<std::size_t> quota_v2(FileReader& files, std::string_view root, std::string_view group_path)
{
    const auto components = path_components(group_path);
    const DirectoryChain chain(std::string(root) + "/sys/fs/cgroup", components);
    // Only a cgroup2 hierarchy has cgroup.controllers in every group.
    if (!files.readable(chain.deepest(), "cgroup.controllers")) return std::nullopt;
    std::optional<std::size_t> quota;
    for (const std::string_view level : chain.levels()) {
        if (const auto text = files.read(level, "cpu.max")) quota = smaller(quota, parse_cpu_max(*text));
    }
    return quota;
}

// Undoes the octal escapes (\040 for a space and so on) of mountinfo fields: a backslash and three
// octal digits. Anything else stays as it is.
std::string unescape_mount_field(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The smallest cfs limit along a chain of cgroup v1 directories.
std::optional<std::size_t> cfs_quota_along(FileReader& files, const DirectoryChain& chain)
{
    std::optional<std::size_t> quota;
    for (const std::string_view level : chain.levels()) {
        const auto quota_text = files.read(level, "cpu.cfs_quota_us");
        // No limit (-1) leaves the period unread: it cannot make one.
        if (!quota_text || !to_u64(trim(*quota_text))) continue;
        // The reader's buffer is reused by the next read.
        const std::string quota_copy(*quota_text);
        if (const auto period_text = files.read(level, "cpu.cfs_period_us")) {
            quota = smaller(quota, parse_cfs_quota(quota_copy, *period_text));
        }
    }
    return quota;
}

// The usual mount points of the cgroup v1 cpu controller.
constexpr std::string_view usual_cpu_mounts[] = {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"};

// A cgroup v1 hierarchy: the smallest cfs limit from the hierarchy's mount down to the group.
std::optional<std::size_t> quota_v1(FileReader& files, std::string_view root, std::string_view group_path)
{
    const auto group = path_components(group_path);

    // Asking the kernel for the mount table costs more than all the rest, so a usual place answers
    // first when it is certain to be right: the cpu controller's hierarchy (it has the cfs files)
    // mounted from the hierarchy's root (only the root has cgroup.sane_behavior), where the group
    // path, taken as it is, names the process's group.
    for (const std::string_view place : usual_cpu_mounts) {
        std::string mount = std::string(root) + std::string(place);
        if (!files.readable(mount, "cgroup.sane_behavior") || !files.readable(mount, "cpu.cfs_period_us")) continue;
        const DirectoryChain chain(std::move(mount), group);
        // The mount is a directory, as the files just found in it show.
        if (group.empty() || files.is_directory(chain.deepest())) return cfs_quota_along(files, chain);
    }

    struct Candidate {
        std::string mount;
        std::vector<std::string_view> components;
    };
    std::vector<Candidate> candidates;

    // The mount named by mountinfo, the group path taken relative to the hierarchy path mounted
    // there (a container often sees its own group as the mount's root).
    std::optional<CgroupMount> mount;
    if (const auto mountinfo = files.read(std::string(root) + "/proc/self", "mountinfo")) {
        mount = find_cpu_cgroup_mount(*mountinfo);
    }
    if (mount) {
        const auto mounted = path_components(mount->root);
        if (mounted.size() <= group.size() && std::equal(mounted.begin(), mounted.end(), group.begin())) {
            const std::string_view point = mount->mount_point;
            candidates.push_back({std::string(root) + (point.starts_with('/') ? "" : "/") + mount->mount_point,
                                  std::vector<std::string_view>(
                                      group.begin() + static_cast<std::ptrdiff_t>(mounted.size()), group.end())});
        }
    }
    // The usual places, the group path taken as it is.
    for (const std::string_view place : usual_cpu_mounts)
        candidates.push_back({std::string(root) + std::string(place), group});

    for (Candidate& candidate : candidates) {
        const DirectoryChain chain(std::move(candidate.mount), candidate.components);
        // The first hierarchy that exists is the right one.
        if (files.is_directory(chain.deepest())) return cfs_quota_along(files, chain);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> quota_processors(std::uint64_t quota, std::uint64_t period)
{
    if (period == 0) return std::nullopt;
    const std::uint64_t rounded_up = quota / period + (quota % period != 0 ? 1 : 0);
    const std::uint64_t at_least_one = std::max<std::uint64_t>(rounded_up, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(at_least_one, std::numeric_limits<std::size_t>::max()));
}

std::optional<std::size_t> parse_cpu_max(std::string_view text)
{
    const std::string_view line = trim(text.substr(0, text.find('\n')));
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // The quota "max" (no limit) is not a number and so gives nothing as well.
    const auto quota = to_u64(line.substr(0, space));
    const auto period = to_u64(trim(line.substr(space + 1)));
    if (!quota || !period) return std::nullopt;
    return quota_processors(*quota, *period);
}

std::optional<std::size_t> parse_cfs_quota(std::string_view quota_text, std::string_view period_text)
{
    // The quota -1 (no limit) is not an unsigned number and so gives nothing as well.
    const auto quota = to_u64(trim(quota_text));
    const auto period = to_u64(trim(period_text));
    if (!quota || !period) return std::nullopt;
    return quota_processors(*quota, *period);
}

std::optional<CgroupMembership> parse_proc_cgroup(std::string_view text)
{
    std::optional<CgroupMembership> unified;
    Pieces lines(text, '\n');
    for (std::string_view line; lines.next(line);) {
        // "hierarchy-ID:controller-list:cgroup-path"; the path may itself contain ':'.
        const auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        const auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view hierarchy = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (has_piece(controllers, ',', "cpu")) {
            return CgroupMembership{CgroupMembership::Version::V1, std::string(path)};
        }
        if (hierarchy == "0" && controllers.empty() && !unified) {
            unified = CgroupMembership{CgroupMembership::Version::V2, std::string(path)};
        }
    }
    return unified;
}

std::optional<CgroupMount> find_cpu_cgroup_mount(std::string_view mountinfo)
{
    Pieces lines(mountinfo, '\n');
    for (std::string_view line; lines.next(line);) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS"
        std::string_view fields[4];  // ROOT, MOUNT-POINT, TYPE, SUPER-OPTIONS
        std::size_t index = 0;
        std::size_t after_separator = 0;  // fields seen after the "-", once it has been seen
        bool separated = false;
        Pieces pieces(line, ' ');
        for (std::string_view piece; pieces.next(piece); ++index) {
            if (index == 3) fields[0] = piece;
            if (index == 4) fields[1] = piece;
            if (separated) {
                ++after_separator;
                if (after_separator == 1) fields[2] = piece;
                if (after_separator == 3) fields[3] = piece;
            } else if (index >= 6 && piece == "-") {
                separated = true;
            }
        }
        if (index < 10 || after_separator < 3) continue;
        if (fields[2] != "cgroup" || !has_piece(fields[3], ',', "cpu")) continue;
        return CgroupMount{unescape_mount_field(fields[1]), unescape_mount_field(fields[0])};
    }
    return std::nullopt;
}

std::optional<std::size_t> cgroup_quota_processors(const std::filesystem::path& root)
{
    std::string_view base = root.native();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    FileReader files;
    const auto cgroup = files.read(std::string(base) + "/proc/self", "cgroup");
    if (!cgroup) return std::nullopt;
    const auto membership = parse_proc_cgroup(*cgroup);
    if (!membership) return std::nullopt;
    switch (membership->version) {
    case CgroupMembership::Version::V1: return quota_v1(files, base, membership->path);
    case CgroupMembership::Version::V2: return quota_v2(files, base, membership->path);
    }
    return std::nullopt;
}

std::optional<std::size_t> affinity_processors()
{
    // Masks larger than the fixed cpu_set_t need a dynamically sized set; grow until it fits.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(count)) : std::nullopt;
        if (error != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> available_processors()
{
    std::optional<std::size_t> count = affinity_processors();
    if (!count) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        if (online > 0) count = static_cast<std::size_t>(online);
    }
    if (!count) return std::nullopt;
    // A quota gives at least one processor, so with one there is nothing to read.
    if (*count == 1) return count;
    if (const auto quota = cgroup_quota_processors("/")) count = std::min(*count, *quota);
    return count;
}

}  // namespace runner::options
