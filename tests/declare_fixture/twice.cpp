// A check declared under a name that outcomes.cpp declares too; linked into a runner of its own.
#include "runner/check/declare.hpp"

namespace declared::outcomes {

PRC_CHECK(passes) {}

}  // namespace declared::outcomes
