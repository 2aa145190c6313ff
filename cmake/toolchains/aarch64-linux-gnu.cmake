# Cross-building for arm64 (aarch64) Linux on a Debian machine of another
# architecture, with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 development packages installed beside the build machine's own
# (multiarch: /usr/lib/aarch64-linux-gnu, scripts/setup-arm64.sh installs them).
#
# Programs the build runs are of two kinds:
#   - JUCE's code generator (juceaide) and the editor's picture come from the
#     build machine: JUCE's CMake package is the build machine's, and the
#     picture is passed in with KORVANE_PREBUILT_FILMSTRIP;
#   - arm64 programs the build makes and runs (the LV2 description written by
#     loading the plug-in, the tests) run under qemu's user mode, which CMake
#     puts in front of them (CMAKE_CROSSCOMPILING_EMULATOR).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVANE_CROSS_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${KORVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVANE_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVANE_CROSS_TRIPLET})

# The root is the machine's own: arm64 libraries live in their multiarch
# folders, which CMAKE_LIBRARY_ARCHITECTURE makes the find_* commands search.
# Programs found are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 descriptions only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KORVANE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# JUCE's CMake package (its module sources and the juceaide it runs) is the
# build machine's: Debian's JUCE package for arm64 would bring arm64 tools.
if(NOT JUCE_DIR)
    file(GLOB juce_dirs "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
    list(SORT juce_dirs)
    list(POP_BACK juce_dirs juce_dir)
    if(juce_dir)
        set(JUCE_DIR "${juce_dir}" CACHE PATH "JUCE's CMake package of the build machine")
    endif()
endif()

# arm64 programs run under qemu. The arm64 C library and its loader come from
# the multiarch packages (libc6:arm64) in the machine's own root, the same
# that the arm64 libraries the programs load were built against.
find_program(KORVANE_QEMU_AARCH64 qemu-aarch64)
if(KORVANE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${KORVANE_QEMU_AARCH64};-L;/")
endif()
