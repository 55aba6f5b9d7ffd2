// Raising a panic: the one way every failure of the system leaves the failing operation.
//
// A panic travels as a C++ exception of type `Panic`. Only the runner's catch points catch it;
// everything on the way runs its clean-up through ordinary unwinding. `Panic` deliberately does not
// derive from std::exception, so a `catch (const std::exception&)` elsewhere cannot swallow it.
#pragma once

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "runner/failure/panic_value.hpp"
#include "runner/failure/source_position.hpp"

namespace runner::failure {

class Panic {
public:
    Panic(PanicValue value, SourcePosition position) : value_(std::move(value)), position_(position) {}

    const PanicValue& value() const noexcept { return value_; }
    PanicValue& value() noexcept { return value_; }
    const SourcePosition& position() const noexcept { return position_; }

private:
    PanicValue value_;
    SourcePosition position_;
};

// Raises `value` as a panic at `position`. Every failure of the system goes through here.
[[noreturn]] void raise_panic(PanicValue value, SourcePosition position);

// Raises a panic with a literal message at the caller's position.
[[noreturn]] void panic(std::string_view literal, std::source_location at = std::source_location::current());

// Runs `body` inside a catch point: nothing when it returned, else the panic it raised. This is the
// one place where panics are caught.
template <class Body>
std::optional<Panic> catch_panic(Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (Panic& raised) {
        return std::move(raised);
    }
    return std::nullopt;
}

// Calls `body(context)` through the marker frame: a short stack trace shows only the frames above
// it. The runner calls every check function and every worker thread's main routine through it.
void call_through_marker(void (*body)(void*), void* context);

template <class Body>
void call_through_marker(Body& body)
{
    call_through_marker([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace runner::failure
