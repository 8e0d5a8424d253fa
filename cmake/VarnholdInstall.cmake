# The installed package: the engine layer and the maker's library (every library of engine/ and
# sdk/) as static libraries, their headers, and a CMake package so that another game takes them with
#   find_package(Varnhold REQUIRED)
#   target_link_libraries(my_game PRIVATE Varnhold::sdk_navigation Varnhold::sdk_gm ...)
# Tests, tools, the game and its content are not part of it.

include(CMakePackageConfigHelpers)

set(VARNHOLD_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Varnhold")

function(varnhold_install_package)
  get_property(libraries GLOBAL PROPERTY VARNHOLD_PACKAGE_LIBRARIES)
  install(TARGETS ${libraries} EXPORT VarnholdTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    INCLUDES DESTINATION "${VARNHOLD_INSTALL_INCLUDEDIR}")
  # Test support headers pull in GoogleTest and test-only libraries: they stay in the source tree.
  install(DIRECTORY engine sdk DESTINATION "${VARNHOLD_INSTALL_INCLUDEDIR}"
    FILES_MATCHING PATTERN "*.h"
    PATTERN "*test*" EXCLUDE)
  install(EXPORT VarnholdTargets NAMESPACE Varnhold:: DESTINATION "${VARNHOLD_INSTALL_CMAKEDIR}")
  configure_package_config_file(cmake/VarnholdConfig.cmake.in "${CMAKE_BINARY_DIR}/VarnholdConfig.cmake"
    INSTALL_DESTINATION "${VARNHOLD_INSTALL_CMAKEDIR}")
  write_basic_package_version_file("${CMAKE_BINARY_DIR}/VarnholdConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
  install(FILES "${CMAKE_BINARY_DIR}/VarnholdConfig.cmake" "${CMAKE_BINARY_DIR}/VarnholdConfigVersion.cmake"
    DESTINATION "${VARNHOLD_INSTALL_CMAKEDIR}")
endfunction()
