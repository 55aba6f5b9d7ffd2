// The value a panic carries: a fixed text, a text built on first use, or an object of any type.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>

namespace runner::failure {

class PanicValue {
public:
    // A literal message; the text must outlive the panic (string literals do).
    static PanicValue fixed(std::string_view text);
    // A message assembled by `build` the first time it is asked for, then kept.
    static PanicValue built(std::function<std::string()> build);
    // A message that is already assembled.
    static PanicValue built(std::string text);
    // Any other payload; reporting code knows only its type.
    static PanicValue object(std::any payload);

    // The fixed or built text (building it now if needed); nothing for an object payload.
    std::optional<std::string_view> text() const;
    // The fixed text only: never runs a builder, so it is safe on abort paths.
    std::optional<std::string_view> fixed_text() const;
    // The payload of an object value, else null.
    const std::any* object_payload() const;

private:
    struct Built {
        std::function<std::string()> build;
        mutable std::optional<std::string> text;
    };
    explicit PanicValue(std::variant<std::string_view, Built, std::any> content) : content_(std::move(content)) {}

    std::variant<std::string_view, Built, std::any> content_;
};

}  // namespace runner::failure
