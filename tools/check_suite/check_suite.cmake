# prc_add_check_suite(TARGET CHECKS N UNITS K [STYLE declare|table]): an executable of N generated
# checks (tools/check_suite/generate_check_suite.cmake), generated at build time and linked with
# the runner's entry.
set(PRC_CHECK_SUITE_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/generate_check_suite.cmake")

function(prc_add_check_suite target)
    cmake_parse_arguments(PARSE_ARGV 1 SUITE "" "CHECKS;UNITS;STYLE" "")
    if(NOT SUITE_STYLE)
        set(SUITE_STYLE declare)
    endif()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources")
    if(SUITE_STYLE STREQUAL "table")
        set(sources "${dir}/table.cpp")
    else()
        set(sources "${dir}/main.cpp")
        math(EXPR last "${SUITE_UNITS} - 1")
        foreach(unit RANGE ${last})
            string(LENGTH "${unit}" length)
            math(EXPR zeros "4 - ${length}")
            string(REPEAT "0" ${zeros} padding)
            list(APPEND sources "${dir}/unit_${padding}${unit}.cpp")
        endforeach()
    endif()
    add_custom_command(OUTPUT ${sources}
        COMMAND "${CMAKE_COMMAND}" -DCHECKS=${SUITE_CHECKS} -DUNITS=${SUITE_UNITS} -DSTYLE=${SUITE_STYLE}
                "-DOUTPUT_DIR=${dir}" -P "${PRC_CHECK_SUITE_GENERATOR}"
        DEPENDS "${PRC_CHECK_SUITE_GENERATOR}"
        COMMENT "Generating ${SUITE_CHECKS} checks for ${target}"
        VERBATIM)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE prc_runner_main prc_warnings)
endfunction()
