# Values that belong to the hardware's maker. Every preset carries the made-up development values below,
# which the simulated scanners share; a build for real scanners overrides them on the cmake command line,
# for example -DVX_USB_VENDOR_ID_1=0x1234. Nothing else in the tree holds such a value.

# The library's own version. Scanners refuse a library below their minimum.
set(VX_LIBRARY_VERSION "4.0.0.0" CACHE STRING "Library version, four dotted numbers")

# The two USB vendor ids of the scanners (the camera-type scanner carries the first).
set(VX_USB_VENDOR_ID_1 "0x2F41" CACHE STRING "First USB vendor id")
set(VX_USB_VENDOR_ID_2 "0x2F42" CACHE STRING "Second USB vendor id")

# The three access codes of the maintenance functions, ranked: master, partner, reader.
# An access code that is not set (empty) matches nothing, not even an empty string.
set(VX_ACCESS_CODE_MASTER "" CACHE STRING "Maintenance access code, full rights")
set(VX_ACCESS_CODE_PARTNER "" CACHE STRING "Maintenance access code, partner rights")
set(VX_ACCESS_CODE_READER "" CACHE STRING "Maintenance access code, read rights")

# The default key block of the image-stream cipher: 32 ASCII digits.
set(VX_DEFAULT_KEY_BLOCK "31415926535897932384626433832795" CACHE STRING "Default key block, 32 ASCII digits")

# The key-wrap constants: two prime factors of the modulus and the exponent.
set(VX_KEY_WRAP_FACTOR_P "211" CACHE STRING "Key wrap, first factor")
set(VX_KEY_WRAP_FACTOR_Q "241" CACHE STRING "Key wrap, second factor")
set(VX_KEY_WRAP_EXPONENT "1009" CACHE STRING "Key wrap, exponent")

string(REPLACE "." ";" _vx_version_list "${VX_LIBRARY_VERSION}")
list(GET _vx_version_list 0 VX_VERSION_MAJOR)
list(GET _vx_version_list 1 VX_VERSION_MINOR)
list(GET _vx_version_list 2 VX_VERSION_PATCH)
list(GET _vx_version_list 3 VX_VERSION_BUILD)

configure_file("${CMAKE_CURRENT_LIST_DIR}/vx_build_settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/vx_build_settings.h" @ONLY)
