# KORVANE_SANITIZERS: a comma-separated list for -fsanitize (for example
# "address,undefined" or "thread"). Applied to every target of the build,
# JUCE's code included, so one configuration is consistent throughout.
set(KORVANE_SANITIZERS "" CACHE STRING "Sanitizers to build with (e.g. address,undefined)")
option(KORVANE_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(KORVANE_SANITIZERS)
    add_compile_options(-fsanitize=${KORVANE_SANITIZERS} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${KORVANE_SANITIZERS})
    if(KORVANE_SANITIZERS MATCHES "undefined")
        # Any undefined behaviour ends the run instead of printing and going on.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(KORVANE_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KORVANE_BUILD_FUZZERS needs clang (libFuzzer)")
    endif()
    # Instrument everything for coverage; only the fuzzer executables link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
