// Raising a panic: the one way every failure of the system leaves the failing operation.
//
// A panic travels as a C++ exception of type `Panic`. Only the runner's catch points catch it;
// everything on the way runs its clean-up through ordinary unwinding. `Panic` deliberately does not
// derive from std::exception, so a `catch (const std::exception&)` elsewhere cannot swallow it.
#pragma once

#include <source_location>
#include <string_view>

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

}  // namespace runner::failure
