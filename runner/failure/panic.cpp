#include "runner/failure/panic.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "runner/failure/reporting_steps.hpp"
#include "runner/text/demangle.hpp"

namespace runner::failure {

std::string to_string(const SourcePosition& position)
{
    std::string out(position.file);
    out += ':';
    out += std::to_string(position.line);
    out += ':';
    out += std::to_string(position.column);
    return out;
}

PanicValue PanicValue::fixed(StaticText text) { return PanicValue(Content(std::in_place_index<0>, text.view())); }

PanicValue PanicValue::built(std::function<std::string()> build)
{
    auto state = std::make_shared<Built>();
    state->build = std::move(build);
    return PanicValue(Content(std::in_place_index<1>, std::move(state)));
}

PanicValue PanicValue::built(std::string text)
{
    auto state = std::make_shared<Built>();
    state->text = std::move(text);
    return PanicValue(Content(std::in_place_index<1>, std::move(state)));
}

PanicValue PanicValue::object(std::any payload)
{
    return PanicValue(Content(std::in_place_index<2>, std::make_shared<const std::any>(std::move(payload))));
}

std::optional<std::string_view> PanicValue::text() const
{
    if (const auto* fixed = std::get_if<0>(&content_)) return *fixed;
    if (const auto* built = std::get_if<1>(&content_)) {
        Built& state = **built;
        std::call_once(state.once, [&state] {
            if (!state.build) return;
            // A failure report must not fail: a text that cannot be built (memory ran out) reads
            // as a fixed one.
            try {
                state.text = state.build();
            } catch (const std::exception&) {
                state.unavailable = true;
            }
            state.build = nullptr;
        });
        if (state.unavailable) return unavailable_text;
        return std::string_view(state.text);
    }
    return std::nullopt;
}

std::optional<std::string_view> PanicValue::fixed_text() const
{
    if (const auto* fixed = std::get_if<0>(&content_)) return *fixed;
    return std::nullopt;
}

const std::any* PanicValue::object_payload() const
{
    if (const auto* object = std::get_if<2>(&content_)) return object->get();
    return nullptr;
}

// Kept out of line: a short trace recognises the raise by its own frame.
[[gnu::noinline]] void raise_panic(PanicValue value, SourcePosition position)
{
    // Another exception already propagating means this raise comes from clean-up code; should the
    // panic leave that code, the terminate handler reports it as a panic during cleanup.
    const bool during_cleanup = std::uncaught_exceptions() > 0;
    detail::run_reporting_steps(value, position, true, false);
    throw Panic(std::move(value), position, during_cleanup);
}

void panic(StaticText literal, SourceLocation at) { raise_panic(PanicValue::fixed(literal), SourcePosition::from(at)); }

[[gnu::noinline]] void call_through_marker(void (*body)(void*), void* context)
{
    body(context);
    // Keeps the call from becoming a tail call, so the marker frame stays on the stack.
    asm volatile("" ::: "memory");
}

namespace detail {

void receive_panic() noexcept { uncount_panic(); }

namespace {

std::string current_exception_type_name()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown exception";
    return text::demangle(type->name());
}

std::string current_exception_text()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return current_exception_type_name();
    }
}

}  // namespace

[[gnu::noinline]] Panic receive_foreign_exception(SourcePosition position)
{
    // Building the text may fail as the exception did (std::bad_alloc): the report then reads as a
    // fixed text, and the catch point still receives a panic.
    PanicValue value = PanicValue::fixed(PanicValue::unavailable_text);
    try {
        value = PanicValue::built(current_exception_text());
    } catch (const std::exception&) {
    }
    run_reporting_steps(value, position, true, false);
    uncount_panic();
    return Panic(std::move(value), position);
}

}  // namespace detail

}  // namespace runner::failure
