# The plug-in in real hosts: Ardour 7 headless (ardour7-lua) on the VST3 and
# the LV2, jalv's console on the LV2, and lv2file and lv2apply, the command-line
# LV2 processors (scripts/daw-test.sh, scripts/jalv-test.sh,
# scripts/lv2-tools-test.sh). Labelled "daw"; `ctest -L daw` runs them alone.
# Not in sanitized builds, whose binaries are no product. The hosts come from
# Debian (scripts/setup.sh installs them); when one is missing its test fails
# saying so rather than passing unseen.

if(KORVANE_SANITIZERS OR KORVANE_BUILD_FUZZERS)
    return()
endif()

set(korvane_daw_source "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(korvane_daw_root "${korvane_daw_source}/../.." ABSOLUTE)

find_program(KORVANE_ARDOUR_LUA ardour7-lua)
find_program(KORVANE_JALV jalv)
find_program(KORVANE_JACKD jackd)
find_program(KORVANE_PYTHON3 python3)
find_program(KORVANE_LV2FILE lv2file)
find_program(KORVANE_LV2APPLY lv2apply)

function(korvane_add_daw_test name target)
    set(tools KORVANE_PYTHON3 ${ARGN})
    set(missing "")

    foreach(tool IN LISTS tools)
        if(NOT ${tool})
            string(APPEND missing " ${tool}")
        endif()
    endforeach()

    if(missing)
        add_test(NAME ${name} COMMAND sh -c "echo 'FAIL: missing${missing}; scripts/setup.sh installs what the DAW suite needs'; exit 1")
    elseif(name MATCHES "lv2_tools")
        add_test(NAME ${name}
                 COMMAND "${korvane_daw_root}/scripts/lv2-tools-test.sh"
                         "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>"
                         "$<GENEX_EVAL:$<TARGET_PROPERTY:OrisantoEQ_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
                         "$<TARGET_FILE:korvane-host>")
    elseif(name MATCHES "jalv")
        add_test(NAME ${name}
                 COMMAND "${korvane_daw_root}/scripts/jalv-test.sh"
                         "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>" "$<TARGET_FILE:korvane-host>")
    else()
        string(REGEX MATCH "(vst3|lv2)$" format "${name}")
        string(TOUPPER "${format}" format)
        add_test(NAME ${name}
                 COMMAND "${korvane_daw_root}/scripts/daw-test.sh" ${format}
                         "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>" "$<TARGET_FILE:korvane-host>")
    endif()

    # Ardour's runs take 15 to 40 s; the bound is far above, never a retry.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS daw)
endfunction()

korvane_add_daw_test(daw_ardour_vst3 OrisantoEQ_VST3 KORVANE_ARDOUR_LUA)

if(TARGET OrisantoEQ_LV2)
    korvane_add_daw_test(daw_ardour_lv2 OrisantoEQ_LV2 KORVANE_ARDOUR_LUA)
    korvane_add_daw_test(daw_jalv_lv2 OrisantoEQ_LV2 KORVANE_JALV KORVANE_JACKD)
    korvane_add_daw_test(daw_lv2_tools OrisantoEQ_LV2 KORVANE_LV2FILE KORVANE_LV2APPLY)
endif()
