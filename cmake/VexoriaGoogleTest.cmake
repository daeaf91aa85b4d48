# GoogleTest from Debian's source package, built with this project's flags (and cross-built for Windows).
set(VX_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory("${VX_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)

# vx_unit_test(NAME SOURCES ... DEPS ...): a host test program, registered with CTest test by test.
function(vx_unit_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_options(${name} PRIVATE ${VX_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vx_test_support gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT
                         "VEXORIA_REFERENCE_DATA=$ENV{VEXORIA_REFERENCE_DATA}")
endfunction()
