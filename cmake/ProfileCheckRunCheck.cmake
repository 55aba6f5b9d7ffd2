# Runs one discovered check as ctest's test command, and fails the test when the check's process
# ended without one of the runner's own ends: a check that called _exit, or that was killed, leaves
# the process's premature-exit marker behind whatever its status, and ctest would otherwise read a
# status 0 as a pass. prc_discover_checks registers each check as
#
#     cmake -D_prc_marker=<file> -P ProfileCheckRunCheck.cmake -- <command>...
#
# The command's output goes to ctest as it is, so the skip expression of ignored checks still sees
# it; a status other than 0 fails the test as it would without this script.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

function(_prc_run_check)
    set(command "")
    set(after_separator FALSE)
    math(EXPR last "${CMAKE_ARGC} - 1")
    foreach(index RANGE 1 ${last})
        set(word "${CMAKE_ARGV${index}}")
        if(after_separator)
            # A ';' would split the word when the list is expanded.
            string(REPLACE ";" "\\;" word "${word}")
            list(APPEND command "${word}")
        elseif(word STREQUAL "--")
            set(after_separator TRUE)
        endif()
    endforeach()
    if(NOT command)
        message(FATAL_ERROR "no command to run: give it after --")
    endif()

    file(REMOVE "${_prc_marker}")
    set(ENV{TEST_PREMATURE_EXIT_FILE} "${_prc_marker}")
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(EXISTS "${_prc_marker}")
        file(REMOVE "${_prc_marker}")
        message(FATAL_ERROR "the check's process ended before the runner ended the run (${status}): "
            "a check ended the process itself (exit, _exit, a signal) or it was killed")
    endif()
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the run ended with status ${status}")
    endif()
endfunction()

_prc_run_check()

cmake_policy(POP)
