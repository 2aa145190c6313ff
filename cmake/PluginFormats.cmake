# Which plug-in formats the build makes from the one processor and editor.
#
#   KORVANE_PLUGIN_FORMATS   a list of VST3, LV2 and Standalone (VST3 is the
#                            product and always built). Builds that only need
#                            the VST3, such as the sanitizer configurations,
#                            pass -DKORVANE_PLUGIN_FORMATS=VST3 and skip the
#                            other wrappers and their tests.
#
# Sets KORVANE_ACTIVE_PLUGIN_FORMATS (what juce_add_plugin gets),
# KORVANE_BUILD_LV2, KORVANE_BUILD_STANDALONE and KORVANE_STANDALONE_JACK.

set(KORVANE_PLUGIN_FORMATS "VST3;LV2;Standalone" CACHE STRING "Plug-in formats to build: VST3, LV2, Standalone")

set(known_formats VST3 LV2 Standalone)
foreach(format IN LISTS KORVANE_PLUGIN_FORMATS)
    if(NOT format IN_LIST known_formats)
        message(FATAL_ERROR "KORVANE_PLUGIN_FORMATS: unknown format '${format}' (known: ${known_formats})")
    endif()
endforeach()

set(KORVANE_ACTIVE_PLUGIN_FORMATS VST3)
set(KORVANE_BUILD_LV2 OFF)
set(KORVANE_BUILD_STANDALONE OFF)
set(KORVANE_STANDALONE_JACK OFF)

if("LV2" IN_LIST KORVANE_PLUGIN_FORMATS)
    list(APPEND KORVANE_ACTIVE_PLUGIN_FORMATS LV2)
    set(KORVANE_BUILD_LV2 ON)
endif()

# The standalone application plays through ALSA, which it must link; JACK is
# opened at run time when present, so only its header is needed to build it.
if("Standalone" IN_LIST KORVANE_PLUGIN_FORMATS)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(KORVANE_ALSA QUIET alsa)
    endif()

    if(KORVANE_ALSA_FOUND)
        list(APPEND KORVANE_ACTIVE_PLUGIN_FORMATS Standalone)
        set(KORVANE_BUILD_STANDALONE ON)

        include(CheckIncludeFileCXX)
        check_include_file_cxx(jack/jack.h KORVANE_HAVE_JACK_HEADER)
        set(KORVANE_STANDALONE_JACK ${KORVANE_HAVE_JACK_HEADER})
    else()
        message(WARNING "ALSA's development files (libasound2-dev) are missing: the Standalone application is not built")
    endif()
endif()

message(STATUS "Plug-in formats: ${KORVANE_ACTIVE_PLUGIN_FORMATS}")
if(KORVANE_BUILD_STANDALONE)
    if(KORVANE_STANDALONE_JACK)
        message(STATUS "Standalone audio: ALSA and JACK")
    else()
        message(STATUS "Standalone audio: ALSA (no JACK header: libjack-jackd2-dev)")
    endif()
endif()
