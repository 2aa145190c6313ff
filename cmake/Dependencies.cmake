# Third-party packages, all from Debian (scripts/setup.sh installs them).
if(NOT KORVANE_DSP_ONLY)
    find_package(JUCE CONFIG REQUIRED)
endif()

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
    find_package(GTest QUIET)

    # A cross build of the DSP tests may have no GoogleTest for its target
    # architecture installed: it builds one from the sources Debian's
    # libgtest-dev ships.
    if(NOT GTest_FOUND AND KORVANE_DSP_ONLY AND EXISTS /usr/src/googletest/CMakeLists.txt)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    elseif(NOT GTest_FOUND)
        message(FATAL_ERROR "GoogleTest not found (Debian: libgtest-dev)")
    endif()

    include(GoogleTest)
endif()

if(KORVANE_BUILD_BENCHMARKS AND NOT KORVANE_DSP_ONLY)
    find_package(benchmark REQUIRED)
endif()

# The two drive curves in the pipelined kernels: by default from the plug-in's
# own branch-free sine and arctangent (plugin/dsp/CurveFunctions.h), within one
# ulp and the same bits on every instruction set; with
# -DKORVANE_VECTOR_CURVES=OFF they call libm lane by lane and the output is that
# of the frame-by-frame path to the bit.
option(KORVANE_VECTOR_CURVES "Drive curves from the kernels' own vector sine and arctangent instead of libm" ON)
