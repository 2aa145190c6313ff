# The response plot shown in the README: `korvane-host response` measures the
# built VST3 at settings a person would use and draws docs/response.png.
#
#   cmake --build build --target korvane_response_plot    (scripts/response-plot.sh)
#
# A warm low boost driven through "Tube", a cut in the low mids and a bright top:
#   Bass      +6 dB (level1 0.75) at 69 Hz, drive 40 % (drive1 0.4)
#   Low mid   -4.8 dB (level2 0.3) at 324 Hz
#   Treble    +4.8 dB (level4 0.7) at 9 kHz (freq4 0.6)
set(KORVANE_RESPONSE_PLOT_SETTINGS
    --set level1=0.75 --set drive1=0.4
    --set level2=0.3
    --set level4=0.7 --set freq4=0.6)

if(TARGET korvane-host AND TARGET OrisantoEQ_VST3)
    add_custom_target(korvane_response_plot
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/docs"
        COMMAND korvane-host response "$<GENEX_EVAL:$<TARGET_PROPERTY:OrisantoEQ_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
                ${KORVANE_RESPONSE_PLOT_SETTINGS}
                --png "${PROJECT_SOURCE_DIR}/docs/response.png"
                --csv "${CMAKE_BINARY_DIR}/docs/response.csv"
        COMMENT "Measuring the plug-in's response for docs/response.png"
        VERBATIM)
    add_dependencies(korvane_response_plot korvane-host OrisantoEQ_VST3)
endif()
