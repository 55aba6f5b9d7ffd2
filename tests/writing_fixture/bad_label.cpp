// A table whose row label is no name piece; linked into a runner of its own, which must refuse to
// start.
#include <profile_check/check.hpp>

#include <string_view>

namespace writing {

struct Row {
    std::string_view name;
};
constexpr Row spaced[] = {{"fine"}, {"not fine"}};

PRC_CHECK_TABLE(badly_labelled, spaced, row) { prc::assert_true(!row.name.empty()); }

}  // namespace writing
