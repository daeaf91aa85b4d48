# The installed package: exactly the files an integrator gets, and the capture example builds against them
# alone. Run with -DBUILD_DIR, -DSOURCE_DIR, -DWORK_DIR, -DTOOLCHAIN, -DVERSION (the library's version).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

set(expected
    bin/Vexoria.dll
    include/Vexoria.h
    include/VexoriaReserved.h
    include/VexoriaStatus.h
    lib/cmake/Vexoria/VexoriaConfig.cmake
    lib/cmake/Vexoria/VexoriaConfigVersion.cmake
    lib/libVexoria.dll.a
    share/doc/Vexoria/licenses/libpng.txt
    share/doc/Vexoria/licenses/mingw-w64-runtime.txt
    share/doc/Vexoria/licenses/openjpeg.txt
    share/doc/Vexoria/licenses/zlib.txt)
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed files differ:\n  got ${installed}\n  expected ${expected}")
endif()
foreach(notice libpng mingw-w64-runtime openjpeg zlib)
    file(READ "${prefix}/share/doc/Vexoria/licenses/${notice}.txt" text)
    if(NOT text MATCHES "[Cc]opyright")
        message(FATAL_ERROR "the licence notice of ${notice} holds no copyright line")
    endif()
endforeach()

# The package answers find_package with the DLL's own version.
file(READ "${prefix}/lib/cmake/Vexoria/VexoriaConfigVersion.cmake" version_file)
if(NOT version_file MATCHES "set\\(PACKAGE_VERSION \"${VERSION}\"\\)")
    message(FATAL_ERROR "the package does not carry the library's version ${VERSION}")
endif()

set(example "${WORK_DIR}/example")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/capture" -B "${example}" -G Ninja
                        "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DVexoria_DIR=${prefix}/lib/cmake/Vexoria"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the example does not configure against the installation")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${example}" OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${example}/vx_capture_example.exe")
    message(FATAL_ERROR "the example does not build against the installation")
endif()
