# Mends in JUCE's LV2 plug-in client (JUCE 7.0.5 as Debian ships it).
#
# JUCE's client publishes the parameters as LV2 properties (patch:writable):
# it sends a value only when that value changes and never answers patch:Get,
# so Ardour 7 shows every parameter at 0 until it is moved, and jalv's console
# cannot set them at all (its `set` and `SYMBOL = VALUE` know ports only).
# Port properties (lv2:toggled, lv2:enumeration) on a property are outside the
# LV2 vocabulary, and hosts ignore them: switches show as sliders, the drive
# modes as numbers.
#
# The mended client makes every parameter an input control port instead, the
# interface that every LV2 host reads and writes: one port per parameter, after
# JUCE's own nine ports (so those keep their indices), with the parameter ID as
# its symbol ("int.gain" becomes "int_gain"), the parameter's name, its default
# and its 0..1 range (the normalised value the VST3's hosts see, so the sound
# and the saved state are the same), lv2:toggled for the switches and
# lv2:enumeration with the names of the drive modes. The host owns a control
# port's value, so it always knows every value: at insert it writes the
# defaults, and it saves and restores the values with its session.
#
#   - run(): a port value the host changed since the last block (every one in
#     the first block) is handed to the parameter before processing.
#   - a state restore (the plug-in's own state, unchanged) sets the
#     parameters; the ports' values at that moment count as seen, so a host
#     that restores the state without port values does not undo it.
#   - the editor: a parameter moved in the plug-in's own window is written to
#     its port through the UI's write function, as LV2 UIs do, so the host's
#     controls, automation and saved session follow it.
#   - the description: the ports above in place of the properties, the plug-in
#     class given to the function (an equaliser), and no foaf:mbox when the
#     maker's e-mail is empty (JUCE wrote `foaf:mbox <>`, the file's own IRI).
#
# The atom ports (MIDI, time position and patch messages in, patch messages
# out), the options and bounded-block-length requirements and the state format
# stay JUCE's.
#
# The mended client is generated from the installed one at configure time; the
# plug-in's LV2 target compiles it in place of JUCE's (JUCE's file is marked
# header-only in this directory, where the other wrappers compile it to nothing
# anyway). When an expected piece of JUCE's code is missing (another JUCE),
# configuring stops: the mend must be looked at again.

include(JuceSourceMending)

# korvane_fix_juce_lv2_client(TARGET PLUGIN_CLASS) — TARGET is the LV2 wrapper
# target, PLUGIN_CLASS the LV2 class written beside lv2:Plugin (a CURIE such as
# lv2:ParaEQPlugin).
function(korvane_fix_juce_lv2_client target plugin_class)
    set(client_relative "juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(wrapper_relative "juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
    korvane_find_juce_source(KORVANE_JUCE_LV2_CLIENT "${client_relative}")

    get_filename_component(client_dir "${KORVANE_JUCE_LV2_CLIENT}" DIRECTORY)
    get_filename_component(module_dir "${client_dir}" DIRECTORY)
    set(juce_wrapper "${module_dir}/juce_audio_plugin_client_LV2.cpp")

    file(READ "${KORVANE_JUCE_LV2_CLIENT}" client)

    # A switch for the pieces of JUCE's code that only the properties need,
    # the plug-in's parameter class (for the names of its modes), and the
    # exact number format that the ports' values need.
    korvane_mend_juce_source(client
[==[#include <fstream>
]==]
[==[#include <fstream>
#include <charconv>
#include <cmath>
#include <limits>

// Korvane: the parameter class, whose mode selectors name their steps.
#include <AudioParameterFloatKorvane.h>
]==])

    korvane_mend_juce_source(client
[==[constexpr auto uriSeparator = ":";
]==]
[==[constexpr auto uriSeparator = ":";

// Korvane: the parameters are input control ports, not LV2 properties.
constexpr bool parametersAreControlPorts = true;
]==])

    # Port indices: the parameters follow JUCE's five non-audio ports.
    korvane_mend_juce_source(client
[==[    int getPortIndexFor (PortKind p) const noexcept { return getMaxAudioPortIndex() + (int) p; }
]==]
[==[    int getPortIndexFor (PortKind p) const noexcept { return getMaxAudioPortIndex() + (int) p; }

    // Korvane: one input control port per parameter, after the ports above.
    static constexpr int numFixedPorts = (int) PortKind::enabledInput + 1;
    int getPortIndexForParameter (int parameterIndex) const noexcept { return getMaxAudioPortIndex() + numFixedPorts + parameterIndex; }
]==])

    # The parameter storage reads the ports.
    korvane_mend_juce_source(client
[==[    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==]
[==[    // Korvane: the parameters' control ports.
    void connectParameterPort (size_t parameterIndex, float* data) noexcept
    {
        if (parameterIndex < parameterPorts.size())
            parameterPorts[parameterIndex] = data;
    }

    /*  Hands every port value that the host changed since the last call to its
        parameter; in the first call (the seen values start as NaN) every one. */
    void readParameterPorts() noexcept
    {
        for (size_t i = 0; i < parameterPorts.size(); ++i)
        {
            if (parameterPorts[i] == nullptr)
                continue;

            const auto value = *parameterPorts[i];

            if (value == seenPortValues[i])
                continue;

            seenPortValues[i] = value;
            setValueFromPort (i, value);
        }
    }

    /*  After a state restore: the values the ports hold now count as seen, so
        that only a port the host moves afterwards changes a restored value. */
    void acceptPortValuesAsSeen() noexcept
    {
        for (size_t i = 0; i < parameterPorts.size(); ++i)
        {
            if (parameterPorts[i] != nullptr)
                seenPortValues[i] = *parameterPorts[i];
            else if (auto* param = legacyParameters.getParamForIndex ((int) i))
                seenPortValues[i] = plainValueOf (*param);
        }
    }

    static float plainValueOf (const AudioProcessorParameter& param)
    {
        if (auto* rangedParam = dynamic_cast<const RangedAudioParameter*> (&param))
            return rangedParam->convertFrom0to1 (rangedParam->getValue());

        return param.getValue();
    }

    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==])

    korvane_mend_juce_source(client
[==[private:
    void audioProcessorParameterChanged (AudioProcessor*, int parameterIndex, float value) override
    {
        if (! ignoreCallbacks)
]==]
[==[private:
    void setValueFromPort (size_t parameterIndex, float value) noexcept
    {
        if (auto* param = legacyParameters.getParamForIndex ((int) parameterIndex))
        {
            const auto scaledValue = [&]
            {
                if (auto* rangedParam = dynamic_cast<RangedAudioParameter*> (param))
                    return rangedParam->convertTo0to1 (value);

                return value;
            }();

            if (scaledValue != param->getValue())
            {
                ScopedValueSetter<bool> scope (ignoreCallbacks, true);
                param->setValueNotifyingHost (scaledValue);
            }
        }
    }

    void audioProcessorParameterChanged (AudioProcessor*, int parameterIndex, float value) override
    {
        if (! ignoreCallbacks)
]==])

    korvane_mend_juce_source(client
[==[    FlaggedFloatCache<3> stateCache { (size_t) legacyParameters.getNumParameters() };
]==]
[==[    FlaggedFloatCache<3> stateCache { (size_t) legacyParameters.getNumParameters() };
    std::vector<float*> parameterPorts = std::vector<float*> ((size_t) legacyParameters.getNumParameters(), nullptr);
    std::vector<float> seenPortValues = std::vector<float> ((size_t) legacyParameters.getNumParameters(),
                                                            std::numeric_limits<float>::quiet_NaN());
]==])

    # The plug-in instance: connecting, reading, and no patch:Set for properties
    # that no longer exist.
    korvane_mend_juce_source(client
[==[    void connect (uint32_t port, void* data)
    {
        ports.connect ((int) port, data);
    }
]==]
[==[    void connect (uint32_t port, void* data)
    {
        const auto firstParameterPort = ports.indices.getPortIndexForParameter (0);

        if ((int) port >= firstParameterPort)
        {
            parameters.connectParameterPort ((size_t) ((int) port - firstParameterPort), static_cast<float*> (data));
            return;
        }

        ports.connect ((int) port, data);
    }

    // Korvane: for the editor, which writes the parameters it moves to their ports.
    void addProcessorListener (AudioProcessorListener* listener)    { processor->addListener (listener); }
    void removeProcessorListener (AudioProcessorListener* listener) { processor->removeListener (listener); }
    uint32_t getPortIndexForParameter (int parameterIndex) const noexcept
    {
        return (uint32_t) ports.indices.getPortIndexForParameter (parameterIndex);
    }
    float getPortValueOfParameter (int parameterIndex) const
    {
        auto* param = processor->getParameters()[parameterIndex];
        return param != nullptr ? ParameterStorage::plainValueOf (*param) : 0.0f;
    }
]==])

    korvane_mend_juce_source(client
[==[        processor->setNonRealtime (ports.isFreeWheeling());
]==]
[==[        parameters.readParameterPorts();

        processor->setNonRealtime (ports.isFreeWheeling());
]==])

    korvane_mend_juce_source(client
[==[            if (options.parameterValue)
            {
                lv2_atom_forge_frame_time (forge, 0);
]==]
[==[            ignoreUnused (param, paramUrid);

            if (options.parameterValue && ! parametersAreControlPorts)
            {
                lv2_atom_forge_frame_time (forge, 0);
]==])

    korvane_mend_juce_source(client
[==[            processor->setCurrentProgram (programIndex);
]==]
[==[            processor->setCurrentProgram (programIndex);
            parameters.acceptPortValuesAsSeen();
]==])

    korvane_mend_juce_source(client
[==[        processor->setStateInformation (block.getData(), (int) block.getSize());
]==]
[==[        processor->setStateInformation (block.getData(), (int) block.getSize());
        parameters.acceptPortValuesAsSeen();
]==])

    # The description.
    korvane_mend_juce_source(client
[==[    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
    {
]==]
[==[    // Korvane: a float as the shortest decimal that reads back as the same float.
    static String turtleNumber (float value)
    {
        char text[64] {};
        const auto result = std::to_chars (std::begin (text), std::end (text) - 1, value);
        String number (text, (size_t) (result.ptr - text));

        if (! number.containsAnyOf (".eE"))
            number << ".0";

        return number;
    }

    // Korvane: the port symbol of a parameter: its ID with every character
    // outside [A-Za-z0-9_] made '_' (and a '_' before a leading digit).
    static String getPortSymbol (const AudioProcessorParameter& param)
    {
        const auto id = LegacyAudioParameter::getParamID (&param, false);
        String symbol;

        for (const auto c : id)
            symbol << String::charToString (CharacterFunctions::isLetterOrDigit (c) && c < 128 ? c : (juce_wchar) '_');

        if (symbol.isEmpty() || CharacterFunctions::isDigit (symbol[0]))
            symbol = "_" + symbol;

        return symbol;
    }

    // Korvane: one input control port per parameter, each starting " , [".
    static void writeParameterPorts (OutputStream& os, AudioProcessor& proc, const PortIndices& indices)
    {
        LegacyAudioParametersWrapper legacyParameters (proc, false);

        for (auto* param : legacyParameters)
        {
            const auto* ranged = dynamic_cast<const RangedAudioParameter*> (param);
            const auto minimum = ranged != nullptr ? ranged->getNormalisableRange().start : 0.0f;
            const auto maximum = ranged != nullptr ? ranged->getNormalisableRange().end : 1.0f;
            const auto defaultValue = ranged != nullptr ? ranged->convertFrom0to1 (ranged->getDefaultValue())
                                                        : param->getDefaultValue();

            os << " , [\n"
                  "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:index " << indices.getPortIndexForParameter (param->getParameterIndex()) << " ;\n"
                  "\t\tlv2:symbol \"" << getPortSymbol (*param) << "\" ;\n"
                  "\t\tlv2:name \"" << param->getName (1024) << "\" ;\n"
                  "\t\tlv2:default " << turtleNumber (defaultValue) << " ;\n"
                  "\t\tlv2:minimum " << turtleNumber (minimum) << " ;\n"
                  "\t\tlv2:maximum " << turtleNumber (maximum);

            const auto* korvaneParam = dynamic_cast<const AudioParameterFloatKorvane*> (param);

            if (param->isBoolean())
            {
                os << " ;\n"
                      "\t\tlv2:portProperty lv2:toggled";
            }
            else if (korvaneParam != nullptr && korvaneParam->translation == AudioParameterFloatKorvane::Modes
                     && korvaneParam->GetNumberOfModeStepsAllocated() >= 2)
            {
                // The named modes, at the steps the parameter maps to them.
                const auto names = korvaneParam->GetModeNames();
                const auto lastStep = (float) (korvaneParam->GetNumberOfModeStepsAllocated() - 1);

                os << " ;\n"
                      "\t\tlv2:portProperty lv2:enumeration ;\n"
                      "\t\tlv2:scalePoint ";

                for (size_t i = 0; i < names.size(); ++i)
                    os << (i != 0 ? " , " : "") << "[\n"
                          "\t\t\trdfs:label \"" << String::fromUTF8 (names[i].c_str()) << "\" ;\n"
                          "\t\t\trdf:value " << turtleNumber ((float) i / lastStep) << " ;\n"
                          "\t\t]";
            }

            os << " ;\n"
                  "\t]";
        }
    }

    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
    {
]==])

    korvane_mend_juce_source(client
[==[        visitAllParameters (groupsAndSymbols, parameterVisitor);
]==]
[==[        if (! parametersAreControlPorts)
            visitAllParameters (groupsAndSymbols, parameterVisitor);
]==])

    korvane_mend_juce_source(client
[==[              "lv2:Plugin"
             #endif]==]
[==[              "lv2:Plugin , @KORVANE_LV2_PLUGIN_CLASS@"
             #endif]==])
    string(REPLACE "@KORVANE_LV2_PLUGIN_CLASS@" "${plugin_class}" client "${client}")

    korvane_mend_juce_source(client
[==[              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"
]==]
[==[           << (sizeof (JucePlugin_ManufacturerEmail) > 1 ? "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n" : "") <<
]==])

    korvane_mend_juce_source(client
[==[        if (legacyParameters.size() != 0)
        {
            for (const auto header : { "writable", "readable" })]==]
[==[        if (legacyParameters.size() != 0 && ! parametersAreControlPorts)
        {
            for (const auto header : { "writable", "readable" })]==])

    korvane_mend_juce_source(client
[==[              "\t] ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";
]==]
[==[              "\t]";

        writeParameterPorts (os, proc, indices);

        os << " ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";
]==])

    # The editor writes what it moves to the parameter's port.
    korvane_mend_juce_source(client
[==[class LV2UIInstance : private Component,
                      private ComponentListener
{]==]
[==[class LV2UIInstance : private Component,
                      private ComponentListener,
                      private AudioProcessorListener
{]==])

    korvane_mend_juce_source(client
[==[        editor->addComponentListener (this);
]==]
[==[        editor->addComponentListener (this);
        plugin->addProcessorListener (this);
]==])

    korvane_mend_juce_source(client
[==[    ~LV2UIInstance() override
    {
        plugin->editorBeingDeleted (editor.get());
    }
]==]
[==[    ~LV2UIInstance() override
    {
        if (editor != nullptr)
            plugin->removeProcessorListener (this);

        plugin->editorBeingDeleted (editor.get());
    }

    // Korvane: a parameter moved on the message thread (by the editor) goes to
    // its port through the host; the ports' own changes arrive on the audio
    // thread and are not sent back.
    void audioProcessorParameterChanged (AudioProcessor*, int parameterIndex, float) override
    {
        auto* messageManager = MessageManager::getInstanceWithoutCreating();

        if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
            return;

        const auto value = plugin->getPortValueOfParameter (parameterIndex);
        write (plugin->getPortIndexForParameter (parameterIndex), sizeof (float), 0, &value);
    }

    void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
]==])

    set(fixed_root "${CMAKE_CURRENT_BINARY_DIR}/juce_lv2_client_fixes")
    # Written through a copy-only configure_file, which touches the result only
    # when it changes, so that a re-configure does not rebuild the client.
    file(WRITE "${fixed_root}/generated.cpp" "${client}")
    configure_file("${fixed_root}/generated.cpp" "${fixed_root}/${client_relative}" COPYONLY)
    file(WRITE "${fixed_root}/generated_wrapper.cpp"
        "// Generated by cmake/JuceLV2ClientFixes.cmake: JUCE's LV2 client, mended.\n"
        "#include \"LV2/juce_LV2_Client.cpp\"\n")
    configure_file("${fixed_root}/generated_wrapper.cpp" "${fixed_root}/${wrapper_relative}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_JUCE_LV2_CLIENT}")

    set_source_files_properties("${juce_wrapper}" PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${fixed_root}/${wrapper_relative}")
endfunction()
