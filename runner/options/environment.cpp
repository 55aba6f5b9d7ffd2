#include "runner/options/environment.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "runner/options/number.hpp"
#include "runner/text/utf8.hpp"

namespace runner::options {

namespace {

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts) out += part;
    return out;
}

std::string_view trim(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Splits at every `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    while (true) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

bool contains(const std::vector<std::string_view>& pieces, std::string_view wanted)
{
    return std::find(pieces.begin(), pieces.end(), wanted) != pieces.end();
}

std::optional<std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

bool directory_exists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The components of an absolute cgroup path ("/a/b" gives a, b). A path that climbs out of the
// visible hierarchy ("..", seen from inside a cgroup namespace) gives no components: only the
// hierarchy's root is examined then.
std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    for (const std::string_view piece : split(path, '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return {};
        components.push_back(piece);
    }
    return components;
}

// `base` and each directory below it on the way to `components`, top first.
std::vector<std::filesystem::path> directory_chain(const std::filesystem::path& base,
                                                   const std::vector<std::string_view>& components)
{
    std::vector<std::filesystem::path> chain{base};
    for (const std::string_view component : components) chain.push_back(chain.back() / component);
    return chain;
}

std::optional<std::size_t> smaller(std::optional<std::size_t> a, std::optional<std::size_t> b)
{
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<std::size_t> quota_v2(const std::filesystem::path& root, std::string_view group_path)
{
    const std::filesystem::path base = root / "sys/fs/cgroup";
    const auto chain = directory_chain(base, path_components(group_path));
    // Only a cgroup2 hierarchy has cgroup.controllers in every group.
    if (!read_file(chain.back() / "cgroup.controllers")) return std::nullopt;
    std::optional<std::size_t> quota;
    for (const auto& directory : chain) {
        if (const auto text = read_file(directory / "cpu.max")) quota = smaller(quota, parse_cpu_max(*text));
    }
    return quota;
}

// Undoes the octal escapes (\040 for a space and so on) of mountinfo fields.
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

std::optional<std::size_t> quota_v1(const std::filesystem::path& root, std::string_view group_path)
{
    struct Candidate {
        std::filesystem::path mount;
        std::vector<std::string_view> components;
    };
    const auto group = path_components(group_path);
    std::vector<Candidate> candidates;

    // The mount named by mountinfo, the group path taken relative to the hierarchy path mounted
    // there (a container often sees its own group as the mount's root).
    std::optional<CgroupMount> mount;
    if (const auto mountinfo = read_file(root / "proc/self/mountinfo")) mount = find_cpu_cgroup_mount(*mountinfo);
    if (mount) {
        const auto mounted = path_components(mount->root);
        if (mounted.size() <= group.size() && std::equal(mounted.begin(), mounted.end(), group.begin())) {
            candidates.push_back({root / std::filesystem::path(mount->mount_point).relative_path(),
                                  std::vector<std::string_view>(
                                      group.begin() + static_cast<std::ptrdiff_t>(mounted.size()), group.end())});
        }
    }
    // The usual places, the group path taken as it is.
    candidates.push_back({root / "sys/fs/cgroup/cpu,cpuacct", group});
    candidates.push_back({root / "sys/fs/cgroup/cpu", group});

    for (const Candidate& candidate : candidates) {
        const auto chain = directory_chain(candidate.mount, candidate.components);
        if (!directory_exists(chain.back())) continue;
        std::optional<std::size_t> quota;
        for (const auto& directory : chain) {
            const auto quota_text = read_file(directory / "cpu.cfs_quota_us");
            const auto period_text = read_file(directory / "cpu.cfs_period_us");
            if (quota_text && period_text) quota = smaller(quota, parse_cfs_quota(*quota_text, *period_text));
        }
        // The first hierarchy that exists is the right one.
        return quota;
    }
    return std::nullopt;
}

// Whole milliseconds as a duration. Durations hold signed 64-bit nanoseconds (some 292 years);
// longer spans saturate.
std::chrono::nanoseconds millis_to_duration(std::uint64_t millis)
{
    using Rep = std::chrono::nanoseconds::rep;
    constexpr auto max_millis = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / 1'000'000;
    if (millis > max_millis) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<Rep>(millis) * 1'000'000);
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const
{
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!runner::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const
{
    const auto found = variables_.find(name);
    if (found == variables_.end() || !runner::text::is_valid_utf8(found->second)) return std::nullopt;
    return found->second;
}

bool read_flag(const Environment& environment, std::string_view name)
{
    const auto value = environment.get(name);
    return value.has_value() && *value != "0";
}

std::variant<std::optional<std::uint64_t>, FatalStop> read_shuffle_seed(const Environment& environment)
{
    const auto value = environment.get(shuffle_seed_variable);
    if (!value) return std::optional<std::uint64_t>{};
    const auto parsed = parse_u64(*value);
    if (const auto* seed = std::get_if<std::uint64_t>(&parsed)) return std::optional<std::uint64_t>{*seed};
    return FatalStop{concat({shuffle_seed_variable, " is `", *value, "`, should be a number."})};
}

std::variant<std::optional<DurationThresholds>, FatalStop> read_thresholds(const Environment& environment,
                                                                           std::string_view variable)
{
    const auto value = environment.get(variable);
    if (!value) return std::optional<DurationThresholds>{};
    const std::string_view text = *value;
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return FatalStop{
            concat({"Duration variable ", variable, " expected to have 2 numbers separated by comma, but got ", text})};
    }
    const std::string_view parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    std::uint64_t millis[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const auto parsed = parse_u64(parts[k]);
        const auto* number = std::get_if<std::uint64_t>(&parsed);
        if (number == nullptr) {
            return FatalStop{
                concat({"Duration value in variable ", variable, " is expected to be a number, but got ", parts[k]})};
        }
        millis[k] = *number;
    }
    if (millis[1] < millis[0]) {
        return FatalStop{"Test execution warn time should be less or equal to the critical time"};
    }
    return std::optional<DurationThresholds>{
        DurationThresholds{millis_to_duration(millis[0]), millis_to_duration(millis[1])}};
}

std::variant<TimeLimits, FatalStop> read_time_limits(const Environment& environment, bool fail_on_excess)
{
    TimeLimits limits;
    limits.fail_on_excess = fail_on_excess;
    const struct {
        std::string_view variable;
        DurationThresholds TimeLimits::*field;
        DurationThresholds fallback;
    } kinds[] = {
        {unit_time_variable, &TimeLimits::unit, default_unit_thresholds},
        {integration_time_variable, &TimeLimits::integration, default_integration_thresholds},
        {doc_time_variable, &TimeLimits::documentation, default_documentation_thresholds},
    };
    for (const auto& kind : kinds) {
        auto read = read_thresholds(environment, kind.variable);
        if (auto* stop = std::get_if<FatalStop>(&read)) return std::move(*stop);
        limits.*kind.field = std::get<std::optional<DurationThresholds>>(read).value_or(kind.fallback);
    }
    return limits;
}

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
    const std::string_view quota_text = line.substr(0, space);
    const std::string_view period_text = trim(line.substr(space + 1));
    if (quota_text == "max") return std::nullopt;
    const auto quota = parse_u64(quota_text);
    const auto period = parse_u64(period_text);
    if (!std::holds_alternative<std::uint64_t>(quota) || !std::holds_alternative<std::uint64_t>(period)) {
        return std::nullopt;
    }
    return quota_processors(std::get<std::uint64_t>(quota), std::get<std::uint64_t>(period));
}

std::optional<std::size_t> parse_cfs_quota(std::string_view quota_text, std::string_view period_text)
{
    // The quota -1 (no limit) is not an unsigned number and so gives nothing as well.
    const auto quota = parse_u64(trim(quota_text));
    const auto period = parse_u64(trim(period_text));
    if (!std::holds_alternative<std::uint64_t>(quota) || !std::holds_alternative<std::uint64_t>(period)) {
        return std::nullopt;
    }
    return quota_processors(std::get<std::uint64_t>(quota), std::get<std::uint64_t>(period));
}

std::optional<CgroupMembership> parse_proc_cgroup(std::string_view text)
{
    std::optional<CgroupMembership> unified;
    for (const std::string_view line : split(text, '\n')) {
        // "hierarchy-ID:controller-list:cgroup-path"; the path may itself contain ':'.
        const auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        const auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view hierarchy = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (contains(split(controllers, ','), "cpu")) {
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
    for (const std::string_view line : split(mountinfo, '\n')) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS"
        const auto fields = split(line, ' ');
        if (fields.size() < 10) continue;
        const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (std::distance(separator, fields.end()) < 4) continue;
        const std::string_view type = separator[1];
        const std::string_view super_options = separator[3];
        if (type != "cgroup" || !contains(split(super_options, ','), "cpu")) continue;
        return CgroupMount{unescape_mount_field(fields[4]), unescape_mount_field(fields[3])};
    }
    return std::nullopt;
}

std::optional<std::size_t> cgroup_quota_processors(const std::filesystem::path& root)
{
    const auto cgroup = read_file(root / "proc/self/cgroup");
    if (!cgroup) return std::nullopt;
    const auto membership = parse_proc_cgroup(*cgroup);
    if (!membership) return std::nullopt;
    switch (membership->version) {
    case CgroupMembership::Version::V1: return quota_v1(root, membership->path);
    case CgroupMembership::Version::V2: return quota_v2(root, membership->path);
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
    if (const auto quota = cgroup_quota_processors("/")) count = std::min(*count, *quota);
    return count;
}

std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment,
                                                          std::optional<std::size_t> processors)
{
    if (const auto value = environment.get(threads_variable)) {
        const auto parsed = parse_word(*value);
        if (const auto* number = std::get_if<std::size_t>(&parsed); number && *number > 0) return *number;
        return FatalStop{concat({threads_variable, " is `", *value, "`, should be a positive integer."})};
    }
    return std::max<std::size_t>(processors.value_or(1), 1);
}

std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment)
{
    // The processors are counted only when the variable leaves the choice to them.
    if (environment.get(threads_variable)) return default_worker_count(environment, std::nullopt);
    return default_worker_count(environment, available_processors());
}

}  // namespace runner::options
