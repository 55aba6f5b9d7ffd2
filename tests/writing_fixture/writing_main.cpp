// A runner of checks written with <profile_check/check.hpp>, entered as such a runner is.
#include <profile_check/check.hpp>

int main(int argc, char** argv) { return prc::run_declared_checks(argc, argv); }
