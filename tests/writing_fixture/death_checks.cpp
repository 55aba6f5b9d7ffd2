// Death checks: bodies that end their process, each in a child process of its own.
#include <profile_check/check.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace writing::death {

PRC_CHECK(exits_as_expected, prc::exits_with(3))
{
    std::puts("leaving with 3");
    std::exit(3);
}

PRC_CHECK(aborts_as_expected, prc::killed_by(SIGABRT)) { std::abort(); }

PRC_CHECK(returns_instead, prc::exits_with(3)) { std::puts("returning"); }

PRC_CHECK(exits_instead_of_dying, prc::killed_by(SIGSEGV))
{
    std::fputs("to standard error\n", stderr);
    std::exit(0);
}

PRC_CHECK(panics_in_the_child, prc::exits_with(0)) { prc::panic("the child panicked"); }

struct Resource {
    int handle = 5;
};

PRC_CHECK_F(Resource, a_fixture_dies_too, prc::exits_with(5)) { std::exit(handle); }

// Killed, but not by the signal its mark names.
PRC_CHECK(another_signal_kills_it, prc::killed_by(SIGABRT)) { (void)std::raise(SIGKILL); }

}  // namespace writing::death
