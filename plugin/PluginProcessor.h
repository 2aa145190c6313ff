#pragma once

#include "AudioParameterFloatKorvane.h"
#include "AudioProcessorKorvane.h"
#include "BandFilters.h"
#include "DriveModels.h"
#include "dsp/PipelinedChain.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The four-band equaliser with a drive stage in every band. */
class OrisantoEqAudioProcessor : public juce::AudioProcessorKorvane,
                                 private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numBands = 4;

    OrisantoEqAudioProcessor();
    ~OrisantoEqAudioProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}

    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void PreCalculate() override;
    StereoSample ProcessPerSample (StereoSample input) override;

    /** How frames go through the chain: one at a time through ProcessPerSample
        (the reference), or pipelined across the lanes of one instruction set
        (the widest available is the default). Choose before the first block:
        the two keep their filter state apart. */
    enum class SignalPath
    {
        frameByFrame,
        pipelinedSse2,
        pipelinedAvx2,
        pipelinedAvx512
    };

    /** An instruction set the processor lacks falls back to SSE2. */
    void setSignalPath (SignalPath path) noexcept;
    SignalPath getSignalPath() const noexcept;

    /** The sample rate the signal path currently runs at. */
    double getProcessingRate() const noexcept { return acceptedSampleRate; }

    // Parameters, owned by juce::AudioProcessor once added.
    juce::AudioParameterBool* enableParam = nullptr;
    juce::AudioParameterFloatKorvane* lowCutParam = nullptr;
    juce::AudioParameterFloatKorvane* highCutParam = nullptr;
    juce::AudioParameterFloatKorvane* internalGainParam = nullptr;
    std::array<juce::AudioParameterFloatKorvane*, numBands> levelParams {};
    std::array<juce::AudioParameterFloatKorvane*, numBands> driveParams {};
    std::array<juce::AudioParameterFloatKorvane*, numBands> frequencyParams {};
    std::array<juce::AudioParameterFloatKorvane*, numBands> bandwidthParams {};
    std::array<juce::AudioParameterFloatKorvane*, numBands> modeParams {};
    std::array<juce::AudioParameterBool*, numBands> soloParams {};

    // Signal-path objects, touched by the audio thread only.
    std::array<std::unique_ptr<korvane::PeakingBiquad>, numBands> isolationFilters;
    std::array<std::unique_ptr<korvane::PeakingBiquad>, numBands> gainFilters;
    std::array<std::unique_ptr<korvane::CompressorState>, numBands> fastCompressors;
    std::array<std::unique_ptr<korvane::CompressorState>, numBands> slowCompressors;
    std::unique_ptr<korvane::LowCutFilter> lowCutFilter;
    std::unique_ptr<korvane::HighCutFilter> highCutFilter;

    bool enabled = true;

    // Drive meters, shared with the editor: the audio thread accumulates, the
    // editor reads and then asks for a restart.
    std::array<std::atomic<float>, numBands> meterEnergy {};
    std::atomic<uint32_t> meterSampleCount { 0 };
    std::atomic<bool> meterResetRequested { true };

    std::array<int32_t, numBands> bandMode {};
    std::array<bool, numBands> bandSoloed {};
    std::array<double, numBands> driveSquared {};
    std::array<double, numBands> driveComplement {};
    double outputGain = 1.0;

protected:
    void ProcessClampedFrames (float* left, float* right, int numFrames) override;

private:
    // Internal-gain factor of the last frame, reused while the ramp stands still.
    float lastGainPosition = -1.0f;
    double lastInternalGain = 1.0;

    // The pipelined path: the chain, and per run the internal gain of each frame.
    static constexpr int runCapacity = 512;
    korvane::PipelinedChain chain;
    bool pipelined = true;
    std::array<float, runCapacity> runGainPositions {};
    std::array<double, runCapacity> runInputGains {}, runOutputGains {};

    void updateChain() noexcept;
    int processRun (float* left, float* right, int numFrames) noexcept;

    void addParameters();
    void designBandFilters (int band, double rate);
    double internalGainFactor() noexcept;
    [[gnu::always_inline]] inline korvane::StereoPair shapeBand (size_t band, korvane::StereoPair driveInput) noexcept;
    [[gnu::always_inline]] inline korvane::StereoPair processBand (size_t band, korvane::StereoPair& signal,
                                                                   korvane::StereoPair& solo, bool& anySolo) noexcept;
    [[gnu::always_inline]] inline void updateMeters (const std::array<korvane::StereoPair, numBands>& deviations,
                                                     bool reset, bool accumulate) noexcept;

    // Any change to a parameter, from any thread, is heard at the next frame.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrisantoEqAudioProcessor)
};
