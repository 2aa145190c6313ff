# Mends in JUCE's VST3 plug-in client (JUCE 7.0.5 as Debian ships it) that
# cannot wait for a JUCE update.
#
# The client copies each bus's channel mapping (a std::vector) by value in
# every process call (ClientBufferMapperData::setUpInputChannels in
# juce_VST3Common.h: `const auto mapping = map[busIndex];`): one allocation
# and one free on the audio thread per input bus per block. Binding a
# reference instead is the whole fix.
#
# The corrected header is generated from the installed one at configure time
# and put ahead of JUCE's modules on the include path of the target that
# compiles the client. Nothing else includes it there, so the program sees one
# definition. When the installed JUCE no longer has the copy, nothing is done.

function(korvane_fix_juce_vst3_client target)
    set(relative "juce_audio_processors/format_types/juce_VST3Common.h")
    find_file(KORVANE_JUCE_VST3_COMMON "${relative}" PATHS "${JUCE_MODULES_DIR}" /usr/share/juce/modules NO_DEFAULT_PATH)

    if(NOT KORVANE_JUCE_VST3_COMMON)
        message(WARNING "JUCE's ${relative} not found; the VST3 client is built unmended")
        return()
    endif()

    file(READ "${KORVANE_JUCE_VST3_COMMON}" header)
    set(copying "const auto mapping = map[busIndex];")
    string(FIND "${header}" "${copying}" at)

    if(at EQUAL -1)
        message(STATUS "JUCE's VST3 client no longer copies channel mappings per block; no mend needed")
        return()
    endif()

    string(REPLACE "${copying}" "const auto& mapping = map[busIndex];" header "${header}")
    set(patched_root "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_client_fixes")
    # Written through a copy-only configure_file, which touches the result only
    # when it changes, so that a re-configure does not rebuild the client.
    file(WRITE "${patched_root}/generated.h" "${header}")
    configure_file("${patched_root}/generated.h" "${patched_root}/${relative}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_JUCE_VST3_COMMON}")
    target_include_directories(${target} BEFORE PRIVATE "${patched_root}")
endfunction()
