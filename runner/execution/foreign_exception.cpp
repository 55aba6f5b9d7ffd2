/*
 * Rethrows a standard exception as a panic, with its description copied into the panic's own text.
 */
#include "runner/execution/foreign_exception.hpp"

#include <string>
#include <typeinfo>

#include "runner/execution/type_name.hpp"
#include "runner/failure/panic.hpp"

namespace runner::execution {

void raise_foreign_exception(const std::exception& error, std::source_location at)
{
    // `std::exception` is polymorphic, so `typeid` yields the thrown object's dynamic type.
    std::string text = "uncaught exception of type " + type_name(typeid(error)) + ": " + error.what();
    failure::raise_panic(failure::PanicValue::built(std::move(text)), failure::SourcePosition::from(at));
}

}  // namespace runner::execution
