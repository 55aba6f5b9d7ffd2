// Running code that is expected to panic, and looking at what it raised.
//
// Everything runs through the runner's one catch point, inside a capture scope of its own, so the
// failure reports land in the caught record instead of the test's standard error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic.hpp"

namespace test_support {

struct Raised {
    // The panic, or nothing when the code returned.
    std::optional<runner::failure::Panic> panic;
    // What was written into the capture while the code ran: its output and the failure report.
    std::string output;
};

// Runs `f` with its output captured, inside the catch point.
template <class F>
Raised run_captured(F&& f)
{
    auto buffer = std::make_shared<runner::capture::CaptureBuffer>();
    auto previous = runner::capture::set_capture(buffer);
    auto panic = runner::failure::catch_panic(std::forward<F>(f));
    runner::capture::set_capture(std::move(previous));
    return {std::move(panic), buffer->contents()};
}

// Runs `f`; the panic it raised, or nothing when it returned.
template <class F>
std::optional<runner::failure::Panic> panic_of(F&& f)
{
    return run_captured(std::forward<F>(f)).panic;
}

struct CaughtPanic {
    // The panic value's text, or "<no text>" for an object payload.
    std::string text;
    runner::failure::SourcePosition position;
    // The failure report written when it was raised.
    std::string report;
};

// Runs `f`; the panic it raised, or nothing when it returned.
template <class F>
std::optional<CaughtPanic> try_panic(F&& f)
{
    Raised raised = run_captured(std::forward<F>(f));
    if (!raised.panic) return std::nullopt;
    const auto text = raised.panic->value().text();
    return CaughtPanic{text ? std::string(*text) : std::string("<no text>"), raised.panic->position(),
                       std::move(raised.output)};
}

// Runs `f`, which must panic; records a test failure when it returns.
template <class F>
CaughtPanic catch_panic(F&& f)
{
    if (auto caught = try_panic(std::forward<F>(f))) return *std::move(caught);
    ADD_FAILURE() << "no panic was raised";
    return {"<no panic>", {}, {}};
}

}  // namespace test_support
