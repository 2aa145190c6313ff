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

    if (pipelined)
        updateChain();
}

//==============================================================================
void OrisantoEqAudioProcessor::setSignalPath (SignalPath path) noexcept
{
    pipelined = path != SignalPath::frameByFrame;

    if (path == SignalPath::pipelinedAvx512)
        chain.setIsa (korvane::PipelinedChain::Isa::avx512);
    else if (path == SignalPath::pipelinedAvx2)
        chain.setIsa (korvane::PipelinedChain::Isa::avx2);
    else
        chain.setIsa (korvane::PipelinedChain::Isa::sse2);

    recalcRequested.store (true, std::memory_order_relaxed);
}

OrisantoEqAudioProcessor::SignalPath OrisantoEqAudioProcessor::getSignalPath() const noexcept
{
    if (! pipelined)
        return SignalPath::frameByFrame;

    switch (chain.getIsa())
    {
        case korvane::PipelinedChain::Isa::avx512: return SignalPath::pipelinedAvx512;
        case korvane::PipelinedChain::Isa::avx2:   return SignalPath::pipelinedAvx2;
        case korvane::PipelinedChain::Isa::sse2:   break;
    }

    return SignalPath::pipelinedSse2;
}

void OrisantoEqAudioProcessor::updateChain() noexcept
{
    korvane::ChainSettings settings;

    const auto coefficientsOf = [] (const korvane::PeakingBiquad& section) {
        return korvane::SectionCoefficients { section.b0 / section.a0, section.b1 / section.a0, section.b2 / section.a0,
                                              section.a1 / section.a0, section.a2 / section.a0, section.active };
    };

    const auto settingsOf = [] (const korvane::CompressorState& state) {
        return korvane::ChainSettings::Compressor { state.threshold, state.attack,     state.release,
                                                    state.gainScale, state.gainOffset, state.makeUp };
    };

    for (size_t b = 0; b < numBands; ++b)
    {
        settings.isolation[b] = coefficientsOf (*isolationFilters[b]);
        settings.gain[b] = coefficientsOf (*gainFilters[b]);
        settings.mode[b] = bandMode[b];
        settings.driveSquared[b] = driveSquared[b];
        settings.driveComplement[b] = driveComplement[b];
        settings.soloed[b] = bandSoloed[b];
        settings.fast[b] = settingsOf (*fastCompressors[b]);
        settings.slow[b] = settingsOf (*slowCompressors[b]);
    }

    settings.lowCutB0 = lowCutFilter->b0;
    settings.lowCutB1 = lowCutFilter->b1;
    settings.lowCutFeedback = lowCutFilter->feedback;
    settings.highCutCoefficient = highCutFilter->coefficient;
    settings.highCutComplement = highCutFilter->complement;
    chain.update (settings);
}

//==============================================================================
double OrisantoEqAudioProcessor::internalGainFactor() noexcept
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

    return lastInternalGain;
}

korvane::StereoPair OrisantoEqAudioProcessor::shapeBand (size_t band, korvane::StereoPair driveInput) noexcept
{
    using korvane::isZero;
    namespace drive = korvane::drive;

    // Inlined into the band loop, so that the compressors keep the frame in
    // registers. With the drive at 0 both curves have their input at exactly 0,
    // where their output is known without calling into libm.
    switch (bandMode[band])
    {
        case korvane::transistorMode: return isZero (driveInput) ? driveInput : drive::transistor (driveInput);
        case korvane::tubeMode:       return isZero (driveInput) ? korvane::splat (drive::tubeAtZero) : drive::tube (driveInput);
        case korvane::fastCompressorMode: return fastCompressors[band]->process (driveInput, driveParams[band]->get());
        case korvane::slowCompressorMode: return slowCompressors[band]->process (driveInput, driveParams[band]->get());
        default:                      return driveInput; // the mode steps past the named modes leave the band clean
    }
}

korvane::StereoPair OrisantoEqAudioProcessor::processBand (size_t b, korvane::StereoPair& signal,
                                                          korvane::StereoPair& solo, bool& anySolo) noexcept
{
    using korvane::StereoPair;
    auto& isolation = *isolationFilters[b];

    // The band's region: ten times what the +12 dB section adds to the signal.
    const StereoPair isolated = __builtin_expect (isolation.active, true) ? isolation.process (signal) : signal;
    const StereoPair band = (isolated - signal) * 10.0;
    const StereoPair shaped = shapeBand (b, band * driveSquared[b]);
    const StereoPair contribution = (band * driveComplement[b] + shaped) * 0.1;

    signal = signal + contribution;

    if (bandSoloed[b])
    {
        anySolo = true;
        solo = solo + contribution;
    }

    if (auto& gain = *gainFilters[b]; gain.active)
        signal = gain.process (signal);

    // What the drive model added beyond the clean band.
    return contribution - 0.1 * band;
}

void OrisantoEqAudioProcessor::updateMeters (const std::array<korvane::StereoPair, numBands>& deviations, bool reset,
                                             bool accumulate) noexcept
{
    using korvane::StereoPair;

    if (! accumulate)
    {
        if (reset)
            for (auto& energy : meterEnergy)
                energy.store (0.0f, std::memory_order_relaxed);

        return;
    }

    // Two bands per pair: lane k holds band first + k. Each lane adds the squared
    // left deviation and then the squared right one, in double precision.
    for (size_t first = 0; first < numBands; first += 2)
    {
        const StereoPair a = deviations[first] * deviations[first];
        const StereoPair b = deviations[first + 1] * deviations[first + 1];
        const StereoPair left = _mm_unpacklo_pd (a, b);
        const StereoPair right = _mm_unpackhi_pd (a, b);

        StereoPair energy {};

        if (! reset)
            energy = korvane::toStereoPair (korvane::FloatLanes { meterEnergy[first].load (std::memory_order_relaxed),
                                                                  meterEnergy[first + 1].load (std::memory_order_relaxed) });

        const korvane::FloatLanes stored = korvane::toFloatLanes (energy + left + right);
        meterEnergy[first].store (stored[0], std::memory_order_relaxed);
        meterEnergy[first + 1].store (stored[1], std::memory_order_relaxed);
    }
}

juce::AudioProcessorKorvane::StereoSample OrisantoEqAudioProcessor::ProcessPerSample (StereoSample input)
{
    using korvane::StereoPair;

    if (! enabled)
        return input;

    // Left and right travel together, one channel per lane.
    StereoPair signal = korvane::makePair (static_cast<double> (input.left), static_cast<double> (input.right))
                        * internalGainFactor();
    StereoPair solo {};
    bool anySolo = false;

    const bool meterReset = meterResetRequested.load (std::memory_order_relaxed);
    const uint32_t meterCount = meterSampleCount.load (std::memory_order_relaxed);

    std::array<StereoPair, numBands> deviations;

#pragma GCC unroll 4
    for (size_t b = numBands; b-- > 0;)
        deviations[b] = processBand (b, signal, solo, anySolo);

    signal = highCutFilter->process (lowCutFilter->process (signal));

    const StereoPair out = (anySolo ? solo * soloGain : signal) * outputGain;

    updateMeters (deviations, meterReset, meterCount <= meterSampleLimit);

    if (meterReset)
    {
        meterSampleCount.store (0, std::memory_order_relaxed);
        meterResetRequested.store (false, std::memory_order_relaxed);
    }
    else
    {
        meterSampleCount.store (meterCount + 1u, std::memory_order_relaxed);
    }

    return { static_cast<float> (out[0]), static_cast<float> (out[1]) };
}

//==============================================================================
void OrisantoEqAudioProcessor::ProcessClampedFrames (float* left, float* right, int numFrames)
{
    if (! pipelined)
    {
        AudioProcessorKorvane::ProcessClampedFrames (left, right, numFrames);
        return;
    }

    for (int i = 0; i < numFrames;)
    {
        if (IsRecalculationDue())
            PreCalculate();

        // Switched off, a frame passes as it came (clamped), and nothing else moves.
        if (! enabled)
        {
            ++i;
            continue;
        }

        i += processRun (left + i, right != nullptr ? right + i : nullptr, numFrames - i);
    }
}

int OrisantoEqAudioProcessor::processRun (float* left, float* right, int numFrames) noexcept
{
    // The meters: the reset request is taken at the run's first frame; a run
    // never spans a change of whether frames add to the energies.
    const bool meterReset = meterResetRequested.load (std::memory_order_relaxed);
    const uint32_t meterCount = meterSampleCount.load (std::memory_order_relaxed);
    const bool accumulates = meterCount <= meterSampleLimit;
    uint32_t sameMetering = 0;

    if (meterReset)
        sameMetering = accumulates ? meterSampleLimit + 2u : 1u;
    else
        sameMetering = accumulates ? meterSampleLimit - meterCount + 1u : 0u - meterCount;

    int length = std::min ({ numFrames, runCapacity, FramesBeforePeriodicRecalculation() });

    if (sameMetering < static_cast<uint32_t> (length))
        length = static_cast<int> (sameMetering);

    // The internal gain of every frame the run may take, in frame order. Once
    // the ramp has reached its target it stays there (a new target raises a
    // request, which ends the run), so the rest of the run shares that frame's.
    for (int k = 0; k < length; ++k)
    {
        runInputGains[static_cast<size_t> (k)] = internalGainFactor();
        runOutputGains[static_cast<size_t> (k)] = outputGain;
        runGainPositions[static_cast<size_t> (k)] = lastGainPosition;

        if (internalGainParam->GetSmoothedValue() == internalGainParam->get())
        {
            std::fill (runInputGains.begin() + k + 1, runInputGains.begin() + length, lastInternalGain);
            std::fill (runOutputGains.begin() + k + 1, runOutputGains.begin() + length, outputGain);
            std::fill (runGainPositions.begin() + k + 1, runGainPositions.begin() + length, lastGainPosition);
            break;
        }
    }

    float energies[numBands] {};

    for (size_t b = 0; b < numBands; ++b)
        energies[b] = meterReset ? 0.0f : meterEnergy[b].load (std::memory_order_relaxed);

    korvane::ChainRun run;
    run.inLeft = left;
    run.inRight = right != nullptr ? right : left;
    run.outLeft = left;
    run.outRight = right;
    run.numFrames = length;
    run.inputGain = runInputGains.data();
    run.outputGain = runOutputGains.data();
    run.meterAccumulates = accumulates;
    run.meterEnergy = energies;
    run.stopRequest = &recalcRequested;

    // The compressor objects keep the running gains; the chain works on copies.
    for (size_t b = 0; b < numBands; ++b)
    {
        run.drive[b] = driveParams[b]->get();
        chain.setCompressorGains (static_cast<int> (b), 0, fastCompressors[b]->gainLeft, fastCompressors[b]->gainRight);
        chain.setCompressorGains (static_cast<int> (b), 1, slowCompressors[b]->gainLeft, slowCompressors[b]->gainRight);
    }

    const int done = chain.process (run);

    for (size_t b = 0; b < numBands; ++b)
    {
        const auto band = static_cast<int> (b);
        fastCompressors[b]->gainLeft = chain.compressorGain (band, 0, 0);
        fastCompressors[b]->gainRight = chain.compressorGain (band, 0, 1);
        slowCompressors[b]->gainLeft = chain.compressorGain (band, 1, 0);
        slowCompressors[b]->gainRight = chain.compressorGain (band, 1, 1);
    }

    // A request stopped the run early: the ramp goes back to where its last frame left it.
    if (done < length)
    {
        const auto last = static_cast<size_t> (done - 1);
        internalGainParam->SetSmoothedValue (runGainPositions[last]);
        lastGainPosition = runGainPositions[last];
        lastInternalGain = runInputGains[last];
        outputGain = runOutputGains[last];
    }

    CountFramesWithoutRecalculation (done - 1);

    for (size_t b = 0; b < numBands; ++b)
        meterEnergy[b].store (energies[b], std::memory_order_relaxed);

    if (meterReset)
    {
        meterSampleCount.store (static_cast<uint32_t> (done - 1), std::memory_order_relaxed);
        meterResetRequested.store (false, std::memory_order_relaxed);
    }
    else
    {
        meterSampleCount.store (meterCount + static_cast<uint32_t> (done), std::memory_order_relaxed);
    }

    return done;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrisantoEqAudioProcessor();
}
