#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <mutex>

namespace korvane
{
struct StateContents;
}

namespace juce
{

/** Base class of the maker's processors. Turns the host's blocks into single
    stereo frames, schedules coefficient recalculation and owns the saved state,
    so a derived processor only implements PreCalculate and ProcessPerSample. */
class AudioProcessorKorvane : public AudioProcessor
{
public:
    struct StereoSample
    {
        float left;
        float right;
    };

    /** Frames between two unrequested PreCalculate runs, plus one (2^18). */
    static constexpr int32 recalcPeriod = 262144;

    explicit AudioProcessorKorvane (const BusesProperties& buses);
    ~AudioProcessorKorvane() override;

    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    void getStateInformation (MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Refreshes everything derived from parameters and the sample rate. Audio thread, between frames. */
    virtual void PreCalculate() = 0;

    /** Processes one frame. Audio thread. */
    virtual StereoSample ProcessPerSample (StereoSample input) = 0;

    /** The "daw" metadata value for a host executable path: the last half of its pieces. */
    static String trailingPathPart (const String& executablePath);

protected:
    /** After a state block was read: a subclass picks up its own attributes here. */
    virtual void StateLoaded() {}

    /** Processes frames whose input the frame has already clamped, in place.
        The default hands each frame to ProcessPerSample, with PreCalculate
        first when IsRecalculationDue says so. An override may work on many
        frames at once but must keep that timing: IsRecalculationDue before a
        frame, or CountFramesWithoutRecalculation for frames before which it
        has itself read recalcRequested as false. */
    virtual void ProcessClampedFrames (float* left, float* right, int numFrames);

    /** Advances the periodic counter for the next frame and takes a pending
        request: true when PreCalculate must run before that frame. */
    bool IsRecalculationDue() noexcept;

    /** Frames, the one just checked included, before the periodic run is due. */
    int FramesBeforePeriodicRecalculation() const noexcept { return recalcPeriod - recalcCounter; }

    /** Counts frames that followed the last check with no request pending;
        fewer than FramesBeforePeriodicRecalculation. */
    void CountFramesWithoutRecalculation (int frames) noexcept { recalcCounter += frames; }

    double acceptedSampleRate = 96000.0;
    int32 recalcCounter = 0;

public:
    /** Raised by anyone who changes what PreCalculate reads; the frame runs it before the next frame. */
    std::atomic<bool> recalcRequested { true };

    /** A setting saved with the state that is no parameter (such as the
        editor's scale or the oversampling): its text, or empty when the state
        holds none. Safe beside a save or load on another thread; never on the
        audio thread. */
    String GetStateAttribute (const String& name);

    /** Sets such a setting; an empty text removes it from the state. */
    void SetStateAttribute (const String& name, const String& value);

    /** Counts the states loaded, so that an open editor sees when its
        settings may have changed under it. */
    uint32 getStatesLoaded() const noexcept { return statesLoaded.load (std::memory_order_relaxed); }

protected:
    std::map<String, String> stateAttributes;

private:
    // Hosts may save and load from two threads at once; this guards
    // stateAttributes. Never taken on the audio thread.
    std::mutex stateLock;
    std::atomic<uint32> statesLoaded { 0 };

    void refreshMetadata();
    korvane::StateContents currentStateContents();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorKorvane)
};

} // namespace juce
