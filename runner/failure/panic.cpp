#include "runner/failure/panic.hpp"

#include <string>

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

PanicValue PanicValue::fixed(std::string_view text) { return PanicValue(text); }

PanicValue PanicValue::built(std::function<std::string()> build) { return PanicValue(Built{std::move(build), {}}); }

PanicValue PanicValue::built(std::string text) { return PanicValue(Built{{}, std::move(text)}); }

PanicValue PanicValue::object(std::any payload) { return PanicValue(std::move(payload)); }

std::optional<std::string_view> PanicValue::text() const
{
    if (const auto* fixed = std::get_if<std::string_view>(&content_)) return *fixed;
    if (const auto* built = std::get_if<Built>(&content_)) {
        if (!built->text) built->text = built->build();
        return *built->text;
    }
    return std::nullopt;
}

std::optional<std::string_view> PanicValue::fixed_text() const
{
    if (const auto* fixed = std::get_if<std::string_view>(&content_)) return *fixed;
    return std::nullopt;
}

const std::any* PanicValue::object_payload() const { return std::get_if<std::any>(&content_); }

void raise_panic(PanicValue value, SourcePosition position)
{
    throw Panic(std::move(value), position);
}

[[gnu::noinline]] void call_through_marker(void (*body)(void*), void* context)
{
    body(context);
    // Keeps the call from becoming a tail call, so the marker frame stays on the stack.
    asm volatile("" ::: "memory");
}

void panic(std::string_view literal, std::source_location at)
{
    raise_panic(PanicValue::fixed(literal), SourcePosition::from(at));
}

}  // namespace runner::failure
