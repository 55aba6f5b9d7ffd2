#include "src/profile_report/summarize.hpp"

namespace profile_report {
json::JsonValue summarize(const json::JsonValue&) { return json::JsonValue::array({json::JsonValue::number(0), json::JsonValue::string("")}); }
}
