// Declarations in a second translation unit: linked in another order than their names sort in.
#include "runner/check/declare.hpp"

namespace declared::alpha {

PRC_CHECK(first_by_name) {}

}  // namespace declared::alpha

PRC_CHECK(at_global_scope) {}
