# KORVANE_SANITIZERS: a comma-separated list for -fsanitize (for example
# "address,undefined" or "thread"). Applied to every target of the build,
# JUCE's code included, so one configuration is consistent throughout.
set(KORVANE_SANITIZERS "" CACHE STRING "Sanitizers to build with (e.g. address,undefined)")

if(KORVANE_SANITIZERS)
    add_compile_options(-fsanitize=${KORVANE_SANITIZERS} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${KORVANE_SANITIZERS})
    if(KORVANE_SANITIZERS MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
