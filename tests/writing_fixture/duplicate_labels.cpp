// A table whose rows share a label; linked into a runner of its own, which must refuse to start.
#include <profile_check/check.hpp>

#include <string_view>

namespace writing {

struct Row {
    std::string_view name;
};
constexpr Row twice[] = {{"same"}, {"other"}, {"same"}};

PRC_CHECK_TABLE(labelled_twice, twice, row) { prc::assert_true(!row.name.empty()); }

}  // namespace writing
