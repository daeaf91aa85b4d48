# The import library of a DLL whose .def file names stdcall exports undecorated.
#
# Callers compiled with __stdcall refer to _NAME@BYTES, so the import library must offer that symbol and
# import by the plain NAME. The linker's own import library offers only _NAME. After each link this step
# reads the decorated names of the exports from the DLL's symbol table and rebuilds the import library
# with dlltool. An export without a stdcall definition fails the build.

if(CMAKE_SCRIPT_MODE_FILE)
    file(STRINGS "${DEF_FILE}" def_lines)
    set(names)
    set(in_exports FALSE)
    foreach(line IN LISTS def_lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "EXPORTS")
            set(in_exports TRUE)
        elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            list(APPEND names "${line}")
        endif()
    endforeach()

    execute_process(COMMAND "${NM}" --defined-only "${DLL_FILE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
    if(NOT nm_result EQUAL 0)
        message(FATAL_ERROR "cannot read the symbols of ${DLL_FILE}")
    endif()

    set(decorated "LIBRARY ${DLL_NAME}\nEXPORTS\n")
    foreach(name IN LISTS names)
        string(REGEX MATCH " T _${name}@[0-9]+" match "${symbols}")
        if(NOT match)
            message(FATAL_ERROR "${name} is listed in ${DEF_FILE} but has no __stdcall definition")
        endif()
        string(REGEX REPLACE "^ T _" "" match "${match}")
        string(APPEND decorated "    ${match}\n")
    endforeach()
    file(WRITE "${WORK_DEF}" "${decorated}")
    execute_process(COMMAND "${DLLTOOL}" --kill-at -d "${WORK_DEF}" -D "${DLL_NAME}" -l "${IMPORT_LIBRARY}"
                    RESULT_VARIABLE dlltool_result)
    if(NOT dlltool_result EQUAL 0)
        message(FATAL_ERROR "dlltool failed for ${DLL_NAME}")
    endif()
    return()
endif()

find_program(VX_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)

# vx_stdcall_import_library(TARGET DEF_FILE)
function(vx_stdcall_import_library target def_file)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DDEF_FILE=${def_file} -DNM=${CMAKE_NM} -DDLLTOOL=${VX_DLLTOOL}
                -DDLL_FILE=$<TARGET_FILE:${target}> -DDLL_NAME=$<TARGET_FILE_NAME:${target}>
                -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:${target}>
                -DWORK_DEF=${CMAKE_CURRENT_BINARY_DIR}/${target}-decorated.def
                -P "${PROJECT_SOURCE_DIR}/cmake/VexoriaImportLibrary.cmake"
        COMMENT "Import library of ${target} with stdcall names"
        VERBATIM)
endfunction()
