# The runner as a CMake package for other projects:
#
#     find_package(ProfileCheck CONFIG REQUIRED)
#     target_link_libraries(my_checks PRIVATE prc::runner_main)
#
# Inside this project every library is prc_NAME, so that a project that adds this one as a
# subdirectory keeps its own `json` or `runner`; outside it, and through ALIAS targets for such a
# project too, it is prc::NAME (cmake/library.cmake). The archives are installed as libprc_*.a.
get_property(prc_package_libraries GLOBAL PROPERTY PRC_PACKAGE_LIBRARIES)

if(NOT PRC_INSTALL)
    return()
endif()

include(CMakePackageConfigHelpers)
set(prc_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/ProfileCheck")

install(TARGETS ${prc_package_libraries} EXPORT ProfileCheckTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" "${PRC_INSTALL_INTERNAL_INCLUDEDIR}")
install(TARGETS profile-report-check RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# What check files include, and beside it, under internal/, the headers it builds on with their
# folder layout. The Unicode tables are private to the text renderer.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/profile_check/" DESTINATION "${PRC_INSTALL_INCLUDEDIR}")
foreach(folder json runner)
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}/" DESTINATION "${PRC_INSTALL_INTERNAL_INCLUDEDIR}/${folder}"
        FILES_MATCHING PATTERN "*.hpp" PATTERN "unicode_tables.hpp" EXCLUDE)
endforeach()

install(EXPORT ProfileCheckTargets NAMESPACE prc:: DESTINATION "${prc_package_dir}")

# The configuration finds libbacktrace and libtinfo again, first where this build found them.
set(PRC_PACKAGE_LIBBACKTRACE "${PRC_LIBBACKTRACE}")
set(PRC_PACKAGE_TINFO "${PRC_TINFO_LIBRARY}")
configure_package_config_file(cmake/ProfileCheckConfig.cmake.in
    "${PROJECT_BINARY_DIR}/ProfileCheckConfig.cmake"
    INSTALL_DESTINATION "${prc_package_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ProfileCheckConfigVersion.cmake"
    COMPATIBILITY SameMinorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/ProfileCheckConfig.cmake"
    "${PROJECT_BINARY_DIR}/ProfileCheckConfigVersion.cmake"
    cmake/ProfileCheckDiscovery.cmake
    cmake/ProfileCheckAddTests.cmake
    cmake/ProfileCheckBracket.cmake
    cmake/ProfileCheckRunCheck.cmake
    DESTINATION "${prc_package_dir}")
