#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Parameter = juce::AudioParameterFloatKorvane;

using korvane::ParameterKind;
using korvane::ParameterRole;

// Settings and drives are copied to the core under the parameter's band index.
static_assert (korvane::numBands == korvane::EqualiserCore::numBands, "one signal-path band per parameter band");

Parameter::ValueTranslation translationOf (korvane::Translation translation)
{
    // Mapped name by name, so this function does not rely on the two enumerations having the same
    // order. Toggles do not come here, since createParameter returns before translating them.
    switch (translation)
    {
        case korvane::Translation::percent:     return Parameter::Percent;
        case korvane::Translation::frequency:   return Parameter::Frequency;
        case korvane::Translation::logarithmic: return Parameter::Logarithmic;
        case korvane::Translation::modes:       return Parameter::Modes;
        case korvane::Translation::bipolar:
        case korvane::Translation::none:        break;
    }

    return Parameter::Bipolar;
}

/** A new parameter as the table describes it; the caller hands it to addParameter. */
juce::RangedAudioParameter* createParameter (const korvane::ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case ParameterKind::toggle:
            // The table stores a toggle's default as a number; 0.5 and above means on.
            return new juce::AudioParameterBool (juce::ParameterID { spec.id, 0 }, spec.name, spec.defaultValue >= 0.5f);

        case ParameterKind::modes:
            // Here the default is a mode index, not a normalised value: 1.0 in the table becomes
            // index 1, "Tube". The names cover 4 of the 10 selector positions.
            return new Parameter (spec.id, spec.name, spec.minimum, spec.maximum, static_cast<int> (spec.defaultValue),
                                  std::vector<std::string> (korvane::driveModeNames.begin(), korvane::driveModeNames.end()),
                                  korvane::driveModeSteps);

        case ParameterKind::continuous:
            break;
    }

    return new Parameter (spec.id, spec.name, spec.minimum, spec.maximum, spec.defaultValue,
                          translationOf (spec.translation), spec.suffix);
}

// Takes the stored normalised value to plain units. The scaling is done before widening to double.
double plainValueOf (const Parameter& parameter)
{
    return static_cast<double> (parameter.ScaleNormalizedValue (parameter.get()));
}
} // namespace

OrisantoEqAudioProcessor::OrisantoEqAudioProcessor()
    : AudioProcessorKorvane (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Must come before the loop below, which can only listen to parameters that are already
    // registered.
    addParameters();
    core.setPipelined (true, korvane::PipelinedChain::preferred());

    for (auto* parameter : getParameters())
        parameter->addListener (this);
}

OrisantoEqAudioProcessor::~OrisantoEqAudioProcessor()
{
    // The base class owns the parameters, and they outlive this part of the object, so they must
    // not keep a pointer to it.
    for (auto* parameter : getParameters())
        parameter->removeListener (this);
}

void OrisantoEqAudioProcessor::addParameters()
{
    // In host order; each parameter is registered as soon as it exists.
    for (const auto& spec : korvane::parameterTable)
    {
        auto* parameter = createParameter (spec);
        // Hands ownership to the base class; the pointers stored below merely refer to the
        // parameter.
        addParameter (parameter);

        // The row's kind decides which of the two casts succeeds; the other gives null. A row's
        // role must therefore suit its kind, or a null pointer would be stored.
        auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter);
        auto* korvaneParameter = dynamic_cast<Parameter*> (parameter);
        // For the parameters of the whole equaliser, -1 turns into a huge index. The cases for
        // those roles do not use it.
        const auto b = static_cast<size_t> (spec.band);

        switch (spec.role)
        {
            case ParameterRole::enable:       enableParam = toggle; break;
            case ParameterRole::lowCut:       lowCutParam = korvaneParameter; break;
            case ParameterRole::highCut:      highCutParam = korvaneParameter; break;
            case ParameterRole::internalGain: internalGainParam = korvaneParameter; break;
            case ParameterRole::level:        levelParams[b] = korvaneParameter; break;
            case ParameterRole::drive:        driveParams[b] = korvaneParameter; break;
            case ParameterRole::frequency:    frequencyParams[b] = korvaneParameter; break;
            case ParameterRole::bandwidth:    bandwidthParams[b] = korvaneParameter; break;
            case ParameterRole::mode:         modeParams[b] = korvaneParameter; break;
            case ParameterRole::solo:         soloParams[b] = toggle; break;
        }
    }
}

bool OrisantoEqAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Accepts mono to mono and stereo to stereo. A disabled output or differing input and output
    // layouts are refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OrisantoEqAudioProcessor::prepareToPlay (double, int)
{
    recalcRequested.store (true, std::memory_order_relaxed);
    updateLatency(); // a new rate may bring the factor down, or let it back up
}

const juce::String OrisantoEqAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

juce::AudioProcessorEditor* OrisantoEqAudioProcessor::createEditor()
{
    return new OrisantoEqAudioProcessorEditor (*this);
}

void OrisantoEqAudioProcessor::setCurrentProgram (int)
{
    // The program number is ignored, as there is nothing to load.
    recalcRequested.store (true, std::memory_order_relaxed);
}

const juce::String OrisantoEqAudioProcessor::getProgramName (int index)
{
    // Hosts list the single program by this name; an empty one reads as broken.
    return index == 0 ? juce::String ("Default") : juce::String();
}

void OrisantoEqAudioProcessor::parameterValueChanged (int, float)
{
    // May be called on any thread that sets a parameter, so it does no more than raise the flag.
    // Index and value can be ignored because PreCalculate reads all settings again.
    recalcRequested.store (true, std::memory_order_relaxed);
}

//==============================================================================
korvane::EqualiserSettings OrisantoEqAudioProcessor::currentSettings() const noexcept
{
    // The internal gain is not part of the settings; nextFrameGain delivers it for each frame.
    // Drive is included in its normalised form, unscaled, and is also read separately while
    // processing.
    korvane::EqualiserSettings settings;

    for (size_t b = 0; b < numBands; ++b)
    {
        auto& band = settings.bands[b];
        band.frequency = plainValueOf (*frequencyParams[b]);
        band.bandwidth = plainValueOf (*bandwidthParams[b]);
        band.levelDb = levelParams[b]->ScaleNormalizedValue (levelParams[b]->get());
        band.mode = modeParams[b]->GetMode();
        band.drive = driveParams[b]->get();
        band.soloed = soloParams[b]->get(); // normalised value >= 0.5
    }

    settings.lowCut = plainValueOf (*lowCutParam);
    settings.highCut = plainValueOf (*highCutParam);
    settings.enabled = enableParam->get(); // normalised value >= 0.5
    return settings;
}

void OrisantoEqAudioProcessor::PreCalculate()
{
    const double hostRate = getSampleRate();

    if (hostRate > 999.0 && hostRate < 10000000001.0)
        acceptedSampleRate = hostRate;

    core.prepare (acceptedSampleRate * runningFactor);
    core.update (currentSettings());
}

korvane::FrameGain OrisantoEqAudioProcessor::nextFrameGain() noexcept
{
    // Moves the ramp one step, so this must be called exactly once per frame.
    const float position = internalGainParam->GetNextSmoothedValue();

    // pow and the reciprocal are the costliest steps of a frame; the ramp
    // stands still most of the time.
    if (position != lastGainPosition)
    {
        const double gainDb = static_cast<double> (internalGainParam->ScaleNormalizedValue (position));
        // The two gains are reciprocal: 0 dB gives 4 and 0.25, +20 dB gives 40 and 0.025, -20 dB
        // gives 0.4 and 2.5. The lower limit of 0.0001 guards the division and is not reached
        // within the parameter's range of -20 to 20 dB.
        lastInternalGain = std::pow (10.0, gainDb * 0.05) * 4.0;
        lastGainPosition = position;
        outputGain = 1.0 / std::max (lastInternalGain, 0.0001);
    }

    return { lastInternalGain, outputGain };
}

juce::AudioProcessorKorvane::StereoSample OrisantoEqAudioProcessor::ProcessPerSample (StereoSample input)
{
    // Switched off, nothing advances: not the internal gain's ramp, not the filters, not the meters.
    if (! core.isEnabled())
        return input;

    const auto gain = nextFrameGain();
    // Lets the core read the drive as it is at this frame, where a run takes one value for its
    // whole length.
    const auto driveNow = [this] (size_t band) noexcept { return driveParams[band]->get(); };
    const auto out = core.process (korvane::makePair (static_cast<double> (input.left), static_cast<double> (input.right)),
                                   gain, driveNow);
    return { static_cast<float> (out[0]), static_cast<float> (out[1]) };
}

//==============================================================================
void OrisantoEqAudioProcessor::setSignalPath (SignalPath path) noexcept
{
    using Isa = korvane::PipelinedChain::Isa;
    // The frame-by-frame path also ends up with sse2 here, but pipelining is then switched off in
    // the call below.
    const Isa isa = path == SignalPath::pipelinedAvx512 ? Isa::avx512
                    : path == SignalPath::pipelinedAvx2 ? Isa::avx2
                    : path == SignalPath::pipelinedNeon ? Isa::neon
                                                        : Isa::sse2;
    core.setPipelined (path != SignalPath::frameByFrame, isa);
    recalcRequested.store (true, std::memory_order_relaxed);
}

OrisantoEqAudioProcessor::SignalPath OrisantoEqAudioProcessor::getSignalPath() const noexcept
{
    // Asked first, because the instruction set alone does not tell whether the pipeline is in use.
    if (! core.isPipelined())
        return SignalPath::frameByFrame;

    switch (core.getPipelineIsa())
    {
        case korvane::PipelinedChain::Isa::avx512: return SignalPath::pipelinedAvx512;
        case korvane::PipelinedChain::Isa::avx2:   return SignalPath::pipelinedAvx2;
        case korvane::PipelinedChain::Isa::neon:   return SignalPath::pipelinedNeon;
        case korvane::PipelinedChain::Isa::sse2:   break;
    }

    return SignalPath::pipelinedSse2;
}

//==============================================================================
namespace
{
/** The host's rate as the signal path takes it: a rate outside the accepted
    window counts as the path's starting rate. */
double validHostRate (double hostRate) noexcept
{
    return hostRate > 999.0 && hostRate < 10000000001.0 ? hostRate : 96000.0;
}

int oversamplingOf (const juce::String& attribute) noexcept
{
    const int factor = attribute.getIntValue();
    return attribute == juce::String (factor) ? korvane::Oversampler::validFactor (factor) : 1;
}
} // namespace

void OrisantoEqAudioProcessor::setOversampling (int factor)
{
    factor = korvane::Oversampler::validFactor (factor);
    wantedOversampling.store (factor, std::memory_order_relaxed);

    writeOversamplingAttribute (factor);
    updateLatency();

    // Even where the latency stays: hosts mark the project changed, and the
    // LV2 editor writes the factor to its port.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void OrisantoEqAudioProcessor::writeOversamplingAttribute (int factor)
{
    // Written only when it is not 1, so that every other state stays as it was.
    SetStateAttribute (oversamplingAttribute, factor == 1 ? juce::String() : juce::String (factor));
}

void OrisantoEqAudioProcessor::setOversamplingFromAudioThread (float value) noexcept
{
    wantedOversampling.store (korvane::Oversampler::nearestFactor (value), std::memory_order_relaxed);
    oversamplingAttributeStale.store (true, std::memory_order_release);
}

void OrisantoEqAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The attribute as setOversampling writes it, for a factor the audio thread chose.
    if (oversamplingAttributeStale.exchange (false, std::memory_order_acquire))
        writeOversamplingAttribute (getOversampling());

    AudioProcessorKorvane::getStateInformation (destData);
}

int OrisantoEqAudioProcessor::getLatencyInForce() const noexcept
{
    return korvane::Oversampler::latencyOf (runningFactor, runningHostRate);
}

int OrisantoEqAudioProcessor::getOversamplingInForce() const noexcept
{
    return korvane::Oversampler::factorAtRate (getOversampling(), validHostRate (getSampleRate()));
}

void OrisantoEqAudioProcessor::StateLoaded()
{
    // A value this build does not know stays in the state, carried over as it
    // came, and runs as 1. The loaded state's factor replaces one the audio
    // thread chose before.
    oversamplingAttributeStale.store (false, std::memory_order_relaxed);
    wantedOversampling.store (oversamplingOf (GetStateAttribute (oversamplingAttribute)), std::memory_order_relaxed);
    updateLatency();
}

void OrisantoEqAudioProcessor::updateLatency()
{
    setLatencySamples (korvane::Oversampler::latencyOf (getOversamplingInForce(), validHostRate (getSampleRate())));
}

void OrisantoEqAudioProcessor::switchOversampling (int factor, double hostRate) noexcept
{
    oversampler.setFactor (factor, hostRate);
    runningFactor = factor;
    runningHostRate = hostRate;

    // The internal gain's ramp takes the same time at every rate.
    internalGainParam->SetSmoothingStep (juce::AudioParameterFloatKorvane::defaultSmoothingStep / static_cast<float> (factor));
    recalcRequested.store (true, std::memory_order_relaxed); // every design at the new rate
}

void OrisantoEqAudioProcessor::ProcessClampedFrames (float* left, float* right, int numFrames)
{
    const double hostRate = validHostRate (getSampleRate());
    const int factor = korvane::Oversampler::factorAtRate (getOversampling(), hostRate);

    // The resampler is designed for the host rate; at 1x a new rate changes nothing here.
    if (factor != runningFactor || (factor > 1 && hostRate != runningHostRate))
        switchOversampling (factor, hostRate);

    if (factor == 1)
    {
        processAtInternalRate (left, right, numFrames);
        return;
    }

    // Mono goes through the resampler as a pair of equal lines.
    for (int i = 0; i < numFrames; i += korvane::Oversampler::maxFrames)
    {
        const int n = std::min (numFrames - i, korvane::Oversampler::maxFrames);
        float* l = left + i;
        float* r = right != nullptr ? right + i : nullptr;
        oversampler.upsample (l, r != nullptr ? r : l, n);
        processAtInternalRate (oversampler.internalLeft(), r != nullptr ? oversampler.internalRight() : nullptr, n * factor);
        oversampler.downsample (l, r, n);
    }
}

void OrisantoEqAudioProcessor::processAtInternalRate (float* left, float* right, int numFrames)
{
    if (! core.isPipelined())
    {
        AudioProcessorKorvane::ProcessClampedFrames (left, right, numFrames);
        return;
    }

    for (int i = 0; i < numFrames;)
    {
        if (IsRecalculationDue())
            PreCalculate();

        // Switched off, a frame passes as it came (clamped), and nothing else moves.
        if (! core.isEnabled())
        {
            ++i;
            continue;
        }

        i += processRun (left + i, right != nullptr ? right + i : nullptr, numFrames - i);
    }
}

int OrisantoEqAudioProcessor::processRun (float* left, float* right, int numFrames) noexcept
{
    // Limited by the frames left, the room in the gain arrays and the distance to the next
    // periodic recalculation. If these were 512, 64 and 20, the run would be 20 frames long.
    const int length = std::min ({ numFrames, runCapacity, FramesBeforePeriodicRecalculation() });

    // The internal gain of every frame the run may take, in frame order. Once
    // the ramp has reached its target it stays there (a new target raises a
    // request, which ends the run), so the rest of the run shares that frame's.
    for (int k = 0; k < length; ++k)
    {
        const auto gain = nextFrameGain();
        runInputGains[static_cast<size_t> (k)] = gain.internalGain;
        runOutputGains[static_cast<size_t> (k)] = gain.outputGain;
        runGainPositions[static_cast<size_t> (k)] = lastGainPosition;
        steadyFrom = std::max (steadyFrom, k + 1); // this entry may no longer hold the steady gain

        // Compares the ramp with its target without moving it. If it arrives at k = 2, entries 0
        // to 2 are written singly and the rest from 3 on are filled together.
        if (internalGainParam->GetSmoothedValue() == internalGainParam->get())
        {
            holdSteadyGain (k + 1, length, gain);
            break;
        }
    }

    korvane::ChainRun run;
    run.inLeft = left;
    // The run works in place. In mono the left channel feeds both inputs, and the null right
    // output marks that there is nowhere to write the second result.
    run.inRight = right != nullptr ? right : left;
    run.outLeft = left;
    run.outRight = right;
    run.numFrames = length;
    run.inputGain = runInputGains.data();
    run.outputGain = runOutputGains.data();
    run.stopRequest = &recalcRequested;

    // One value per run is enough: a drive change raises the flag that ends the run, and the next
    // run reads the new value.
    for (size_t b = 0; b < driveParams.size(); ++b)
        run.drive[b] = driveParams[b]->get();

    const int done = core.processRun (run);

    // The run ended early: the ramp goes back to where its last frame left it.
    if (done < length)
    {
        // With 64 frames planned and 20 done, entry 19 is restored and the ramp continues with
        // frame 20. Otherwise it would be 44 steps ahead of the audio. Position and both gains go
        // back together, since nextFrameGain treats them as one cached set.
        const auto last = static_cast<size_t> (done - 1);
        internalGainParam->SetSmoothedValue (runGainPositions[last]);
        lastGainPosition = runGainPositions[last];
        lastInternalGain = runInputGains[last];
        outputGain = runOutputGains[last];
    }

    // One frame is left out because the caller's IsRecalculationDue check already stood for it.
    CountFramesWithoutRecalculation (done - 1);
    return done;
}

void OrisantoEqAudioProcessor::holdSteadyGain (int from, int to, korvane::FrameGain gain) noexcept
{
    // Most runs are at rest from their first frame, at the gain of the run
    // before: their entries are already written.
    const bool held = steadyFrom <= from && to <= steadyTo && gain.internalGain == steadyGain.internalGain
                      && gain.outputGain == steadyGain.outputGain && lastGainPosition == steadyPosition;
    // From steadyFrom up to, but not including, steadyTo, the three arrays hold the steady values.
    // After filling 1 to 64, a run needing 1 to 32 at the same gain writes nothing. An empty
    // stretch, when the ramp arrives on the last frame, leaves the record unchanged.
    if (held || from >= to)
        return;

    std::fill (runInputGains.begin() + from, runInputGains.begin() + to, gain.internalGain);
    std::fill (runOutputGains.begin() + from, runOutputGains.begin() + to, gain.outputGain);
    // Positions are filled too, because a run that stops early reads them back.
    std::fill (runGainPositions.begin() + from, runGainPositions.begin() + to, lastGainPosition);
    // The record now describes just this stretch; it is set after the fill so that it matches the
    // arrays.
    steadyFrom = from;
    steadyTo = to;
    steadyGain = gain;
    steadyPosition = lastGainPosition;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this for each instance and owns the result.
    return new OrisantoEqAudioProcessor();
}
