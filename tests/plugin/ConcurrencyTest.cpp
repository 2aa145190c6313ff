// The threads a host runs the plug-in on, all at once: audio without pause,
// state saved and loaded from other threads, automation from another, and an
// editor-like reader of meters and parameters. Meant to run under
// ThreadSanitizer too; on its own it checks that the audio stays finite and
// every parameter within 0..1.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The worker loops have no limit of their own, so this sleep in the main thread sets how long they
// all run.
constexpr auto runTime = std::chrono::milliseconds (1500);

// Written by all six threads at once, some members by two of them, so they are atomic: no
// increment is lost and the counting adds no data race to the one being looked for.
struct Counters
{
    std::atomic<long> blocks { 0 }, nonFiniteSamples { 0 }, saves { 0 }, loads { 0 }, automationWrites { 0 },
        editorTicks { 0 }, outOfRange { 0 };
};

void runAudio (OrisantoEqAudioProcessor& processor, const std::atomic<bool>& stop, Counters& counters)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    while (! stop.load())
    {
        // processBlock works in place, so the noise is written afresh for each block; otherwise
        // one block's output would be the next one's input. nextFloat is below 1, which gives
        // samples from -1 up to but not including 1.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    ++counters.nonFiniteSamples;

        ++counters.blocks;
    }
}

void runStateTraffic (OrisantoEqAudioProcessor& processor, const std::atomic<bool>& stop, Counters& counters)
{
    while (! stop.load())
    {
        juce::MemoryBlock state;
        // Two threads run this loop, so a load can put back values that automation or the other
        // thread has changed since the save.
        processor.getStateInformation (state);
        ++counters.saves;
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ++counters.loads;
    }
}

void runAutomation (OrisantoEqAudioProcessor& processor, const std::atomic<bool>& stop, Counters& counters, int seed)
{
    juce::Random random (seed);
    const auto& parameters = processor.getParameters();

    while (! stop.load())
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        // The value written is itself within 0..1, so a reading outside that range must come from
        // somewhere else.
        parameter->setValueNotifyingHost (random.nextFloat());
        ++counters.automationWrites;
    }
}

// What the editor's timer and paint do: read every parameter and the meters,
// then ask the audio thread to restart the meters.
void runEditorReader (OrisantoEqAudioProcessor& processor, const std::atomic<bool>& stop, Counters& counters)
{
    while (! stop.load())
    {
        for (auto* parameter : processor.getParameters())
        {
            const float value = parameter->getValue();

            // The negated form also catches NaN, for which both comparisons are false.
            if (! (value >= 0.0f && value <= 1.0f))
                ++counters.outOfRange;

            (void) parameter->getText (value, 64);
        }

        auto& meters = processor.getDriveMeters();
        // The count can be zero just after a reset, so the divisor is kept at 1 or more.
        const float samples = std::max (1.0f, static_cast<float> (meters.getSampleCount()));

        for (size_t band = 0; band < korvane::DriveMeters::numBands; ++band)
            (void) std::sqrt (meters.getEnergy (band) / samples);

        meters.requestReset();
        ++counters.editorTicks;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

TEST (Concurrency, AudioStateAutomationAndEditorTogether)
{
    OrisantoEqAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    // Preparation is finished before a thread starts, with the same two channels and 512 samples
    // that runAudio uses.
    processor.prepareToPlay (48000.0, 512);

    Counters counters;
    std::atomic<bool> stop { false };

    std::vector<std::thread> threads;
    // std::thread copies its arguments, so the shared objects are passed by reference wrapper.
    // They are declared before the threads and outlive them.
    threads.emplace_back (runAudio, std::ref (processor), std::cref (stop), std::ref (counters));
    threads.emplace_back (runStateTraffic, std::ref (processor), std::cref (stop), std::ref (counters));
    threads.emplace_back (runStateTraffic, std::ref (processor), std::cref (stop), std::ref (counters));
    threads.emplace_back (runAutomation, std::ref (processor), std::cref (stop), std::ref (counters), 1);
    threads.emplace_back (runAutomation, std::ref (processor), std::cref (stop), std::ref (counters), 2);
    threads.emplace_back (runEditorReader, std::ref (processor), std::cref (stop), std::ref (counters));

    std::this_thread::sleep_for (runTime);
    stop = true;

    // Each loop tests stop once per pass and finishes the pass it is in. Joining first makes the
    // totals below final.
    for (auto& thread : threads)
        thread.join();

    // The zero counts further down would also hold if the threads had done nothing, so their
    // progress is checked first.
    EXPECT_GT (counters.blocks.load(), 0);
    EXPECT_GT (counters.saves.load(), 0);
    EXPECT_GT (counters.automationWrites.load(), 0);
    EXPECT_GT (counters.editorTicks.load(), 0);
    EXPECT_EQ (counters.nonFiniteSamples.load(), 0);
    EXPECT_EQ (counters.outOfRange.load(), 0);

    // The reader sleeps between passes and can miss the last writes, so the settled values are
    // checked again.
    for (auto* parameter : processor.getParameters())
    {
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }

    std::printf ("blocks %ld, saves %ld, loads %ld, automation writes %ld, editor ticks %ld\n",
                 counters.blocks.load(), counters.saves.load(), counters.loads.load(),
                 counters.automationWrites.load(), counters.editorTicks.load());
}
