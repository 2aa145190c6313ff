# Shared by the build-time mends of JUCE's plug-in clients
# (JuceVST3ClientFixes.cmake, JuceLV2ClientFixes.cmake).

# Replaces ANCHOR, which must stand exactly once in the text held by VARIABLE,
# with REPLACEMENT. Anything else means the installed JUCE is not the one the
# mend was written for, and configuring stops so that it is looked at again.
function(korvane_mend_juce_source variable anchor replacement)
    string(FIND "${${variable}}" "${anchor}" first)
    string(FIND "${${variable}}" "${anchor}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE's code differs from the one a mend in ${CMAKE_CURRENT_FUNCTION_LIST_DIR} "
                            "was written for; this piece is missing or repeated:\n${anchor}")
    endif()

    string(REPLACE "${anchor}" "${replacement}" result "${${variable}}")
    set(${variable} "${result}" PARENT_SCOPE)
endfunction()

# Finds RELATIVE, a file under JUCE's modules folder, into the cache variable
# VARIABLE; configuring stops when the installed JUCE has no such file.
function(korvane_find_juce_source variable relative)
    find_file(${variable} "${relative}" PATHS "${JUCE_MODULES_DIR}" /usr/share/juce/modules NO_DEFAULT_PATH)

    if(NOT ${variable})
        message(FATAL_ERROR "JUCE's ${relative} not found")
    endif()
endfunction()
