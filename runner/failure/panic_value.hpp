// The value a panic carries: a fixed text, a text built on first use, or an object of any type.
//
// Lifetimes: a fixed text is a `StaticText`, so it lives as long as the process. A built text is
// owned by the value; the view returned by `text()` stays valid as long as the value or any copy of
// it lives (copies share the one built text, so moving or copying the value keeps the view valid).
//
// Threads: a value and its copies may be read from any number of threads at once. `text()` runs the
// builder at most once across all copies; concurrent callers wait for that one run. The builder
// itself must not touch the value.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/failure/static_text.hpp"

namespace runner::failure {

class PanicValue {
public:
    // A literal message, or a constant in static storage.
    static PanicValue fixed(StaticText text);
    // A message assembled by `build` the first time it is asked for, then kept.
    static PanicValue built(std::function<std::string()> build);
    // A message that is already assembled.
    static PanicValue built(std::string text);
    // Any other payload; reporting code knows only its type.
    static PanicValue object(std::any payload);

    // The fixed or built text (building it now if needed); nothing for an object payload. Never
    // throws: a builder that fails gives `unavailable_text`.
    std::optional<std::string_view> text() const;
    // The fixed text only: never runs a builder, so it is safe on abort paths.
    std::optional<std::string_view> fixed_text() const;
    // The payload of an object value, else null.
    const std::any* object_payload() const;

    // Shown in place of the message of a value that has no text.
    static constexpr std::string_view non_text_placeholder = "(a panic value that is not text)";
    // The text of a built value whose builder failed (memory ran out), and of an exception whose
    // text could not be taken.
    static constexpr std::string_view unavailable_text = "(the failure text could not be built: out of memory)";

private:
    struct Built {
        std::function<std::string()> build;
        std::once_flag once;
        std::string text;
        bool unavailable = false;
    };
    using Content = std::variant<std::string_view, std::shared_ptr<Built>, std::shared_ptr<const std::any>>;
    explicit PanicValue(Content content) : content_(std::move(content)) {}

    Content content_;
};

}  // namespace runner::failure
