# Compiler settings shared by every target, and the helpers that define the folder targets.

set(VX_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Werror)

# 32-bit x87 arithmetic rounds differently from the native build; the image steps fix single-precision
# results, so every build uses SSE2 and never contracts a multiply and an add.
set(VX_ARITHMETIC -ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i[3-6]86" OR WIN32)
    list(APPEND VX_ARITHMETIC -msse2 -mfpmath=sse)
endif()

option(VX_CHECKED "Undefined-behaviour traps, library assertions and stack protection" OFF)
option(VX_SANITIZE "AddressSanitizer and UBSan (host only)" OFF)

set(VX_CHECKED_FLAGS)
if(VX_CHECKED)
    set(VX_CHECKED_FLAGS -fsanitize=undefined -fsanitize-undefined-trap-on-error -D_GLIBCXX_ASSERTIONS
                         -fstack-protector-strong)
endif()

if(VX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

add_compile_options(${VX_ARITHMETIC} ${VX_CHECKED_FLAGS})
if(VX_CHECKED)
    add_link_options(-fstack-protector-strong)
endif()

if(WIN32)
    # Runtimes linked statically: the DLL imports only Windows' own libraries.
    add_link_options(-static -static-libgcc -static-libstdc++)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
    # The 32-bit runtime's malloc aligns to 8 while the compiler assumes 16: objects with 16-byte members
    # (the cipher's key schedule, read with aligned SSE loads) must come from the aligned operator new.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-faligned-new=8>)
endif()

# vx_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A folder target: a static library whose include root is src/ (so includes read "common/image_view.h").
function(vx_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/include"
                                              "${PROJECT_BINARY_DIR}/generated")
    target_compile_options(${name} PRIVATE ${VX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()
