#pragma once

#include "AudioParameterFloatKorvane.h"
#include "AudioProcessorKorvane.h"
#include "ParameterTable.h"
#include "dsp/EqualiserCore.h"
#include "dsp/Oversampler.h"

#include <array>

/** The four-band equaliser with a drive stage in every band. */
class OrisantoEqAudioProcessor : public juce::AudioProcessorKorvane,
                                 private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numBands = static_cast<int> (korvane::numBands);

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
        pipelinedAvx512,
        pipelinedNeon
    };

    /** An instruction set the processor lacks falls back to the baseline kernel (SSE2 or NEON). */
    void setSignalPath (SignalPath path) noexcept;
    SignalPath getSignalPath() const noexcept;

    /** The sample rate the signal path currently runs at. */
    double getProcessingRate() const noexcept { return acceptedSampleRate * runningFactor; }

    /** Oversampling: the chain runs at 1, 2, 4 or 8 times the host rate
        (anything else is taken as 1). Kept in the saved state; the latency
        follows. Not from the audio thread: the host hears of the new latency. */
    void setOversampling (int factor);
    int getOversampling() const noexcept { return wantedOversampling.load (std::memory_order_relaxed); }

    /** The same from the audio thread, for a host's control of it (the LV2
        port): the nearest factor to the value, in force from the next block.
        Allocates, locks and calls nothing; the saved state takes it when it is
        next written, and getLatencyInForce tells the latency at once. */
    void setOversamplingFromAudioThread (float value) noexcept;

    /** The latency of what the last block ran (audio thread, after a block):
        the host's latency port reports this, changed with the block that
        changes it, where getLatencySamples waits for the message thread. */
    int getLatencyInForce() const noexcept;

    /** The factor that runs at the host's current rate: the wanted one, halved
        until the internal rate is within 384 kHz. */
    int getOversamplingInForce() const noexcept;

    /** The name of the saved state's attribute that holds the factor when it is not 1. */
    static constexpr const char* oversamplingAttribute = "oversampling";

    /** The signal path's settings that the parameters stand for now. */
    korvane::EqualiserSettings currentSettings() const noexcept;

    /** The band meters: the audio thread accumulates, the editor reads and asks for a restart. */
    korvane::DriveMeters& getDriveMeters() noexcept { return core.getMeters(); }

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

    void getStateInformation (juce::MemoryBlock& destData) override;

protected:
    void ProcessClampedFrames (float* left, float* right, int numFrames) override;
    void StateLoaded() override;

private:
    korvane::EqualiserCore core; // touched by the audio thread only, apart from its meters

    // Internal-gain factor of the last frame and its reciprocal, reused while the ramp stands still.
    float lastGainPosition = -1.0f;
    double lastInternalGain = 1.0;
    double outputGain = 1.0;

    // The factor the user chose (any thread), and the one the audio thread runs.
    std::atomic<int> wantedOversampling { 1 };
    std::atomic<bool> oversamplingAttributeStale { false }; // set from the audio thread, not yet in the state
    int runningFactor = 1;
    double runningHostRate = 0.0; // the rate the resampler is designed for
    korvane::Oversampler oversampler;

    void addParameters();
    void updateLatency();
    void writeOversamplingAttribute (int factor);
    void switchOversampling (int factor, double hostRate) noexcept;
    void processAtInternalRate (float* left, float* right, int numFrames);
    [[gnu::always_inline]] inline korvane::FrameGain nextFrameGain() noexcept;

    // The pipelined path: per run, the internal gain of each frame and its ramp position.
    static constexpr int runCapacity = 512;
    std::array<float, runCapacity> runGainPositions {};
    std::array<double, runCapacity> runInputGains {}, runOutputGains {};

    // Where the arrays already hold one gain of the ramp at rest, and which:
    // a run at that gain leaves those entries as they are.
    int steadyFrom = 0, steadyTo = 0;
    korvane::FrameGain steadyGain {};
    float steadyPosition = 0.0f;

    /** Entries [from, to) at the gain of the ramp at rest, written only where they differ. */
    void holdSteadyGain (int from, int to, korvane::FrameGain gain) noexcept;

    int processRun (float* left, float* right, int numFrames) noexcept;

    // Any change to a parameter, from any thread, is heard at the next frame.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrisantoEqAudioProcessor)
};
