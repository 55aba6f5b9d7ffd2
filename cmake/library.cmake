# prc_add_library(NAME SOURCES file... [PUBLIC item...] [PRIVATE item...])
#
# One library of the runner: the static library prc_NAME built from SOURCES, with the project's
# include root, its warnings, and the link dependencies it declares. Every such library is also
# prc::NAME, inside this project (an ALIAS) as in the installed package (its export name), and is
# installed by cmake/package.cmake.
function(prc_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
    set(target prc_${name})
    add_library(${target} STATIC ${arg_SOURCES})
    add_library(prc::${name} ALIAS ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    # <profile_check/check.hpp> from include/, the runner's own headers by their folders.
    target_include_directories(${target} PUBLIC
        "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>" "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
        "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>" "$<INSTALL_INTERFACE:${PRC_INSTALL_INTERNAL_INCLUDEDIR}>")
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE} $<BUILD_INTERFACE:prc_warnings>)
    set_property(GLOBAL APPEND PROPERTY PRC_PACKAGE_LIBRARIES ${target})
endfunction()
