// Process entry of profile-report-check.
#include <cstdio>
#include <iostream>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "src/main/check_table.hpp"

int main()
{
    int status = 0;
    for (const auto& entry : profile_report_check::check_table()) {
        try {
            const auto* function = std::get_if<runner::check::CheckFunction>(&entry.body);
            if (function == nullptr) continue;
            if (auto failure = (*function)()) {
                std::cerr << *failure << '\n';
                status = 101;
            }
        } catch (runner::failure::Panic& panic) {
            std::cerr << "panicked at " << runner::failure::to_string(panic.position()) << ":\n"
                      << panic.value().text().value_or("(a panic value that is not text)") << '\n';
            status = 101;
        }
    }
    return status;
}
