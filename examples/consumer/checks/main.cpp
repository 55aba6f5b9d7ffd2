// The check executable: the runner with every check declared in this project's files.
#include <profile_check/check.hpp>

int main(int argc, char** argv) { return prc::run_declared_checks(argc, argv); }
