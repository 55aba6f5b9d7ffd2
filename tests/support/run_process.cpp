#include "tests/support/run_process.hpp"
