#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Parameter = juce::AudioParameterFloatKorvane;

constexpr const char* bandNames[OrisantoEqAudioProcessor::numBands] = { "Bass", "Low mid", "High mid", "Treble" };

// Band b spans entry b to entry b + 2, so neighbouring bands overlap.
constexpr float bandEdges[] = { 16.0f, 70.0f, 300.0f, 1500.0f, 6700.0f, 30000.0f };

constexpr int modeSteps = 10;
constexpr int defaultModeOf[OrisantoEqAudioProcessor::numBands] = { korvane::tubeMode, korvane::tubeMode,
                                                                    korvane::tubeMode, korvane::transistorMode };

const std::vector<std::string> modeNames { "Transistor", "Tube", "Comp. fast", "Comp. slow" };

juce::String bandParameterId (const char* stem, int band)
{
    return juce::String (stem) + juce::String (band + 1);
}

juce::String bandParameterName (int band, const char* word)
{
    return juce::String (bandNames[band]) + " " + word;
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
    using juce::ParameterID;

    enableParam = new juce::AudioParameterBool (ParameterID { "enable", 0 }, "Enable plugin", true);
    addParameter (enableParam);

    lowCutParam = new Parameter ("lowcut", "Low cut frequency", 5.0f, 500.0f, 0.0f, Parameter::Frequency, {});
    addParameter (lowCutParam);

    highCutParam = new Parameter ("highcut", "High cut frequency", 1000.0f, 30000.0f, 1.0f, Parameter::Frequency, {});
    addParameter (highCutParam);

    internalGainParam = new Parameter ("int.gain", "Internal gain level", -20.0f, 20.0f, 0.5f, Parameter::Bipolar, "dB");
    addParameter (internalGainParam);

    for (int band = 0; band < numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);

        levelParams[b] = new Parameter (bandParameterId ("level", band), bandParameterName (band, "level"),
                                        -12.0f, 12.0f, 0.5f, Parameter::Bipolar, {});
        addParameter (levelParams[b]);

        driveParams[b] = new Parameter (bandParameterId ("drive", band), bandParameterName (band, "drive"),
                                        0.0f, 1.0f, 0.0f, Parameter::Percent, {});
        addParameter (driveParams[b]);

        frequencyParams[b] = new Parameter (bandParameterId ("freq", band), bandParameterName (band, "frequency"),
                                            bandEdges[band], bandEdges[band + 2], 0.5f, Parameter::Frequency, {});
        addParameter (frequencyParams[b]);

        bandwidthParams[b] = new Parameter (bandParameterId ("bandw", band), bandParameterName (band, "bandwidth"),
                                            0.1f, 3.0f, 0.678f, Parameter::Logarithmic, {});
        addParameter (bandwidthParams[b]);

        modeParams[b] = new Parameter (bandParameterId ("mode", band), bandParameterName (band, "mode"),
                                       0.0f, 3.0f, defaultModeOf[band], modeNames, modeSteps);
        addParameter (modeParams[b]);

        soloParams[b] = new juce::AudioParameterBool (ParameterID { bandParameterId ("solo", band), 0 },
                                                      bandParameterName (band, "solo"), false);
        addParameter (soloParams[b]);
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
    return "Korvane Orisanto EQ";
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

korvane::FrameControls OrisantoEqAudioProcessor::nextFrameControls() noexcept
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

    // The compressors' make-up follows the drive as it stands at this frame.
    korvane::FrameControls frame;
    frame.internalGain = lastInternalGain;
    frame.outputGain = outputGain;

    for (size_t b = 0; b < numBands; ++b)
        frame.drive[b] = driveParams[b]->get();

    return frame;
}

juce::AudioProcessorKorvane::StereoSample OrisantoEqAudioProcessor::ProcessPerSample (StereoSample input)
{
    // Switched off, nothing advances: not the internal gain's ramp, not the filters, not the meters.
    if (! core.isEnabled())
        return input;

    const auto frame = nextFrameControls();
    const auto out = core.process (korvane::makePair (static_cast<double> (input.left), static_cast<double> (input.right)),
                                   frame);
    return { static_cast<float> (out[0]), static_cast<float> (out[1]) };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrisantoEqAudioProcessor();
}
