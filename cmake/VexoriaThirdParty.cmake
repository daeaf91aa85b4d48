# Imported targets for the third-party libraries that scripts/third-party builds from Debian's source
# packages into VX_THIRD_PARTY_PREFIX (one prefix per target platform):
#   vx::zlib      zlib: the MinGW-w64 static library for Windows, the system's for the host
#   vx::png       libpng, static
#   vx::openjp2   OpenJPEG, static
include_guard(GLOBAL)

set(VX_THIRD_PARTY_PREFIX "" CACHE PATH "Prefix of the libraries that scripts/third-party builds")
if(NOT VX_THIRD_PARTY_PREFIX OR NOT EXISTS "${VX_THIRD_PARTY_PREFIX}/.complete")
    message(FATAL_ERROR "libpng and OpenJPEG are not built in '${VX_THIRD_PARTY_PREFIX}': run scripts/setup "
                        "(or scripts/third-party) first")
endif()

function(_vx_static_import name library include_dir)
    if(NOT EXISTS "${library}")
        message(FATAL_ERROR "${name}: ${library} is missing; run scripts/third-party")
    endif()
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${library}"
                                             INTERFACE_INCLUDE_DIRECTORIES "${include_dir}")
endfunction()

# The DLL must not import zlib, so the Windows build takes the static archive by its full name.
if(WIN32)
    _vx_static_import(vx::zlib "${CMAKE_FIND_ROOT_PATH}/lib/libz.a" "${CMAKE_FIND_ROOT_PATH}/include")
else()
    find_package(ZLIB REQUIRED)
    add_library(vx::zlib INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vx::zlib INTERFACE ZLIB::ZLIB)
endif()

_vx_static_import(vx::png "${VX_THIRD_PARTY_PREFIX}/lib/libpng16.a" "${VX_THIRD_PARTY_PREFIX}/include")
set_property(TARGET vx::png APPEND PROPERTY INTERFACE_LINK_LIBRARIES vx::zlib)
if(NOT WIN32)
    set_property(TARGET vx::png APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
endif()

_vx_static_import(vx::openjp2 "${VX_THIRD_PARTY_PREFIX}/lib/libopenjp2.a"
                  "${VX_THIRD_PARTY_PREFIX}/include/openjpeg-2.5")
# Without it the header declares every function as imported from a DLL.
set_property(TARGET vx::openjp2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS OPJ_STATIC)
if(NOT WIN32)
    set_property(TARGET vx::openjp2 APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
endif()
