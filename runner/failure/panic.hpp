// Raising a panic: the one way every failure of the system leaves the failing operation, and the
// one place where a panic is caught.
//
// A panic travels as a C++ exception of type `Panic`. Only `catch_panic` catches it; everything on
// the way runs its clean-up through ordinary unwinding. `Panic` deliberately does not derive from
// std::exception, so a `catch (const std::exception&)` elsewhere cannot swallow it.
//
// `raise_panic` writes the failure report (see panic_handler.hpp) before the exception is thrown,
// and counts the panic as in progress on its thread until a catch point receives it.
#pragma once

#include <cxxabi.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include "runner/failure/source_location.hpp"

#include "runner/failure/panic_value.hpp"
#include "runner/failure/source_position.hpp"
#include "runner/failure/static_text.hpp"

namespace runner::failure {

class Panic {
public:
    Panic(PanicValue value, SourcePosition position, bool raised_during_cleanup = false)
        : value_(std::move(value)), position_(position), raised_during_cleanup_(raised_during_cleanup)
    {
    }

    const PanicValue& value() const noexcept { return value_; }
    PanicValue& value() noexcept { return value_; }
    const SourcePosition& position() const noexcept { return position_; }
    // Whether another exception was propagating on the raising thread when this one was raised:
    // then the panic came from clean-up code, typically a destructor.
    bool raised_during_cleanup() const noexcept { return raised_during_cleanup_; }

private:
    PanicValue value_;
    SourcePosition position_;
    bool raised_during_cleanup_;
};

// Raises `value` as a panic at `position`: writes the failure report, then throws. Every failure of
// the system goes through here.
[[noreturn]] void raise_panic(PanicValue value, SourcePosition position);

// Raises a panic with a literal message at the caller's position.
[[noreturn]] void panic(StaticText literal, SourceLocation at = PRC_CURRENT_LOCATION);

// Raises a panic with an assembled message at the caller's position. Only a std::string binds here,
// so a literal goes to the overload above and keeps its fixed text.
template <class Text>
requires std::is_same_v<std::remove_cvref_t<Text>, std::string>
[[noreturn]] void panic(Text&& message, SourceLocation at = PRC_CURRENT_LOCATION)
{
    raise_panic(PanicValue::built(std::string(std::forward<Text>(message))), SourcePosition::from(at));
}

namespace detail {

// A catch point received a panic raised by `raise_panic`: it is no longer in progress.
void receive_panic() noexcept;

// A catch point received an exception that is not a panic. It is reported now, as a panic at
// `position` whose text is the exception's what() (or its type's name when it has none), and handed
// back as that panic. Must be called from inside the handler that caught the exception.
Panic receive_foreign_exception(SourcePosition position);

}  // namespace detail

// Runs `body` inside a catch point: nothing when it returned, else the panic it raised. This is the
// one place where panics are caught; the entry, the executor and the tests all use it.
//
// An exception that is not a panic (std::runtime_error, a thrown int) is received as a panic too:
// its failure report is written when it is caught, since its throw cannot be seen, and names `at`,
// the position of the call of catch_panic, or the position given in its place. The forced unwinding of a cancelled or
// exiting thread is let through.
template <class Body>
std::optional<Panic> catch_panic(Body&& body, SourcePosition at)
{
    try {
        std::forward<Body>(body)();
    } catch (Panic& raised) {
        detail::receive_panic();
        return std::move(raised);
    } catch (...) {
        // The forced unwinding of a cancelled or exiting thread carries no C++ exception object, so
        // it has no type; it is told apart by that rather than caught by its class, whose handler
        // would bind a reference to no object.
        if (abi::__cxa_current_exception_type() == nullptr) throw;
        return detail::receive_foreign_exception(at);
    }
    return std::nullopt;
}

template <class Body>
std::optional<Panic> catch_panic(Body&& body, SourceLocation at = PRC_CURRENT_LOCATION)
{
    return catch_panic(std::forward<Body>(body), SourcePosition::from(at));
}

// Calls `body(context)` through the marker frame: a short stack trace shows only the frames above
// it. The runner calls every check function and every worker thread's main routine through it.
void call_through_marker(void (*body)(void*), void* context);

namespace detail {

// Calls the body handed to `call_through_marker`. A short trace leaves this frame out along with the
// marker, so it shows the called function and nothing of the caller's glue.
template <class Body>
[[gnu::noinline]] void marker_trampoline(void* context)
{
    (*static_cast<Body*>(context))();
}

}  // namespace detail

template <class Body>
void call_through_marker(Body& body)
{
    call_through_marker(&detail::marker_trampoline<Body>, &body);
}

}  // namespace runner::failure
