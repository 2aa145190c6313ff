/*
 * Hosts one VST3 or LV2 plug-in and runs audio, parameter changes and state through it. Loading
 * creates the instance, wraps it in a session and prepares it; the settings last prepared
 * successfully are kept in current, and the audio calls check their buffers against them. All
 * audio ends up in processInPlace, which also moves the play head that the plug-in reads its
 * transport from. State is either passed through as a whole VST3 preset or unpacked, changed in
 * one attribute and packed again, after which the plug-in is prepared anew.
 */
#include "korvane/host/session/PluginSession.h"

#include "korvane/host/vst3/FactoryInfo.h"
#include "korvane/host/session/Lv2Bundle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane::host
{
namespace
{

// Any count other than 1 becomes stereo; the pointer arrays in render and setTransportPlaying have
// room for two channels at most.
juce::AudioChannelSet channelSetFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** The plug-in's current layout with the main input and output set to `set`. */
juce::AudioProcessor::BusesLayout mainBusesAs (const juce::AudioProcessor& processor, const juce::AudioChannelSet& set)
{
    // Starts from the current layout so that further buses, such as a side chain, keep their
    // channel sets. The checks below cover plug-ins without an input or output bus, where there is
    // no element 0 to replace.
    auto layout = processor.getBusesLayout();

    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = set;

    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = set;

    return layout;
}

juce::String describeLayout (int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

/** Calls `action` with the VST3 extensions of a hosted VST3 instance. */
template <typename Action>
bool withVST3Client (juce::AudioPluginInstance& instance, Action&& action)
{
    // JUCE calls the visit method that fits the instance's format, so for an LV2 plug-in the
    // action does not run and the result is false. The visit happens inside getExtensions, which
    // is why holding the action by reference is enough.
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (Action& a) : act (a) {}
        void visitVST3Client (const VST3Client& client) override
        {
            act (client);
            visited = true;
        }
        Action& act;
        bool visited = false;
    };

    Visitor visitor (action);
    instance.getExtensions (visitor);
    return visitor.visited;
}

// A hosted parameter gives the ID as text, in decimal for VST3. Other parameters fall back to
// their index.
juce::String vstIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

} // namespace

/** Tells the plug-in whether the transport plays, and where it is. */
class PluginSession::TransportPlayHead final : public juce::AudioPlayHead
{
public:
    // Builds the position from the fields at each call, so the plug-in sees what the session wrote
    // last. At 48000 Hz, position 24000 is reported as 0.5 s. Tempo and time signature stay fixed.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (sampleRate > 0.0 ? static_cast<double> (position) / sampleRate : 0.0);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature {});
        return info;
    }

    bool playing = false;
    // Counts the frames processed while playing. Preparing again does not reset it, so the time
    // line continues across a reconfiguration.
    std::int64_t position = 0;
    double sampleRate = 0.0;
};

// Follows the way JUCE's VST3 wrapper derives a numeric ID from a string ID: the 32-bit string
// hash with the top bit cleared. "ab" hashes to 97 * 31 + 98 = 3105 and stays as it is, while a
// hash of -1 becomes 2147483647.
std::uint32_t vstIdForJuceParameterId (const juce::String& parameterId)
{
    return static_cast<std::uint32_t> (parameterId.hashCode()) & 0x7fffffffu;
}

Result<std::unique_ptr<PluginSession>> PluginSession::load (const juce::File& bundle, const ProcessSettings& settings)
{
    using R = Result<std::unique_ptr<PluginSession>>;

    // Checked before anything is loaded, because the instance is created with this sample rate and
    // block size.
    if (const auto valid = validateSettings (settings); ! valid)
        return R::failure (valid.error());

    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (isLv2Bundle (bundle))
    {
        auto lv2 = createLv2Instance (bundle, settings.sampleRate, settings.blockSize);

        if (! lv2)
            return R::failure (lv2.error());

        instance = std::move (*lv2);
    }
    else
    {
        // Our own check first, for a precise message about a missing or broken bundle.
        if (const auto module = locateModuleBinary (bundle); ! module)
            return R::failure (module.error());

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        // An empty list means that the format found no plug-in in the bundle; otherwise the first
        // one found is used.
        if (types.isEmpty())
            return R::failure ("cannot load a VST3 plug-in from " + bundle.getFullPathName().toStdString());

        juce::String error;
        instance = format.createInstanceFromDescription (*types.getFirst(), settings.sampleRate, settings.blockSize, error);

        if (instance == nullptr)
            return R::failure ("cannot create the plug-in: " + (error.isEmpty() ? juce::String ("unknown error") : error).toStdString());
    }

    std::unique_ptr<PluginSession> session (new PluginSession (std::move (instance), settings));

    // When preparation fails, the session goes out of scope and its destructor releases the
    // plug-in, so a caller gets either a prepared session or an error.
    if (const auto prepared = session->prepare (settings); ! prepared)
        return R::failure (prepared.error());

    return R (std::move (session));
}

// Takes ownership of the instance, which must not be null. The settings are only stored here; load
// calls prepare before it hands the session out.
PluginSession::PluginSession (std::unique_ptr<juce::AudioPluginInstance> pluginIn, const ProcessSettings& settings)
    : instance (std::move (pluginIn)),
      playHead (std::make_unique<TransportPlayHead>()),
      current (settings)
{
    instance->setPlayHead (playHead.get());
}

PluginSession::~PluginSession()
{
    // The plug-in holds a plain pointer to the play head, so it is detached before the members are
    // destroyed.
    instance->releaseResources();
    instance->setPlayHead (nullptr);
}

// Brings the plug-in into the given settings and is also used to restart it after a state change.
// When the layout is refused, current keeps the earlier settings but the plug-in is already
// released, so a prepare has to succeed before audio is processed again.
Status PluginSession::prepare (const ProcessSettings& settings)
{
    if (const auto valid = validateSettings (settings); ! valid)
        return valid;

    // A bus layout may only be changed while the plug-in is not prepared, so the release comes
    // first.
    instance->releaseResources();

    if (! instance->setBusesLayout (mainBusesAs (*instance, channelSetFor (settings.channels))))
        return Status::failure ("the plug-in does not accept " + describeLayout (settings.channels).toStdString()
                                + " input and output");

    // Set before prepareToPlay, where JUCE's VST3 host passes the process mode on to the plug-in.
    // Renders thus run the plug-in in its real-time mode even though they go faster than real
    // time.
    instance->setNonRealtime (false);
    instance->prepareToPlay (settings.sampleRate, settings.blockSize);
    midi.ensureSize (256);
    playHead->sampleRate = settings.sampleRate;
    // Stored last, so that current describes settings the plug-in has accepted.
    current = settings;
    return Status::success();
}

Status PluginSession::reconfigure (const ProcessSettings& settings)
{
    return prepare (settings);
}

// Parameters ------------------------------------------------------------------

std::vector<ParameterInfo> PluginSession::parameters() const
{
    std::vector<ParameterInfo> list;

    for (auto* p : instance->getParameters())
    {
        ParameterInfo info;
        info.index = p->getParameterIndex();
        // Read as 64 bits because an unsigned 32-bit ID can exceed the range of int. Text that
        // does not begin with a digit, such as an LV2 "sym:" ID, gives 0.
        info.vstId = static_cast<std::uint32_t> (vstIdOf (*p).getLargeIntValue());
        info.name = p->getName (128);
        info.label = p->getLabel();
        info.defaultValue = p->getDefaultValue();
        info.value = p->getValue();
        // Formats the value read just above, so the text and the number in one entry agree even if
        // the parameter moves meanwhile.
        info.text = p->getText (info.value, 128);
        info.numSteps = p->getNumSteps();
        list.push_back (info);
    }

    return list;
}

// Tries three readings of the key in turn: a decimal ID, an LV2 name and a JUCE string ID that is
// hashed. Returns null for an empty key or when none matches; the pointer belongs to the plug-in
// instance.
juce::AudioProcessorParameter* PluginSession::findParameter (const juce::String& key) const
{
    if (key.isEmpty())
        return nullptr;

    const auto& all = instance->getParameters();
    const auto byId = [&all] (const juce::String& vstId) -> juce::AudioProcessorParameter*
    {
        const auto it = std::find_if (all.begin(), all.end(), [&] (auto* p) { return vstIdOf (*p) == vstId; });
        return it != all.end() ? *it : nullptr;
    };

    // A key of digits that matches no ID falls through, since a string ID may itself consist of
    // digits.
    if (key.containsOnly ("0123456789"))
        if (auto* p = byId (key))
            return p;

    // An LV2 plug-in's parameters are addressed by the last part of their URI.
    const auto lv2Name = lv2NameForParameterId (key);
    // The key is converted to the spelling LV2 allows, so "out gain" looks for "out_gain". For
    // parameters that are not LV2 the name is empty, and as an empty key was turned away above,
    // they cannot match here.
    const auto lv2 = std::find_if (all.begin(), all.end(), [&lv2Name] (auto* p) { return lv2ParameterKey (*p) == lv2Name; });

    if (lv2 != all.end())
        return *lv2;

    return byId (juce::String (vstIdForJuceParameterId (key)));
}

Status PluginSession::setParameter (const juce::String& key, float normalisedValue, ParameterDelivery delivery)
{
    // The finite check is needed for NaN, which would pass both range comparisons.
    if (! std::isfinite (normalisedValue) || normalisedValue < 0.0f || normalisedValue > 1.0f)
        return Status::failure ("value " + juce::String (normalisedValue).toStdString() + " for parameter '"
                                + key.toStdString() + "' is outside 0..1");

    auto* parameter = findParameter (key);

    if (parameter == nullptr)
        return Status::failure ("unknown parameter ID '" + key.toStdString() + "'");

    // Comes before the write, because the plug-in has to know the transport state by the time the
    // value arrives. An unknown key has returned by then and leaves the transport alone.
    setTransportPlaying (delivery == ParameterDelivery::withAudio);
    parameter->setValueNotifyingHost (normalisedValue);
    return Status::success();
}

Result<float> PluginSession::getParameter (const juce::String& key) const
{
    if (auto* parameter = findParameter (key))
        return parameter->getValue();

    return Result<float>::failure ("unknown parameter ID '" + key.toStdString() + "'");
}

void PluginSession::setTransportPlaying (bool playing)
{
    playHead->playing = playing;

    // Compares with the state the plug-in was last told, so repeated parameter changes with the
    // same delivery cost no extra process call.
    if (pluginKnowsTransportPlaying == playing)
        return;

    // The plug-in learns the transport state from the process context, so a
    // process call of no frames tells it before the parameter is written.
    std::array<float, 1> silence {};
    // Both channels point at the same single sample. That is enough to give the plug-in valid
    // pointers, as no frame is read or written.
    std::array<float*, 2> channels { silence.data(), silence.data() };
    processInPlace (channels.data(), current.channels, 0);
    pluginKnowsTransportPlaying = playing;
}

// Layouts -----------------------------------------------------------------------

LayoutSupport PluginSession::supportedLayouts()
{
    // The layouts are queried on a released plug-in, so this interrupts processing and must not
    // run at the same time as it. The last step prepares the plug-in with its current settings
    // again.
    instance->releaseResources();

    const auto accepts = [this] (const juce::AudioChannelSet& set)
    {
        return instance->checkBusesLayoutSupported (mainBusesAs (*instance, set));
    };

    LayoutSupport support;
    support.mono = accepts (juce::AudioChannelSet::mono());
    support.stereo = accepts (juce::AudioChannelSet::stereo());
    // Only reported: channelSetFor produces mono or stereo, so a session does not run in this
    // layout.
    support.surround51 = accepts (juce::AudioChannelSet::create5point1());

    prepare (current);
    return support;
}

// Audio ----------------------------------------------------------------------------

void PluginSession::processInPlace (float* const* channels, int numChannels, int numFrames)
{
    // Refers to the caller's memory: no allocation per block.
    juce::AudioBuffer<float> block (channels, numChannels, numFrames);
    instance->processBlock (block, midi);
    // The plug-in may have written events into the buffer, which would otherwise go back in as
    // input with the next block.
    midi.clear();

    // Moves on after the call, so the plug-in sees the position of a block's first frame: three
    // blocks of 512 from the start see 0, 512 and 1024. A call of no frames leaves the position
    // unchanged.
    if (playHead->playing)
        playHead->position += numFrames;
}

Status PluginSession::processBlock (juce::AudioBuffer<float>& block)
{
    if (block.getNumChannels() != current.channels)
        return Status::failure ("block has " + std::to_string (block.getNumChannels()) + " channels, the plug-in runs "
                                + std::to_string (current.channels));

    // The block size given to prepareToPlay is an upper limit; shorter blocks are fine.
    if (block.getNumSamples() > current.blockSize)
        return Status::failure ("block of " + std::to_string (block.getNumSamples()) + " frames exceeds the prepared "
                                + std::to_string (current.blockSize));

    processInPlace (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    return Status::success();
}

// Processes a copy of the input block by block and returns it at the same length, with the
// plug-in's latency still in it. The hook runs before each block with the block's index and first
// frame, and may change parameters or reconfigure the session. An empty input returns an empty
// buffer without calling the hook.
Result<juce::AudioBuffer<float>> PluginSession::render (const juce::AudioBuffer<float>& input, const BlockHook& beforeBlock)
{
    using R = Result<juce::AudioBuffer<float>>;

    if (input.getNumChannels() != current.channels)
        return R::failure ("input has " + std::to_string (input.getNumChannels()) + " channels, the plug-in runs "
                           + std::to_string (current.channels));

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    const auto length = output.getNumSamples();
    std::array<float*, 2> slice {};
    int blockIndex = 0;

    for (int start = 0; start < length; ++blockIndex)
    {
        if (beforeBlock)
            beforeBlock (*this, blockIndex, start);

        // Checked again for each block, because the hook may have reconfigured the session while
        // the buffer keeps its channels.
        if (current.channels != output.getNumChannels())
            return R::failure ("the channel count changed during the render");

        // Read after the hook, so a new block size applies at once; this is also why start
        // advances by the frames processed and not in the loop header. With 1000 frames and blocks
        // of 512, the blocks are 512 and 488 long.
        const auto frames = std::min (current.blockSize, length - start);

        for (int c = 0; c < output.getNumChannels(); ++c)
            slice[static_cast<size_t> (c)] = output.getWritePointer (c, start);

        processInPlace (slice.data(), output.getNumChannels(), frames);
        start += frames;
    }

    return R (std::move (output));
}

// State ------------------------------------------------------------------------------

Result<juce::MemoryBlock> PluginSession::saveState()
{
    juce::MemoryBlock preset;
    // For an LV2 plug-in the action does not run, so the preset stays empty and the call fails
    // below.
    withVST3Client (*instance, [&preset] (const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });

    if (preset.isEmpty())
        return Result<juce::MemoryBlock>::failure ("the plug-in did not save its state");

    return preset;
}

Status PluginSession::loadState (const juce::MemoryBlock& preset)
{
    bool loaded = false;
    // The flag stays false both when the plug-in refuses the preset and when it is not a VST3.
    withVST3Client (*instance, [&] (const juce::ExtensionsVisitor::VST3Client& client) { loaded = client.setPreset (preset); });

    if (! loaded)
        return Status::failure ("not a VST3 preset of this plug-in, or the plug-in refused it");

    return prepare (current); // for the latency the state brings, as after setStateAttribute
}

// Changes one attribute in a block written by JUCE's copyXmlToBinary and keeps any bytes that
// follow it. An empty value removes the attribute. On false, bytes is unchanged.
bool setOwnStateAttribute (juce::MemoryBlock& bytes, const juce::String& name, const juce::String& value)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("settings"))
        return false;

    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4);
    // The block is a 4-byte marker, a 4-byte little-endian text length, the text and a zero byte,
    // hence the 9: a text of 100 bytes ends at 109. The limit keeps the tail's size from going
    // below zero when the stored length exceeds the data.
    const auto blockEnd = std::min (bytes.getSize(), static_cast<size_t> (length) + 9);

    if (value.isEmpty())
        xml->removeAttribute (name);
    else
        xml->setAttribute (name, value);

    juce::MemoryBlock rewritten;
    juce::AudioProcessor::copyXmlToBinary (*xml, rewritten);
    rewritten.append (static_cast<const char*> (bytes.getData()) + blockEnd, bytes.getSize() - blockEnd);
    bytes = std::move (rewritten);
    return true;
}

namespace
{
/** In JUCE's VST3 state: the component's state, in the "IComponent" element,
    and the plug-in's own state block inside it. */
struct Vst3OwnState
{
    std::unique_ptr<juce::XmlElement> head;
    // Points into the tree that head owns. Null means that no state block was found or decoded,
    // and then bytes is empty.
    juce::XmlElement* component = nullptr;
    juce::MemoryBlock bytes;

    explicit Vst3OwnState (const juce::MemoryBlock& state)
        : head (juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
    {
        component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;

        if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
        {
            component = nullptr;
            bytes.reset();
        }
    }
};

/** In JUCE's LV2 state (lilv's Turtle text): the plug-in's state string, the
    one value in JUCE's own base-64 ("size.characters") after "StateString",
    between the quotes at open and close. */
struct Lv2OwnState
{
    juce::String text;
    int open = -1, close = -1;
    juce::MemoryBlock bytes;

    explicit Lv2OwnState (const juce::MemoryBlock& state) : text (state.toString())
    {
        // Takes the first quoted text after the key. In StateString "3.abc" the key is at 0, open
        // at 12 and close at 18, so characters 13 to 17 are decoded.
        const int key = text.indexOf ("StateString");
        open = key < 0 ? -1 : text.indexOfChar (key, '"');
        close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        if (close < 0 || ! bytes.fromBase64Encoding (text.substring (open + 1, close)))
        {
            // found() looks at close alone, so a text that does not decode counts as not found
            // even though open is set.
            close = -1;
            bytes.reset();
        }
    }

    bool found() const { return close >= 0; }
};

bool rewriteVst3State (juce::MemoryBlock& state, const juce::String& name, const juce::String& value)
{
    Vst3OwnState own (state);

    if (own.component == nullptr || ! setOwnStateAttribute (own.bytes, name, value))
        return false;

    // The old text has to go first, because getAllSubText would join it with the new one when the
    // state is read again. Other elements under head are written back as they were read.
    own.component->deleteAllTextElements();
    own.component->addTextElement (own.bytes.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*own.head, state);
    return true;
}

bool rewriteLv2State (juce::MemoryBlock& state, const juce::String& name, const juce::String& value)
{
    Lv2OwnState own (state);

    if (! own.found() || ! setOwnStateAttribute (own.bytes, name, value))
        return false;

    // The first part ends with the opening quote and the last begins with the closing one, so just
    // the text between them is replaced. The new text may differ in length, as it carries its own
    // size.
    const auto rewritten = own.text.substring (0, own.open + 1) + own.bytes.toBase64Encoding() + own.text.substring (own.close);
    state.replaceAll (rewritten.toRawUTF8(), rewritten.getNumBytesAsUTF8());
    return true;
}

/** An attribute of the plug-in's own state block ("settings"), or empty. */
juce::String ownStateAttribute (const juce::MemoryBlock& bytes, const juce::String& name)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("settings") ? xml->getStringAttribute (name) : juce::String();
}
} // namespace

// Reads the complete state, edits one attribute and sets the complete state again, so everything
// else the plug-in saved is applied once more too. If no settings block is found, the plug-in is
// not touched.
Status PluginSession::setStateAttribute (const juce::String& name, const juce::String& value)
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const bool lv2 = instance->getPluginDescription().pluginFormatName == "LV2";

    if (! (lv2 ? rewriteLv2State (state, name, value) : rewriteVst3State (state, name, value)))
        return Status::failure ("the plug-in's state holds no settings of its own to set " + name.toStdString() + " in");

    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // Prepared again, the VST3 reports the latency the new state brings (its
    // restart request would wait for a message loop that a render never runs).
    return prepare (current);
}

// Gives an empty string for a missing attribute as well as for a state without a settings block,
// so a caller cannot tell the two apart.
juce::String PluginSession::stateAttribute (const juce::String& name) const
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    if (instance->getPluginDescription().pluginFormatName == "LV2")
        return ownStateAttribute (Lv2OwnState (state).bytes, name);

    return ownStateAttribute (Vst3OwnState (state).bytes, name);
}

Status PluginSession::saveStateToFile (const juce::File& file)
{
    const auto preset = saveState();

    // Returns before the file is touched, so a failed save leaves an existing file as it was.
    if (! preset)
        return Status::from (preset);

    if (! file.replaceWithData (preset->getData(), preset->getSize()))
        return Status::failure ("cannot write state file " + file.getFullPathName().toStdString());

    return Status::success();
}

Status PluginSession::loadStateFromFile (const juce::File& file)
{
    juce::MemoryBlock preset;

    if (! file.existsAsFile() || ! file.loadFileAsData (preset))
        return Status::failure ("cannot read state file " + file.getFullPathName().toStdString());

    // Adds the path to the error, which may come from the preset being refused or from the
    // preparation that follows it.
    if (const auto loaded = loadState (preset); ! loaded)
        return Status::failure (loaded.error() + ": " + file.getFullPathName().toStdString());

    return Status::success();
}

} // namespace korvane::host
