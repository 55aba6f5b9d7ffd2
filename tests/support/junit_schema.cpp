/*
 * Hands a document to xmllint in a child process, first with the project's own schema and then
 * with the CI servers' schema if one of the known places holds it. Paths and one CI flag are fixed
 * by the build as macros, while the environment is consulted again at run time. Problems are
 * recorded as non-fatal test failures, so a document that fails the first schema is still checked
 * against the second.
 */
#include "tests/support/junit_schema.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/support/run_process.hpp"

namespace test_support {

namespace {

constexpr std::string_view xmllint = PRC_XMLLINT;
constexpr std::string_view own_schema = PRC_JUNIT_SCHEMA;
// Where the CI servers' schema may lie: in shared/ beside the checkout, or beside the folder that
// holds the checkout (a worktree among others).
constexpr const char* shared_schema_places[] = {PRC_SOURCE_DIR "/../shared/schemas/junit-10.xsd",
                                                PRC_SOURCE_DIR "/../../shared/schemas/junit-10.xsd"};
constexpr bool configured_under_ci = PRC_CONFIGURED_UNDER_CI;

// Either source is enough. The variable must be exactly "true": CI=1 does not count.
bool under_ci()
{
    const char* value = std::getenv("CI");
    return configured_under_ci || (value != nullptr && std::strcmp(value, "true") == 0);
}

// The first readable place wins; an empty string means that none is.
std::string shared_schema()
{
    for (const char* place : shared_schema_places)
        if (access(place, R_OK) == 0) return place;
    return {};
}

void expect_validates(const std::string& path, const std::string& schema)
{
    SCOPED_TRACE("schema " + schema);
    const ProcessResult result = run_process({std::string(xmllint), "--noout", "--schema", schema, path});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    // The exact comparison also fails a document that validates but draws warnings on standard
    // error.
    EXPECT_EQ(result.standard_error, path + " validates\n");
}

}  // namespace

void expect_valid_junit_document(const std::string& path)
{
    if (xmllint.empty()) {
        ADD_FAILURE() << "xmllint was not found when the build was configured, so JUnit documents cannot be "
                         "validated; install it (Debian package libxml2-utils, see .ci/install-dependencies) "
                         "and configure again";
        return;
    }
    expect_validates(path, std::string(own_schema));
    if (const std::string schema = shared_schema(); !schema.empty()) {
        expect_validates(path, schema);
    } else if (under_ci()) {
        ADD_FAILURE() << "CI=true, but the JUnit schema of the CI servers is not at " << shared_schema_places[0];
    }
}

}  // namespace test_support
