# Mends in JUCE's VST3 plug-in client (JUCE 7.0.5 as Debian ships it) that
# cannot wait for a JUCE update.
#
# 1. The client copies each bus's channel mapping (a std::vector) by value in
#    every process call (ClientBufferMapperData::setUpInputChannels in
#    juce_VST3Common.h: `const auto mapping = map[busIndex];`): one allocation
#    and one free on the audio thread per input bus per block. Binding a
#    reference instead is the whole fix. When the installed JUCE no longer has
#    the copy, this mend is left out.
#
# 2. The edit controller's setComponentState ends with a synchronous
#    restartComponent (kParamValuesChanged) into the host, and answers
#    kNotImplemented although it has taken the component's values over.
#    Ardour (7.3 at least) loads a preset holding its plug-in's process lock
#    and takes that same lock in restartComponent, so the call never returns
#    and Ardour hangs (VST3Plugin::load_preset -> VST3PI::load_state ->
#    setComponentState -> VST3PI::restartComponent). Ardour reads every value
#    back itself at the end of a state load, but only when setComponentState
#    answers kResultOk. So the controller answers kResultOk, and with Ardour
#    (known by the name it gives through IHostApplication) leaves the call
#    out. Other hosts keep it: JUCE's own VST3 hosting refreshes the values it
#    shows only through it after loading a .vstpreset. When an expected piece
#    of this code is missing (another JUCE), configuring stops: the mend must
#    be looked at again.
#
# The corrected files are generated from the installed ones at configure time
# under the build folder, which is put ahead of JUCE's modules on the include
# path of the target that compiles the client; the target compiles the mended
# wrapper in place of JUCE's (JUCE's file is marked header-only in this
# directory, where the other formats' targets compile it to nothing anyway).

include(JuceSourceMending)

# Writes TEXT to ROOT/RELATIVE through a copy-only configure_file, which touches
# the result only when it changes, so that a re-configure does not rebuild it.
function(korvane_vst3_client_write root relative text)
    get_filename_component(name "${relative}" NAME)
    file(WRITE "${root}/generated/${name}" "${text}")
    configure_file("${root}/generated/${name}" "${root}/${relative}" COPYONLY)
endfunction()

function(korvane_fix_juce_vst3_common root)
    set(relative "juce_audio_processors/format_types/juce_VST3Common.h")
    find_file(KORVANE_JUCE_VST3_COMMON "${relative}" PATHS "${JUCE_MODULES_DIR}" /usr/share/juce/modules NO_DEFAULT_PATH)

    if(NOT KORVANE_JUCE_VST3_COMMON)
        message(WARNING "JUCE's ${relative} not found; the VST3 client copies channel mappings per block")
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
    korvane_vst3_client_write("${root}" "${relative}" "${header}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_JUCE_VST3_COMMON}")
endfunction()

function(korvane_fix_juce_vst3_wrapper target root)
    set(client_relative "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    set(wrapper_relative "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    korvane_find_juce_source(KORVANE_JUCE_VST3_CLIENT "${client_relative}")

    get_filename_component(client_dir "${KORVANE_JUCE_VST3_CLIENT}" DIRECTORY)
    get_filename_component(module_dir "${client_dir}" DIRECTORY)
    file(READ "${KORVANE_JUCE_VST3_CLIENT}" client)

    # The copy lives elsewhere: its own module's headers by module path.
    foreach(header IN ITEMS CheckSettingMacros IncludeSystemHeaders IncludeModuleHeaders WindowsHooks LinuxMessageThread)
        korvane_mend_juce_source(client
            "#include \"../utility/juce_${header}.h\""
            "#include <juce_audio_plugin_client/utility/juce_${header}.h>")
    endforeach()

    # Which host this is, by the name it gives (not by the executable's name,
    # which a host's scripting or headless tool does not share).
    korvane_mend_juce_source(client
[==[        blueCatPatchwork |= isBlueCatHost (host);
    }
]==]
[==[        blueCatPatchwork |= isBlueCatHost (host);
        hostRereadsValuesAfterStateLoad |= isArdourHost (host);
    }
]==])

    korvane_mend_juce_source(client
[==[        blueCatPatchwork |= isBlueCatHost (context);

        return kResultTrue;
]==]
[==[        blueCatPatchwork |= isBlueCatHost (context);
        hostRereadsValuesAfterStateLoad |= isArdourHost (context);

        return kResultTrue;
]==])

    korvane_mend_juce_source(client
[==[        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);
]==]
[==[        // Korvane: Ardour calls this holding a lock that its restartComponent
        // takes again (it would wait for ever); it reads the values back
        // itself when told that the controller took the state over.
        if (auto* handler = getComponentHandler())
            if (! hostRereadsValuesAfterStateLoad)
                handler->restartComponent (Vst::kParamValuesChanged);

        if (getPluginInstance() != nullptr)
            return kResultOk;

        return Vst::EditController::setComponentState (stream);
]==])

    korvane_mend_juce_source(client
[==[private:
    bool isBlueCatHost (FUnknown* context) const
    {
]==]
[==[private:
    // Korvane: Ardour names itself "Ardour" through IHostApplication.
    static bool isArdourHost (FUnknown* context)
    {
        VSTComSmartPtr<Vst::IHostApplication> host;
        host.loadFrom (context);
        Vst::String128 name {};

        return host != nullptr
            && host->getName (name) == kResultOk
            && toString (name).startsWith ("Ardour");
    }

    bool isBlueCatHost (FUnknown* context) const
    {
]==])

    korvane_mend_juce_source(client
[==[    bool blueCatPatchwork = isBlueCatHost (hostContext.get());
]==]
[==[    bool blueCatPatchwork = isBlueCatHost (hostContext.get());
    bool hostRereadsValuesAfterStateLoad = false;
]==])

    korvane_vst3_client_write("${root}" "${client_relative}" "${client}")
    string(CONCAT wrapper "// Generated by cmake/JuceVST3ClientFixes.cmake: JUCE's VST3 client, mended.\n"
                          "#include \"VST3/juce_VST3_Wrapper.cpp\"\n")
    korvane_vst3_client_write("${root}" "${wrapper_relative}" "${wrapper}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_JUCE_VST3_CLIENT}")

    set_source_files_properties("${module_dir}/juce_audio_plugin_client_VST3.cpp" PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${root}/${wrapper_relative}")
endfunction()

function(korvane_fix_juce_vst3_client target)
    set(root "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_client_fixes")
    korvane_fix_juce_vst3_common("${root}")
    korvane_fix_juce_vst3_wrapper(${target} "${root}")
    target_include_directories(${target} BEFORE PRIVATE "${root}")
endfunction()
