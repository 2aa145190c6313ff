# korvane_link_plugin_code(target): builds `target` against the plug-in's
# shared code (the OrisantoEQ target), the way the tests, the benchmarks and
# the fuzzers use it. JUCE's modules are linked privately into the shared
# code, so their include paths and definitions (and the plug-in's own:
# JucePlugin_*, the version) are taken from the target's properties; JUCE is
# compiled once, for the plug-in and everything linked to it.
function(korvane_link_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:OrisantoEQ,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:OrisantoEQ,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE OrisantoEQ)
endfunction()
