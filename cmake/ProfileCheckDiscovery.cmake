# CTest integration for check executables built on the runner.
#
# prc_discover_checks(<target>
#     [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#     [EXTRA_ARGS <argument>...]
#     [WORKING_DIRECTORY <directory>]
#     [PROPERTIES <name> <value>...]
#     [DISCOVERY_TIMEOUT <seconds>]
#     [DISCOVERY_MODE PRE_TEST|POST_BUILD]
#     [TEST_LIST <variable>])
#
#   Registers every check of the executable <target> as a CTest test of its own, named
#   <prefix><check name><suffix> and run as `<target> --exact [EXTRA_ARGS...] -- <check name>`.
#   The checks are learnt from the executable itself, by `--list --format terse` (and `--list
#   --ignored --format terse` for the ignored ones): with PRE_TEST (the default, or the value of
#   PRC_DISCOVER_CHECKS_DISCOVERY_MODE) when ctest starts and the executable is newer than the last
#   listing, with POST_BUILD right after every link, so that a failing listing fails the build.
#   A check marked ignored is reported by CTest as skipped (unless EXTRA_ARGS make it run, as
#   --include-ignored does); a benchmark runs once as a check (EXTRA_ARGS --bench measures it). When the listing fails, one failing test named
#   <prefix><target>_NOT_DISCOVERED<suffix> carries the reason.
#
#   EXTRA_ARGS     arguments for every run (not for the listing), e.g. --show-output.
#   WORKING_DIRECTORY  of the listing and the runs; the current binary directory by default.
#   PROPERTIES     test properties set on every test, e.g. LABELS unit TIMEOUT 60.
#   DISCOVERY_TIMEOUT  seconds the listing may take (5 by default).
#   TEST_LIST      variable that receives the test names in the CTest script (<target>_CHECKS).
#
# prc_relative_source_positions(<target> [BASE_DIR <directory>])
#
#   Compiles <target> with its source paths written relative to BASE_DIR (the current project's
#   source directory by default), so that the positions of failures and the files of stack trace
#   lines read "checks/parser_checks.cpp:12:5" rather than an absolute path.

function(prc_relative_source_positions target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE_DIR" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "prc_relative_source_positions: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_BASE_DIR)
        set(arg_BASE_DIR "${PROJECT_SOURCE_DIR}")
    endif()
    get_filename_component(base "${arg_BASE_DIR}" ABSOLUTE)
    target_compile_options(${target} PRIVATE "-ffile-prefix-map=${base}/=")
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/ProfileCheckBracket.cmake")

# Appends to the script text in `script` a line that sets `name` to `value` exactly.
function(_prc_append_set script name value)
    _prc_bracket(quoted "${value}")
    set(${script} "${${script}}set(${name} ${quoted})\n" PARENT_SCOPE)
endfunction()

# Appends a line that sets `name` to the list held in the variable `list_variable`.
function(_prc_append_list script name list_variable)
    set(line "set(${name}")
    foreach(value IN LISTS ${list_variable})
        _prc_bracket(quoted "${value}")
        string(APPEND line " ${quoted}")
    endforeach()
    set(${script} "${${script}}${line})\n" PARENT_SCOPE)
endfunction()

function(prc_discover_checks target)
    # Beside this file, wherever the function is called from.
    set(add_tests_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ProfileCheckAddTests.cmake")
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;DISCOVERY_MODE;TEST_LIST"
        "EXTRA_ARGS;PROPERTIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "prc_discover_checks: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "prc_discover_checks: ${target} is not a target")
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    if(NOT DEFINED arg_DISCOVERY_TIMEOUT)
        set(arg_DISCOVERY_TIMEOUT 5)
    endif()
    if(NOT arg_DISCOVERY_TIMEOUT MATCHES "^[0-9]+(\\.[0-9]+)?$" OR arg_DISCOVERY_TIMEOUT EQUAL 0)
        message(FATAL_ERROR "prc_discover_checks: DISCOVERY_TIMEOUT must be a positive number of seconds, "
                            "not \"${arg_DISCOVERY_TIMEOUT}\"")
    endif()
    if(NOT arg_DISCOVERY_MODE)
        set(arg_DISCOVERY_MODE PRE_TEST)
        if(PRC_DISCOVER_CHECKS_DISCOVERY_MODE)
            set(arg_DISCOVERY_MODE "${PRC_DISCOVER_CHECKS_DISCOVERY_MODE}")
        endif()
    endif()
    if(NOT arg_DISCOVERY_MODE MATCHES "^(PRE_TEST|POST_BUILD)$")
        message(FATAL_ERROR "prc_discover_checks: DISCOVERY_MODE must be PRE_TEST or POST_BUILD, "
                            "not \"${arg_DISCOVERY_MODE}\"")
    endif()
    if(NOT arg_TEST_LIST)
        set(arg_TEST_LIST ${target}_CHECKS)
    endif()
    list(LENGTH arg_PROPERTIES property_words)
    math(EXPR odd "${property_words} % 2")
    if(odd)
        message(FATAL_ERROR "prc_discover_checks: PROPERTIES takes pairs of a name and a value")
    endif()

    # A target may be registered more than once, say with two prefixes; each has its own files.
    get_property(registrations TARGET ${target} PROPERTY PRC_DISCOVERY_COUNT)
    if(NOT registrations)
        set(registrations 0)
    endif()
    math(EXPR registrations "${registrations} + 1")
    set_property(TARGET ${target} PROPERTY PRC_DISCOVERY_COUNT ${registrations})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks-${registrations}")

    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
        set(config_suffix "-$<CONFIG>")
    else()
        set(config_suffix "")
    endif()
    get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

    # What a listing needs, one file per configuration (the executable's path depends on it).
    set(parameters "# Written by prc_discover_checks for ${target}.\n")
    _prc_append_set(parameters _prc_target "${target}")
    _prc_append_set(parameters _prc_cmake_command "${CMAKE_COMMAND}")
    _prc_append_set(parameters _prc_executable "$<TARGET_FILE:${target}>")
    _prc_append_set(parameters _prc_tests_file "${base}_tests${config_suffix}.cmake")
    _prc_append_set(parameters _prc_failure_file "${base}_failure${config_suffix}.cmake")
    _prc_append_set(parameters _prc_test_prefix "${arg_TEST_PREFIX}")
    _prc_append_set(parameters _prc_test_suffix "${arg_TEST_SUFFIX}")
    _prc_append_set(parameters _prc_working_directory "${arg_WORKING_DIRECTORY}")
    _prc_append_set(parameters _prc_discovery_timeout "${arg_DISCOVERY_TIMEOUT}")
    _prc_append_set(parameters _prc_test_list "${arg_TEST_LIST}")
    _prc_append_list(parameters _prc_emulator emulator)
    _prc_append_list(parameters _prc_extra_args arg_EXTRA_ARGS)
    _prc_append_list(parameters _prc_properties arg_PROPERTIES)
    set(parameters_file "${base}_parameters${config_suffix}.cmake")
    file(GENERATE OUTPUT "${parameters_file}" CONTENT "${parameters}")

    if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" "-D_prc_parameters_file=${parameters_file}" -D_prc_fail_loudly=ON -P "${add_tests_script}"
            COMMENT "Listing the checks of ${target}"
            BYPRODUCTS "${base}_tests${config_suffix}.cmake"
            VERBATIM)
    endif()

    # Read by ctest: lists the checks again when the listing is missing or older than the
    # executable or the parameters (in either mode), then registers them.
    _prc_bracket(script "${add_tests_script}")
    set(include_file "${base}_include.cmake")
    if(multi_config)
        set(choose_parameters "set(_prc_parameters_file \"${base}_parameters-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n")
    else()
        _prc_bracket(quoted "${parameters_file}")
        set(choose_parameters "set(_prc_parameters_file ${quoted})\n")
    endif()
    _prc_bracket(not_discovered "${arg_TEST_PREFIX}${target}_NOT_DISCOVERED${arg_TEST_SUFFIX}")
    file(WRITE "${include_file}"
        "# Written by prc_discover_checks for ${target}; read by ctest.\n"
        "${choose_parameters}"
        "if(NOT EXISTS \"\${_prc_parameters_file}\")\n"
        "    add_test(${not_discovered} \"${CMAKE_COMMAND}\" -E echo\n"
        "        \"the checks of ${target} are not known for the configuration '\${CTEST_CONFIGURATION_TYPE}' (give ctest -C)\")\n"
        "    set_tests_properties(${not_discovered} PROPERTIES WILL_FAIL TRUE)\n"
        "else()\n"
        "    include(\"\${_prc_parameters_file}\")\n"
        "    if(NOT EXISTS \"\${_prc_tests_file}\" OR \"\${_prc_executable}\" IS_NEWER_THAN \"\${_prc_tests_file}\"\n"
        "       OR \"\${_prc_parameters_file}\" IS_NEWER_THAN \"\${_prc_tests_file}\")\n"
        "        include(${script})\n"
        "    endif()\n"
        "    if(EXISTS \"\${_prc_tests_file}\")\n"
        "        include(\"\${_prc_tests_file}\")\n"
        "    elseif(EXISTS \"\${_prc_failure_file}\")\n"
        "        include(\"\${_prc_failure_file}\")\n"
        "    else()\n"
        "        add_test(${not_discovered} \"${CMAKE_COMMAND}\" -E echo \"the checks of ${target} were not listed\")\n"
        "        set_tests_properties(${not_discovered} PROPERTIES WILL_FAIL TRUE)\n"
        "    endif()\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
