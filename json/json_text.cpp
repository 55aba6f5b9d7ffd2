/*
 * Turns a value into compact JSON text by walking it depth-first and appending every piece to one
 * string, with strings and keys sharing one quoting path.
 */
#include "json/json_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "runner/text/json_escape.hpp"

namespace json {

namespace {

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    runner::text::append_escaped_json(out, text);
    out += '"';
}

void append(std::string& out, const JsonValue& value)
{
    // The conditions test which form the value has, not what it holds, so false, 0 and an empty
    // string still reach their own branches.
    if (value.is_null()) {
        out += "null";
    } else if (auto b = value.as_bool()) {
        out += *b ? "true" : "false";
    } else if (auto u = value.as_u64()) {
        out += std::to_string(*u);
    } else if (auto s = value.as_i64()) {
        out += std::to_string(*s);
    } else if (auto d = value.as_f64()) {
        if (!std::isfinite(*d)) {
            // JSON has no spelling for infinities and NaN.
            out += "null";
        } else {
            char buffer[32];
            // The shortest text that reads back as the same double takes at most 24 characters, so
            // the buffer cannot run out and `ec` goes unchecked.
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
            // 1.0 comes out as "1" and gains ".0" below; 1e+30 already has an exponent and stays
            // as it is.
            const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
            out += digits;
            // A whole number keeps a fraction, so the text does not read as the integer form.
            if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
        }
    } else if (auto text = value.as_text()) {
        append_string(out, *text);
    } else if (auto elements = value.as_array()) {
        out += '[';
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (i != 0) out += ',';
            append(out, (*elements)[i]);
        }
        out += ']';
    } else if (const auto* members = value.as_object()) {
        out += '{';
        // Members keep their stored order, and repeated keys are all written.
        for (std::size_t i = 0; i < members->size(); ++i) {
            if (i != 0) out += ',';
            append_string(out, (*members)[i].key);
            out += ':';
            append(out, (*members)[i].value);
        }
        out += '}';
    }
}

}  // namespace

std::string to_json_text(const JsonValue& value)
{
    std::string out;
    append(out, value);
    return out;
}

}  // namespace json
