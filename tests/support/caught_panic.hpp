// Running code that is expected to panic, and looking at what it raised.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runner/failure/panic.hpp"

namespace test_support {

struct CaughtPanic {
    // The panic value's text, or "<no text>" for an object payload.
    std::string text;
    runner::failure::SourcePosition position;
};

// Runs `f`; the panic it raised, or nothing when it returned.
template <class F>
std::optional<CaughtPanic> try_panic(F&& f)
{
    try {
        f();
    } catch (const runner::failure::Panic& panic) {
        const auto text = panic.value().text();
        return CaughtPanic{text ? std::string(*text) : std::string("<no text>"), panic.position()};
    }
    return std::nullopt;
}

// Runs `f`, which must panic; records a test failure when it returns.
template <class F>
CaughtPanic catch_panic(F&& f)
{
    if (auto caught = try_panic(f)) return *std::move(caught);
    ADD_FAILURE() << "no panic was raised";
    return {"<no panic>", {}};
}

}  // namespace test_support
