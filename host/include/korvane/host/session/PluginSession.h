#pragma once

#include "korvane/host/ProcessSettings.h"
#include "korvane/host/Result.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvane::host
{

/** One parameter as the host sees it through the plug-in's edit controller. */
struct ParameterInfo
{
    int index = 0;
    std::uint32_t vstId = 0;    // the VST3 parameter ID
    juce::String name;
    juce::String label;         // the unit, if the plug-in publishes one
    float defaultValue = 0.0f;  // normalised
    float value = 0.0f;         // normalised
    juce::String text;          // the plug-in's text for `value`
    int numSteps = 0;
};

/** Which layouts the plug-in accepts, the same set in and out. */
struct LayoutSupport
{
    bool mono = false;
    bool stereo = false;
    bool surround51 = false;
};

/** The road by which a parameter change reaches the plug-in's processor.

    `hostInterface`: as a DAW's generic editor or control surface does it,
    through the plug-in's edit controller (IEditController::setParamNormalized)
    on the message thread, with the transport stopped.

    `withAudio`: as automation during playback does it, only inside the next
    process call (ProcessData::inputParameterChanges, at sample offset 0). The
    session reports a playing transport, which tells the plug-in's controller
    not to pass edits on to the processor itself.
*/
enum class ParameterDelivery
{
    hostInterface,
    withAudio
};

/** The VST3 ID that a JUCE-built plug-in publishes for a parameter ID:
    juce::String::hashCode() of the ID, with the top bit cleared. */
std::uint32_t vstIdForJuceParameterId (const juce::String& parameterId);

/** Sets an attribute of the plug-in's own settings block at the front of a
    component state (its getStateInformation, and whatever the format put
    after it), or removes it with an empty value. False when the state does
    not begin with a settings block. */
bool setOwnStateAttribute (juce::MemoryBlock& componentState, const juce::String& name, const juce::String& value);

/** One plug-in instance loaded from a bundle through JUCE's VST3 hosting,
    prepared to process audio.

    All calls must come from the message thread (the thread that created the
    juce::MessageManager); the session runs audio on that thread too.
*/
class PluginSession
{
public:
    /** Called before block `blockIndex` of a render, which starts at `startFrame`. */
    using BlockHook = std::function<void (PluginSession&, int blockIndex, std::int64_t startFrame)>;

    static Result<std::unique_ptr<PluginSession>> load (const juce::File& bundle, const ProcessSettings& settings);

    ~PluginSession();
    PluginSession (const PluginSession&) = delete;
    PluginSession& operator= (const PluginSession&) = delete;

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }
    const ProcessSettings& settings() const noexcept { return current; }

    // Parameters ------------------------------------------------------------
    std::vector<ParameterInfo> parameters() const;

    /** Finds a parameter by its JUCE parameter ID (e.g. "level1", matched
        through vstIdForJuceParameterId) or by its decimal VST3 ID. */
    juce::AudioProcessorParameter* findParameter (const juce::String& key) const;

    /** Sets a parameter to a normalised value in 0..1. */
    Status setParameter (const juce::String& key, float normalisedValue,
                         ParameterDelivery delivery = ParameterDelivery::hostInterface);

    Result<float> getParameter (const juce::String& key) const;

    // Layouts and configuration ----------------------------------------------
    /** Asks the plug-in which layouts it accepts (it is briefly stopped for that). */
    LayoutSupport supportedLayouts();

    /** Stops the plug-in, applies the new rate, block size and channel count,
        and prepares it again, as a DAW does when its settings change. */
    Status reconfigure (const ProcessSettings& settings);

    // Audio ----------------------------------------------------------------
    /** Processes one block in place. The buffer has settings().channels
        channels and at most settings().blockSize frames (0 is allowed). */
    Status processBlock (juce::AudioBuffer<float>& block);

    /** Processes a whole signal in blocks of settings().blockSize frames (the
        last one may be shorter) and returns the output, of the same length
        and channel count as the input. */
    Result<juce::AudioBuffer<float>> render (const juce::AudioBuffer<float>& input, const BlockHook& beforeBlock = {});

    // State -----------------------------------------------------------------
    /** The plug-in's state as a standard VST3 preset file (.vstpreset). */
    Result<juce::MemoryBlock> saveState();
    Status loadState (const juce::MemoryBlock& preset);
    Status saveStateToFile (const juce::File& file);
    Status loadStateFromFile (const juce::File& file);

    /** Sets one of the plug-in's non-parameter state attributes, or removes it
        with an empty value, by rewriting its own state block inside the
        format's state and loading that back (VST3 and LV2 alike). */
    Status setStateAttribute (const juce::String& name, const juce::String& value);

    /** One of those attributes as the plug-in saves it now, or empty. */
    juce::String stateAttribute (const juce::String& name) const;

private:
    class TransportPlayHead;

    PluginSession (std::unique_ptr<juce::AudioPluginInstance>, const ProcessSettings&);

    Status prepare (const ProcessSettings& settings);
    void setTransportPlaying (bool playing);
    void processInPlace (float* const* channels, int numChannels, int numFrames);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<TransportPlayHead> playHead;
    ProcessSettings current;
    juce::MidiBuffer midi;
    bool pluginKnowsTransportPlaying = false;
};

} // namespace korvane::host
