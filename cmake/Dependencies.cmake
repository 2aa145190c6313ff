# Third-party packages, all from Debian (scripts/setup.sh installs them).
find_package(JUCE CONFIG REQUIRED)

# Switches shared by every JUCE configuration of the project: no network,
# no web view, and no audio codecs beyond WAV.
set(KORVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

if(KORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

if(KORVANE_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

# SLEEF (libsleef-dev): vector sine and arctangent for the two drive curves,
# within 1.0 ulp and the same bits on every instruction set. Without it, or
# with -DKORVANE_VECTOR_CURVES=OFF, the curves call libm lane by lane and the
# output is that of the frame-by-frame path to the bit. Debian ships SLEEF as a
# shared library only, so the plug-in then needs libsleef3 at run time (the
# Debian package's Depends says so).
option(KORVANE_VECTOR_CURVES "Drive curves from SLEEF's vector functions instead of libm" ON)

if(KORVANE_VECTOR_CURVES)
    find_package(PkgConfig QUIET)

    if(PKG_CONFIG_FOUND)
        pkg_check_modules(SLEEF QUIET IMPORTED_TARGET sleef)
    endif()

    if(NOT SLEEF_FOUND)
        message(STATUS "SLEEF not found: the drive curves use libm")
        set(KORVANE_VECTOR_CURVES OFF)
    endif()
endif()
