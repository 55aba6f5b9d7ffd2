# Lists the checks of one check executable and writes the CTest script that registers each as a
# test of its own. prc_discover_checks (ProfileCheckDiscovery.cmake) runs it after a build, as
# `cmake -D_prc_parameters_file=<file> -P ProfileCheckAddTests.cmake`, or ctest includes it while
# reading the tests; `_prc_parameters_file` names the parameters either way.
#
# Each test runs its check through ProfileCheckRunCheck.cmake, which fails it when the process ends
# without the runner's own end (a check that calls _exit, a kill), whatever the status says.
#
# The checks come from `--list --format terse`, one "{name}: test" or "{name}: benchmark" line
# each, and the ignored ones from the same listing with `--ignored`. When a listing fails, the
# script registers one failing test that tells why instead, and a build that ran it fails.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# Characters that a CMake list cannot carry stand in for ';', '[' and ']' while names are in lists.
string(ASCII 28 _prc_semicolon_mark)
string(ASCII 29 _prc_open_mark)
string(ASCII 30 _prc_close_mark)

include("${CMAKE_CURRENT_LIST_DIR}/ProfileCheckBracket.cmake")

# Writes `content` to `path` through a file of its own beside it, so that a ctest reading `path`
# in parallel sees the old content or the new, never a part.
function(_prc_replace_file path content)
    execute_process(COMMAND mktemp "${path}.XXXXXX" OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot create a file beside ${path}")
    endif()
    file(WRITE "${scratch}" "${content}")
    file(RENAME "${scratch}" "${path}")
endfunction()

# Runs the executable with `arguments` after `--list --format terse`; sets `out` to the names, in
# listing order, as a list with the marks in place of ';', '[' and ']', and `failure` to the
# reason when the listing failed.
function(_prc_list_names out failure)
    execute_process(COMMAND ${_prc_emulator} "${_prc_executable}" --list --format terse ${ARGN}
        WORKING_DIRECTORY "${_prc_working_directory}"
        TIMEOUT ${_prc_discovery_timeout}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors)
    list(JOIN ARGN " " shown_arguments)
    set(command "${_prc_executable} --list --format terse")
    if(shown_arguments)
        string(APPEND command " ${shown_arguments}")
    endif()
    if(NOT status EQUAL 0)
        if(status MATCHES "^[0-9]+$")
            set(status "it ended with status ${status}")
        elseif(status MATCHES "timeout")
            set(status "it did not end within the discovery timeout of ${_prc_discovery_timeout} s")
        endif()
        set(${failure} "listing the checks with `${command}` failed: ${status}\n${errors}${output}" PARENT_SCOPE)
        return()
    endif()
    if(output MATCHES "[${_prc_semicolon_mark}${_prc_open_mark}${_prc_close_mark}]")
        set(${failure} "`${command}` printed control characters that cannot be told apart:\n${output}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE ";" "${_prc_semicolon_mark}" output "${output}")
    string(REPLACE "[" "${_prc_open_mark}" output "${output}")
    string(REPLACE "]" "${_prc_close_mark}" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            continue()
        endif()
        if(NOT line MATCHES "^(.+): (test|benchmark)$")
            string(REPLACE "${_prc_semicolon_mark}" ";" line "${line}")
            string(REPLACE "${_prc_open_mark}" "[" line "${line}")
            string(REPLACE "${_prc_close_mark}" "]" line "${line}")
            set(${failure} "`${command}` printed a line that is not \"{name}: test\" or \"{name}: benchmark\": ${line}"
                PARENT_SCOPE)
            return()
        endif()
        list(APPEND names "${CMAKE_MATCH_1}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
    set(${failure} "" PARENT_SCOPE)
endfunction()

# Replaces the registrations with one failing test that shows `reason`.
function(_prc_register_failure reason)
    _prc_bracket(name "${_prc_test_prefix}${_prc_target}_NOT_DISCOVERED${_prc_test_suffix}")
    _prc_bracket(cmake "${_prc_cmake_command}")
    _prc_bracket(text "${reason}")
    file(REMOVE "${_prc_tests_file}")
    _prc_replace_file("${_prc_failure_file}"
        "add_test(${name} ${cmake} -E echo ${text})\nset_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)\n")
endfunction()

function(_prc_register_checks)
    include("${_prc_parameters_file}")

    if(NOT EXISTS "${_prc_executable}")
        _prc_register_failure("${_prc_executable} does not exist: build ${_prc_target} before running the tests")
        return()
    endif()

    _prc_list_names(all failure)
    if(NOT failure)
        _prc_list_names(ignored failure --ignored)
    endif()
    if(failure)
        _prc_register_failure("${failure}")
        if(_prc_fail_loudly)
            message(FATAL_ERROR "${failure}")
        endif()
        return()
    endif()
    foreach(name IN LISTS ignored)
        set("_prc_ignored:${name}" TRUE)
    endforeach()

    _prc_bracket(executable "${_prc_executable}")
    _prc_bracket(working_directory "${_prc_working_directory}")
    set(command_start "")
    foreach(word IN LISTS _prc_emulator)
        _prc_bracket(quoted "${word}")
        string(APPEND command_start "${quoted} ")
    endforeach()
    string(APPEND command_start "${executable} --exact")
    # Each test runs through the script that fails it when its process ends prematurely, with a
    # premature-exit marker of its own.
    set(marker_directory "${_prc_tests_file}.markers")
    file(MAKE_DIRECTORY "${marker_directory}")
    _prc_bracket(run_script "${CMAKE_CURRENT_LIST_DIR}/ProfileCheckRunCheck.cmake")
    _prc_bracket(cmake "${_prc_cmake_command}")
    set(test_number 0)
    foreach(word IN LISTS _prc_extra_args)
        _prc_bracket(quoted "${word}")
        string(APPEND command_start " ${quoted}")
    endforeach()
    set(user_properties "")
    foreach(word IN LISTS _prc_properties)
        _prc_bracket(quoted "${word}")
        string(APPEND user_properties " ${quoted}")
    endforeach()
    # What a run of one ignored check prints in each report format: the summary of the console
    # formats, the JSON event and the JUnit count.
    _prc_bracket(ignored_output "failed. 1 ignored. ;\"event\": \"ignored\";skipped=\"1\"")

    # Written in pieces: CMake copies a string whenever it grows, so one string for a large table
    # would take time in the square of its size. The file is written beside its place and moved
    # there whole, so that a ctest reading it in parallel sees the old content or the new.
    execute_process(COMMAND mktemp "${_prc_tests_file}.XXXXXX" OUTPUT_VARIABLE scratch
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(WRITE "${scratch}" "# Written by prc_discover_checks for ${_prc_target} from its listing.\n"
        "set(${_prc_test_list})\n")
    set(script "")
    set(count 0)
    foreach(marked IN LISTS all)
        set(check "${marked}")
        string(REPLACE "${_prc_semicolon_mark}" ";" check "${check}")
        string(REPLACE "${_prc_open_mark}" "[" check "${check}")
        string(REPLACE "${_prc_close_mark}" "]" check "${check}")
        _prc_bracket(test "${_prc_test_prefix}${check}${_prc_test_suffix}")
        _prc_bracket(quoted_check "${check}")
        math(EXPR test_number "${test_number} + 1")
        _prc_bracket(marker "-D_prc_marker=${marker_directory}/${test_number}")
        string(APPEND script "add_test(${test} ${cmake} ${marker} -P ${run_script} -- ${command_start} -- ${quoted_check})\n"
            "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${working_directory}")
        if(DEFINED "_prc_ignored:${marked}")
            string(APPEND script " SKIP_REGULAR_EXPRESSION ${ignored_output}")
        endif()
        string(APPEND script "${user_properties})\nlist(APPEND ${_prc_test_list} ${test})\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL 256)
            file(APPEND "${scratch}" "${script}")
            set(script "")
            set(count 0)
        endif()
    endforeach()
    file(APPEND "${scratch}" "${script}")
    file(RENAME "${scratch}" "${_prc_tests_file}")
    file(REMOVE "${_prc_failure_file}")
endfunction()

_prc_register_checks()

cmake_policy(POP)
