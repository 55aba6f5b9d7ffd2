// Fuzz target: any activity list either summarises to a well-formed document or fails with one
// of the summariser's own failure texts.
//
// The input bytes are read as records of five little-endian 32-bit numbers; a flag byte per record
// decides whether one element is replaced by a value of another JSON form, or the record shortened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "json/json_value.hpp"
#include "runner/capture/capture.hpp"
#include "runner/failure/builtin_failures.hpp"
#include "runner/failure/panic.hpp"
#include "src/profile_report/summarize.hpp"

using json::JsonValue;

namespace {

std::uint32_t take_u32(const std::uint8_t*& data, std::size_t& size)
{
    std::uint32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

JsonValue odd_value(std::uint8_t selector)
{
    switch (selector % 5) {
    case 0: return JsonValue::number(-1);
    case 1: return JsonValue::number(1.0);
    case 2: return JsonValue::boolean(true);
    case 3: return JsonValue::string("1");
    default: return JsonValue();
    }
}

bool known_failure(std::string_view text)
{
    return text == runner::failure::absent_value_text || text.starts_with("index out of bounds: the len is ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    JsonValue::Array records;
    std::uint32_t end = 0;
    bool well_formed = true;
    while (size > 0) {
        const std::uint8_t flags = *data++;
        --size;
        JsonValue::Array record;
        for (int i = 0; i < 5; ++i) {
            std::uint32_t value = take_u32(data, size);
            if (i == 0) value %= 6;  // mostly valid kinds, sometimes 5
            record.push_back(JsonValue::number(value));
            if (i == 2) end = std::max(end, value);
        }
        if (flags & 0x80) {
            record[flags % 5] = odd_value(flags >> 3);
            well_formed = false;
        } else if (flags & 0x40) {
            record.resize(flags % 5);
            well_formed = false;
        }
        records.push_back(JsonValue::array(std::move(record)));
    }

    // Failure reports go to a buffer of their own instead of the fuzzer's standard error.
    const auto previous = runner::capture::set_capture(std::make_shared<runner::capture::CaptureBuffer>());
    const auto panic = runner::failure::catch_panic([&] {
        const JsonValue summary = profile_report::summarize(JsonValue::array(std::move(records)));
        const auto codes = summary.get(1).as_text();
        if (!well_formed || summary.get(0).as_u64() != end || !codes) std::abort();
        if (end == 0 ? !codes->empty() : codes->size() != 32) std::abort();
        for (const char c : *codes)
            if (c < 64 || c > 95) std::abort();
    });
    runner::capture::set_capture(previous);
    if (panic && !known_failure(panic->value().text().value_or(""))) std::abort();
    return 0;
}
