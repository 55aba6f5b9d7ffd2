/*
 * Builds the opening of a console check line: check_heading joins the padded name from pad_name
 * with the mode from check_mode, if there is one, and ends before the result.
 */
#include "runner/report/check_line.hpp"

namespace runner::report {

std::string pad_name(const check::CheckDescriptor& descriptor, std::size_t width)
{
    std::string name(descriptor.name);
    // The size test also keeps the unsigned subtraction below from wrapping.
    if (descriptor.name_padding == check::NamePadding::PadRight && name.size() < width) {
        name.append(width - name.size(), ' ');
    }
    return name;
}

std::optional<std::string_view> check_mode(const check::CheckDescriptor& descriptor)
{
    // Order decides: an ignored check shows no mode even if it expects a panic, and a panic
    // expectation hides the compile modes.
    if (descriptor.ignored) return std::nullopt;
    if (descriptor.panic_expectation.kind != check::PanicExpectation::Kind::No) return "should panic";
    if (descriptor.compile_fail) return "compile fail";
    if (descriptor.no_run) return "compile";
    return std::nullopt;
}

std::string check_heading(const check::CheckDescriptor& descriptor, std::size_t width)
{
    std::string heading = "test " + pad_name(descriptor, width);
    if (const auto mode = check_mode(descriptor)) {
        heading += " - ";
        heading += *mode;
    }
    heading += " ... ";
    return heading;
}

}  // namespace runner::report
