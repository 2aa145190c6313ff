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

// 10 to the power 12/40: the isolation section's fixed +12 dB.
constexpr double isolationAmplitude = 1.9952623149688795;

// The solo mix level, 0.3162 as a float.
constexpr double soloGain = static_cast<double> (0.3162f);

constexpr uint32_t meterSampleLimit = 9999999u;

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

/** Per-band compressor constants; each band down the list gets half the
    thresholds and exponents 0.06 smaller, all in single precision. */
struct CompressorConstants
{
    float fastThreshold = 0.1f, fastAttackExponent = 0.75f, fastReleaseExponent = 0.65f;
    float slowThreshold = 0.05f, slowAttackExponent = 0.85f, slowReleaseExponent = 0.6f;

    void advanceToNextBand() noexcept
    {
        fastThreshold *= 0.5f;
        slowThreshold *= 0.5f;
        fastAttackExponent -= 0.06f;
        fastReleaseExponent -= 0.06f;
        slowAttackExponent -= 0.06f;
        slowReleaseExponent -= 0.06f;
    }
};

void configureCompressor (korvane::CompressorState& state, float threshold, float attackExponent,
                          float releaseExponent, double roundedRate) noexcept
{
    state.threshold = threshold;
    state.gainScale = 1.0f;
    state.gainOffset = 0.0f;
    state.attack = static_cast<float> ((288.0 / roundedRate) / std::exp (static_cast<double> (attackExponent) * 127.0 * 0.07));
    state.makeUp = 5.0f;
    state.release = static_cast<float> ((192.0 / roundedRate) / std::exp (static_cast<double> (releaseExponent) * 127.0 * 0.0761));
}
} // namespace

OrisantoEqAudioProcessor::OrisantoEqAudioProcessor()
    : AudioProcessorKorvane (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    addParameters();

    for (int band = 0; band < numBands; ++band)
    {
        isolationFilters[static_cast<size_t> (band)] = std::make_unique<korvane::PeakingBiquad>();
        gainFilters[static_cast<size_t> (band)] = std::make_unique<korvane::PeakingBiquad>();
        fastCompressors[static_cast<size_t> (band)] = std::make_unique<korvane::CompressorState>();
        slowCompressors[static_cast<size_t> (band)] = std::make_unique<korvane::CompressorState>();
    }

    lowCutFilter = std::make_unique<korvane::LowCutFilter>();
    highCutFilter = std::make_unique<korvane::HighCutFilter>();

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
void OrisantoEqAudioProcessor::designBandFilters (int band, double rate)
{
    const auto b = static_cast<size_t> (band);
    const double frequency = plainValueOf (*frequencyParams[b]);
    const double bandwidth = plainValueOf (*bandwidthParams[b]);

    auto& isolation = *isolationFilters[b];

    if (! isolation.isDesignedFor (rate, frequency, 12.0, bandwidth))
    {
        isolation.active = true;
        isolation.rememberInputs (rate, frequency, 12.0, bandwidth);
        isolation.design (frequency, bandwidth, rate, isolationAmplitude);
    }

    // The gain section takes the +12 dB band to its level; at +12 dB it has nothing to do.
    const float gainDb = levelParams[b]->ScaleNormalizedValue (levelParams[b]->get()) - 12.0f;
    auto& gain = *gainFilters[b];

    if (! gain.isDesignedFor (rate, frequency, static_cast<double> (gainDb), bandwidth))
    {
        gain.active = gainDb < -0.02f || gainDb > 0.02f;
        gain.rememberInputs (rate, frequency, static_cast<double> (gainDb), bandwidth);
        gain.design (frequency, bandwidth, rate, std::pow (10.0, static_cast<double> (gainDb) / 40.0));
    }
}

void OrisantoEqAudioProcessor::PreCalculate()
{
    const double hostRate = getSampleRate();

    if (hostRate > 999.0 && hostRate < 10000000001.0)
        acceptedSampleRate = hostRate;

    const double rate = acceptedSampleRate;
    const double roundedRate = static_cast<double> (static_cast<float> (rate));
    CompressorConstants constants;

    for (int band = 0; band < numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);

        designBandFilters (band, rate);
        configureCompressor (*fastCompressors[b], constants.fastThreshold, constants.fastAttackExponent,
                             constants.fastReleaseExponent, roundedRate);
        configureCompressor (*slowCompressors[b], constants.slowThreshold, constants.slowAttackExponent,
                             constants.slowReleaseExponent, roundedRate);
        constants.advanceToNextBand();

        bandMode[b] = modeParams[b]->GetMode();

        const auto w = static_cast<double> (driveParams[b]->get());
        driveSquared[b] = w * w;
        driveComplement[b] = 1.0 - w * w;

        bandSoloed[b] = soloParams[b]->get(); // normalised value >= 0.5
    }

    lowCutFilter->design (plainValueOf (*lowCutParam), rate);
    highCutFilter->design (plainValueOf (*highCutParam), rate);
    enabled = enableParam->get(); // normalised value >= 0.5
}

//==============================================================================
double OrisantoEqAudioProcessor::internalGainFactor() noexcept
{
    const float position = internalGainParam->GetNextSmoothedValue();

    // pow is the costliest step of a frame; the ramp stands still most of the time.
    if (position != lastGainPosition)
    {
        const double gainDb = static_cast<double> (internalGainParam->ScaleNormalizedValue (position));
        lastInternalGain = std::pow (10.0, gainDb * 0.05) * 4.0;
        lastGainPosition = position;
    }

    return lastInternalGain;
}

void OrisantoEqAudioProcessor::shapeBand (int band, double xLeft, double xRight, double& sLeft, double& sRight) noexcept
{
    const auto b = static_cast<size_t> (band);

    switch (bandMode[b])
    {
        case korvane::transistorMode:
            sLeft = korvane::drive::transistor (xLeft);
            sRight = korvane::drive::transistor (xRight);
            return;

        case korvane::tubeMode:
            sLeft = korvane::drive::tube (xLeft);
            sRight = korvane::drive::tube (xRight);
            return;

        case korvane::fastCompressorMode:
            fastCompressors[b]->process (xLeft, xRight, driveParams[b]->get(), sLeft, sRight);
            return;

        case korvane::slowCompressorMode:
            slowCompressors[b]->process (xLeft, xRight, driveParams[b]->get(), sLeft, sRight);
            return;

        default: // the mode steps past the named modes leave the band clean
            sLeft = xLeft;
            sRight = xRight;
            return;
    }
}

juce::AudioProcessorKorvane::StereoSample OrisantoEqAudioProcessor::ProcessPerSample (StereoSample input)
{
    if (! enabled)
        return input;

    const double d = internalGainFactor();
    outputGain = 1.0 / std::max (d, 0.0001);

    double left = static_cast<double> (input.left) * d;
    double right = static_cast<double> (input.right) * d;
    double soloLeft = 0.0, soloRight = 0.0;
    bool anySolo = false;

    const bool meterReset = meterResetRequested.load (std::memory_order_relaxed);
    const uint32_t meterCount = meterSampleCount.load (std::memory_order_relaxed);
    const bool meterAccumulates = meterCount <= meterSampleLimit;

    for (int band = numBands - 1; band >= 0; --band)
    {
        const auto b = static_cast<size_t> (band);
        auto& isolation = *isolationFilters[b];

        // The band's region: ten times what the +12 dB section adds to the signal.
        double isolatedLeft = left, isolatedRight = right;

        if (isolation.active)
        {
            isolatedLeft = isolation.processLeft (left);
            isolatedRight = isolation.processRight (right);
        }

        const double bandLeft = (isolatedLeft - left) * 10.0;
        const double bandRight = (isolatedRight - right) * 10.0;

        double shapedLeft, shapedRight;
        shapeBand (band, bandLeft * driveSquared[b], bandRight * driveSquared[b], shapedLeft, shapedRight);

        const double contributionLeft = (bandLeft * driveComplement[b] + shapedLeft) * 0.1;
        const double contributionRight = (bandRight * driveComplement[b] + shapedRight) * 0.1;

        left = left + contributionLeft;
        right = right + contributionRight;

        if (bandSoloed[b])
        {
            anySolo = true;
            soloLeft = soloLeft + contributionLeft;
            soloRight = soloRight + contributionRight;
        }

        auto& gain = *gainFilters[b];

        if (gain.active)
        {
            left = gain.processLeft (left);
            right = gain.processRight (right);
        }

        // What the drive model added beyond the clean band.
        if (meterReset || meterAccumulates)
        {
            double energy = meterReset ? 0.0 : static_cast<double> (meterEnergy[b].load (std::memory_order_relaxed));

            if (meterAccumulates)
            {
                const double deviationLeft = contributionLeft - 0.1 * bandLeft;
                const double deviationRight = contributionRight - 0.1 * bandRight;
                energy = energy + deviationLeft * deviationLeft + deviationRight * deviationRight;
            }

            meterEnergy[b].store (static_cast<float> (energy), std::memory_order_relaxed);
        }
    }

    left = highCutFilter->processLeft (lowCutFilter->processLeft (left));
    right = highCutFilter->processRight (lowCutFilter->processRight (right));

    const double outLeft = (anySolo ? soloLeft * soloGain : left) * outputGain;
    const double outRight = (anySolo ? soloRight * soloGain : right) * outputGain;

    if (meterReset)
    {
        meterSampleCount.store (0, std::memory_order_relaxed);
        meterResetRequested.store (false, std::memory_order_relaxed);
    }
    else
    {
        meterSampleCount.store (meterCount + 1u, std::memory_order_relaxed);
    }

    return { static_cast<float> (outLeft), static_cast<float> (outRight) };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrisantoEqAudioProcessor();
}
