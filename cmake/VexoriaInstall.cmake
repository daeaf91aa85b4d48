# What `cmake --install` gives an integrator: the DLL, its import library, the public headers, a CMake
# package (`find_package(Vexoria)` → target `Vexoria::Vexoria`) and the licence notices of the libraries
# that are linked into the DLL. The simulator, the tests and the tools stay out of it.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VX_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vexoria")
set(VX_NOTICE_DIR "${CMAKE_INSTALL_DATADIR}/doc/Vexoria/licenses")

install(TARGETS Vexoria RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
                        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES include/Vexoria.h include/VexoriaStatus.h include/VexoriaReserved.h
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

configure_package_config_file(cmake/VexoriaConfig.cmake.in "${PROJECT_BINARY_DIR}/VexoriaConfig.cmake"
                              INSTALL_DESTINATION "${VX_PACKAGE_DIR}")
# The package carries the DLL's own version (the build setting), not the project's placeholder, so that
# find_package(Vexoria 4) refuses a DLL of another major version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VexoriaConfigVersion.cmake" VERSION "${VX_LIBRARY_VERSION}"
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES "${PROJECT_BINARY_DIR}/VexoriaConfig.cmake" "${PROJECT_BINARY_DIR}/VexoriaConfigVersion.cmake"
        DESTINATION "${VX_PACKAGE_DIR}")

# Licence notices. libpng and OpenJPEG come from the source packages that scripts/third-party unpacked;
# zlib is MinGW's static library, whose header opens with its licence.
set(_vx_sources "${PROJECT_SOURCE_DIR}/build/third_party/src")
install(FILES "${_vx_sources}/libpng1.6/LICENSE" DESTINATION "${VX_NOTICE_DIR}" RENAME libpng.txt)
install(FILES "${_vx_sources}/openjpeg2/LICENSE" DESTINATION "${VX_NOTICE_DIR}" RENAME openjpeg.txt)

file(READ "${CMAKE_FIND_ROOT_PATH}/include/zlib.h" _vx_zlib_header)
string(REGEX MATCH "^/\\*([^*]|\\*[^/])*\\*/" _vx_zlib_notice "${_vx_zlib_header}")
if(NOT _vx_zlib_notice MATCHES "Permission is granted")
    message(FATAL_ERROR "the licence of zlib was not found at the top of zlib.h")
endif()
string(REGEX REPLACE "^/\\* ?" "" _vx_zlib_notice "${_vx_zlib_notice}")
string(REGEX REPLACE "\\*/$" "" _vx_zlib_notice "${_vx_zlib_notice}")
file(WRITE "${PROJECT_BINARY_DIR}/licenses/zlib.txt" "${_vx_zlib_notice}")
install(FILES "${PROJECT_BINARY_DIR}/licenses/zlib.txt" DESTINATION "${VX_NOTICE_DIR}")

# The MinGW-w64 runtime and its winpthreads library are linked into the DLL statically (only Windows' own
# libraries are imported), and their licences ask that a binary carries their notices. Debian's record of
# the runtime's copyrights holds every one of them. GCC's own runtime libraries need no notice.
set(VX_MINGW_RUNTIME_NOTICE "/usr/share/doc/mingw-w64-${CMAKE_SYSTEM_PROCESSOR}-dev/copyright"
    CACHE FILEPATH "Copyright notices of the MinGW-w64 runtime that is linked into the DLL")
if(NOT EXISTS "${VX_MINGW_RUNTIME_NOTICE}")
    message(FATAL_ERROR "the notices of the MinGW-w64 runtime were not found at '${VX_MINGW_RUNTIME_NOTICE}'")
endif()
install(FILES "${VX_MINGW_RUNTIME_NOTICE}" DESTINATION "${VX_NOTICE_DIR}" RENAME mingw-w64-runtime.txt)
