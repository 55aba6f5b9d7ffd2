# Regenerates the Unicode tables from the ICU on this machine into a scratch directory and compares
# them with the committed file; a difference means the committed tables are out of date (or ICU
# has a different Unicode version), and `update_unicode_tables` brings them up to date.
#
# Usage: cmake -DGENERATOR=path -DCOMMITTED=path -P unicode_tables_test.cmake
foreach(variable GENERATOR COMMITTED)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

execute_process(COMMAND mktemp -d OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(fresh "${scratch}/unicode_tables.hpp")
execute_process(COMMAND "${GENERATOR}" "${fresh}" RESULT_VARIABLE status)
if(status EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${COMMITTED}" "${fresh}" RESULT_VARIABLE differs)
endif()
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "generate_unicode_tables failed: ${status}")
endif()
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${COMMITTED} differs from the tables generated from this machine's ICU; "
                        "run `cmake --build --preset default --target update_unicode_tables` and review the change")
endif()
