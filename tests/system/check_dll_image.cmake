# Checks the shipped DLL's image: a 32-bit PE file with address-space randomisation and data-execution
# prevention on, a version resource, its exports exactly the plain names of the .def file, and imports
# from Windows' own libraries only. Run by CTest: cmake -DOBJDUMP=... -DDLL=... -DDEF_FILE=... -P this.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read ${DLL}")
endif()
execute_process(COMMAND "${OBJDUMP}" -h "${DLL}" OUTPUT_VARIABLE sections)

set(failures "")
if(NOT headers MATCHES "Magic[ \t]+010b")
    string(APPEND failures "not a 32-bit PE image\n")
endif()
string(REGEX MATCH "DllCharacteristics[ \t]+([0-9a-fA-F]+)" _ "${headers}")
math(EXPR characteristics "0x${CMAKE_MATCH_1}")
math(EXPR dynamic_base "${characteristics} & 0x40")
math(EXPR nx_compat "${characteristics} & 0x100")
if(dynamic_base EQUAL 0 OR nx_compat EQUAL 0)
    string(APPEND failures "DllCharacteristics 0x${CMAKE_MATCH_1} lacks DYNAMIC_BASE or NX_COMPAT\n")
endif()
if(NOT sections MATCHES "\\.rsrc" OR NOT sections MATCHES "\\.reloc")
    string(APPEND failures "no resource or relocation section\n")
endif()

# Windows' own libraries that the library may import, in lower case.
set(windows_libraries kernel32.dll msvcrt.dll advapi32.dll user32.dll gdi32.dll version.dll setupapi.dll
    winusb.dll ole32.dll oleaut32.dll bcrypt.dll shlwapi.dll cfgmgr32.dll
    ntdll.dll ws2_32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
    string(REGEX REPLACE "DLL Name: " "" import "${import}")
    string(STRIP "${import}" import)
    string(TOLOWER "${import}" lower)
    if(NOT lower IN_LIST windows_libraries)
        string(APPEND failures "imports ${import}, which is not part of Windows\n")
    endif()
endforeach()

file(STRINGS "${DEF_FILE}" def_lines REGEX "^[ \t]+[A-Za-z_]")
list(TRANSFORM def_lines STRIP)
list(SORT def_lines)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _ "${headers}")
string(REGEX MATCHALL "\\] [A-Za-z_0-9@]+" exported "${CMAKE_MATCH_1}")
string(REPLACE "] " "" exported "${exported}")
list(SORT exported)
if(NOT exported STREQUAL def_lines)
    string(APPEND failures "exports differ from ${DEF_FILE}:\n  exported: ${exported}\n  listed:   ${def_lines}\n")
endif()

if(failures)
    message(FATAL_ERROR "${DLL}:\n${failures}")
endif()
list(LENGTH exported export_count)
message(STATUS "${DLL}: PE32, ASLR and DEP on, ${export_count} plain exports, Windows imports only")
