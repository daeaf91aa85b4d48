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

# vx_system_test(NAME SOURCES ... [DEPS ...] [RESOURCE_LOCK ...]): a Windows test program of the shipped
# DLL, run under Wine by CTest's emulator. One CTest entry per program: each Wine start costs about a
# second, so the program's tests run in one process and report briefly. Programs that use the named
# pipes or the shared-memory block (common to every process of the Wine prefix) name a resource lock.
function(vx_system_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;RESOURCE_LOCK" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include"
                                               "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_BINARY_DIR}")
    target_compile_options(${name} PRIVATE ${VX_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vx_test_support gtest_main)
    # The tests load the DLL themselves (LoadLibrary); it only has to be built first.
    add_dependencies(${name} Vexoria)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
                         "VEXORIA_REFERENCE_DATA=$ENV{VEXORIA_REFERENCE_DATA}")
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
endfunction()
