# One warning list for every target of the project.
add_library(prc_warnings INTERFACE)
target_compile_options(prc_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    # Sizes and indices mix signedness throughout the standard library; the noise hides real findings.
    -Wno-sign-conversion
    # Designated initialisers leave members at their declared defaults on purpose.
    -Wno-missing-field-initializers)
if(PRC_WERROR)
    target_compile_options(prc_warnings INTERFACE -Werror)
endif()
