// A stand-in for the summariser, linked into stream_summary_check_test in place of
// src/profile_report/summarize.cpp (a link seam), so the built-in check can be shown failing.
//
// The test sets `fake_summarize::respond` to choose what the check receives, and reads
// `fake_summarize::last_input` and `fake_summarize::calls` to see what the check passed in.
#include <functional>

#include "src/profile_report/summarize.hpp"

namespace fake_summarize {

// The document of a correct summariser for the check's input: 32 and eight 'Y', eight '[', eight
// 'B', four '@' and four 'D'.
json::JsonValue correct_summary()
{
    return json::JsonValue::array(
        {json::JsonValue::number(32u), json::JsonValue::string("YYYYYYYY[[[[[[[[BBBBBBBB@@@@DDDD")});
}

std::function<json::JsonValue(const json::JsonValue&)> respond = [](const json::JsonValue&) {
    return correct_summary();
};
json::JsonValue last_input;
int calls = 0;

}  // namespace fake_summarize

namespace profile_report {

json::JsonValue summarize(const json::JsonValue& value)
{
    ++fake_summarize::calls;
    fake_summarize::last_input = value;
    return fake_summarize::respond(value);
}

}  // namespace profile_report
