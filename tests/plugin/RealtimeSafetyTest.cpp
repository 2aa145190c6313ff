// processBlock must not allocate. This executable replaces the C allocator and
// the global operator new/delete with counting versions; only calls made on a
// thread that has switched counting on are counted, so the test thread can set
// parameters and build buffers freely while the processing thread is watched.

#include "Lv2PortHooks.h"
#include "SignalTestSupport.h"
#include "../support/AllocatorInterposition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#define KORVANE_COUNT_ALLOCATIONS KORVANE_ALLOCATOR_INTERPOSED

namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<long> allocatorCalls { 0 };

void noteAllocatorCall() noexcept
{
    if (countingOnThisThread)
        allocatorCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// Every allocation and every release of a block counts as one allocator call.
void korvane::test::allocatorHooks::onAllocation() noexcept
{
    noteAllocatorCall();
}

void korvane::test::allocatorHooks::onRelease (const void* pointer) noexcept
{
    if (pointer != nullptr)
        noteAllocatorCall();
}

namespace
{
using namespace korvane::test;

/** Runs work on a thread of its own with counting switched on; returns the allocator calls it made. */
template <typename Work>
long allocatorCallsOnAThreadRunning (Work&& work)
{
    const long before = allocatorCalls.load();
    long counted = 0;

    std::thread thread ([&] {
        countingOnThisThread = true;
        work();
        countingOnThisThread = false;
        counted = allocatorCalls.load() - before;
    });
    thread.join();
    return counted;
}

/** Processes blocks of loud noise; the buffer is made before counting starts. */
long allocatorCallsWhileProcessing (OrisantoEqAudioProcessor& processor, int blocks = 8)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.ensureSize (64);

    return allocatorCallsOnAThreadRunning ([&] {
        uint32_t seed = 12345;

        for (int block = 0; block < blocks; ++block)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    buffer.setSample (channel, i, static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
                }

            processor.processBlock (buffer, midi);
        }
    });
}
} // namespace

TEST (AllocationCounter, SeesAllocationsOnTheCountedThreadOnly)
{
    if (! KORVANE_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "built with a sanitizer";

    const long counted = allocatorCallsOnAThreadRunning ([] {
        auto* number = new int (1);
        delete number;
        void* raw = std::malloc (16);
        std::free (raw);
    });
    EXPECT_EQ (counted, 4);

    // This thread does not count.
    const long before = allocatorCalls.load();
    auto uncounted = std::make_unique<std::vector<int>> (100);
    EXPECT_EQ (allocatorCalls.load(), before);
}

class ProcessBlockAllocations : public testing::TestWithParam<int> // channels
{
};

TEST_P (ProcessBlockAllocations, NoneInAnyModeWithOrWithoutSoloAfterAnyChange)
{
    if (! KORVANE_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "built with a sanitizer";

    ProcessorHarness harness (48000.0, GetParam());
    auto& processor = harness.processor;

    // The very first block includes the first PreCalculate.
    EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "first blocks";

    for (int band = 0; band < 4; ++band)
    {
        harness.set (bandId ("drive", band), 0.5f);
        harness.set (bandId ("level", band), levelNormalised (6.0 - 4.0 * band));
    }

    for (int mode = 0; mode <= 5; ++mode)
    {
        for (int band = 0; band < 4; ++band)
            harness.set (bandId ("mode", band), modeNormalised (mode));

        for (const int solos : { 0, 1, 2 })
        {
            harness.set ("solo2", solos >= 1 ? 1.0f : 0.0f);
            harness.set ("solo4", solos >= 2 ? 1.0f : 0.0f);
            harness.set ("freq3", 0.1f * static_cast<float> (mode + solos)); // forces a redesign
            EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "mode " << mode << ", solos " << solos;
        }
    }

    harness.setRate (96000.0);
    harness.set ("int.gain", 0.9f);
    harness.set ("lowcut", 0.7f);
    harness.set ("highcut", 0.2f);
    EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "after a rate change";

    harness.set ("enable", 0.0f);
    EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "disabled";
}


TEST_P (ProcessBlockAllocations, NoneAtAnyOversamplingFactorNorWhenTheFactorChanges)
{
    if (! KORVANE_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "built with a sanitizer";

    ProcessorHarness harness (48000.0, GetParam());
    auto& processor = harness.processor;

    for (int band = 0; band < 4; ++band)
        harness.set (bandId ("drive", band), 0.7f);

    // Each new factor is taken up by the first block after it is chosen.
    for (const int factor : { 8, 2, 4, 1, 8 })
    {
        processor.setOversampling (factor);

        for (int mode = 0; mode <= 3; ++mode)
        {
            for (int band = 0; band < 4; ++band)
                harness.set (bandId ("mode", band), modeNormalised ((mode + band) % 4));

            EXPECT_EQ (allocatorCallsWhileProcessing (processor, 3), 0) << factor << "x, modes from " << mode;
        }
    }

    harness.setRate (96000.0); // 8x comes down to 4x
    EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "after a rate change";

    harness.set ("enable", 0.0f);
    EXPECT_EQ (allocatorCallsWhileProcessing (processor), 0) << "disabled";
}

TEST_P (ProcessBlockAllocations, NoneWhenTheLv2PortSetsTheFactor)
{
    if (! KORVANE_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "built with a sanitizer";

    // What the LV2 client does on the audio thread: the port's value to the
    // setting before a block, the latency port's value after it.
    ProcessorHarness harness (48000.0, GetParam());
    auto& processor = harness.processor;
    const auto& port = korvane::lv2::controlPort (korvane::lv2::numControlPorts() - 1);
    ASSERT_EQ (std::string (port.symbol), "oversampling");
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    int latencies = 0;

    const auto calls = allocatorCallsOnAThreadRunning ([&] {
        for (const float value : { 8.0f, 2.0f, 3.3f, 1.0f, 8.0f, 0.0f })
        {
            port.writeSetting (processor, value);
            processor.processBlock (buffer, midi);
            latencies += korvane::lv2::latencyInForce (processor);
        }
    });

    EXPECT_EQ (calls, 0);
    EXPECT_GT (latencies, 0);
}

INSTANTIATE_TEST_SUITE_P (Layouts, ProcessBlockAllocations, testing::Values (1, 2),
                          [] (const testing::TestParamInfo<int>& param) { return param.param == 1 ? "Mono" : "Stereo"; });
