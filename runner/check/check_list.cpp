#include "runner/check/check_list.hpp"
