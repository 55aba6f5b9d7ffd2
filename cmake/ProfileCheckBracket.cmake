# _prc_bracket(<out> <text>): a bracket argument holding <text> exactly, `[[text]]` with as many
# `=` as needed, for writing values into generated CMake scripts. Shared by prc_discover_checks and
# the script it runs to register the checks.
include_guard(GLOBAL)

function(_prc_bracket out text)
    set(equals "")
    string(LENGTH "${text}" length)
    while(TRUE)
        string(FIND "${text}]${equals}]" "]${equals}]" at)
        if(at EQUAL length)
            break()
        endif()
        string(APPEND equals "=")
    endwhile()
    set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()
