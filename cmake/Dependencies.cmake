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
