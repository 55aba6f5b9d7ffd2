// Validation of JUnit documents the way their readers see them.
#pragma once

#include <string>

namespace test_support {

// Validates the JUnit document in the file at `path` with xmllint: against the project's own schema
// of the document the junit format writes (tests/schemas/junit_report.xsd), and against the JUnit
// schema that CI servers validate with, when it lies beside the checkout in
// shared/schemas/junit-10.xsd. Under CI (CI=true when the tests run or when the build was
// configured) that schema must be there. Every problem is reported as a failure of the calling
// test; an xmllint that the build did not find is one too.
void expect_valid_junit_document(const std::string& path);

}  // namespace test_support
