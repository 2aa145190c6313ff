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

static_assert (korvane::numBands == korvane::EqualiserCore::numBands, "one signal-path band per parameter band");

Parameter::ValueTranslation translationOf (korvane::Translation translation)
{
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
            return new juce::AudioParameterBool (juce::ParameterID { spec.id, 0 }, spec.name, spec.defaultValue >= 0.5f);

        case ParameterKind::modes:
            return new Parameter (spec.id, spec.name, spec.minimum, spec.maximum, static_cast<int> (spec.defaultValue),
                                  std::vector<std::string> (korvane::driveModeNames.begin(), korvane::driveModeNames.end()),
                                  korvane::driveModeSteps);

        case ParameterKind::continuous:
            break;
    }

    return new Parameter (spec.id, spec.name, spec.minimum, spec.maximum, spec.defaultValue,
                          translationOf (spec.translation), spec.suffix);
}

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
    addParameters();

    for (auto* parameter : getParameters())
        parameter->addListener (this);
}

OrisantoEqAudioProcessor::~OrisantoEqAudioProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (this);
}

void OrisantoEqAudioProcessor::addParameters()
{
    // In host order; each parameter is registered as soon as it exists.
    for (const auto& spec : korvane::parameterTable)
    {
        auto* parameter = createParameter (spec);
        addParameter (parameter);

        auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter);
        auto* korvaneParameter = dynamic_cast<Parameter*> (parameter);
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

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OrisantoEqAudioProcessor::prepareToPlay (double, int)
{
    recalcRequested.store (true, std::memory_order_relaxed);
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
    recalcRequested.store (true, std::memory_order_relaxed);
}

const juce::String OrisantoEqAudioProcessor::getProgramName (int index)
{
    // Hosts list the single program by this name; an empty one reads as broken.
    return index == 0 ? juce::String ("Default") : juce::String();
}

void OrisantoEqAudioProcessor::parameterValueChanged (int, float)
{
    recalcRequested.store (true, std::memory_order_relaxed);
}

//==============================================================================
korvane::EqualiserSettings OrisantoEqAudioProcessor::currentSettings() const noexcept
{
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

    core.prepare (acceptedSampleRate);
    core.update (currentSettings());
}

korvane::FrameGain OrisantoEqAudioProcessor::nextFrameGain() noexcept
{
    const float position = internalGainParam->GetNextSmoothedValue();

    // pow and the reciprocal are the costliest steps of a frame; the ramp
    // stands still most of the time.
    if (position != lastGainPosition)
    {
        const double gainDb = static_cast<double> (internalGainParam->ScaleNormalizedValue (position));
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
    const auto driveNow = [this] (size_t band) noexcept { return driveParams[band]->get(); };
    const auto out = core.process (korvane::makePair (static_cast<double> (input.left), static_cast<double> (input.right)),
                                   gain, driveNow);
    return { static_cast<float> (out[0]), static_cast<float> (out[1]) };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrisantoEqAudioProcessor();
}
