/*
 * Runs blocks through a recording processor and checks which samples reach its per-sample hook,
 * what is left in the buffer, and at which frames the recalculation hook runs. A test fills a
 * buffer and sends it through processBlock with an empty MIDI buffer, then compares the recorded
 * inputs and the buffer with expected values. The frame counter ties the two hooks together: the
 * per-sample hook advances it and the recalculation hook stores its current value. It carries on
 * from block to block, so tests that send several blocks through one processor must count the
 * earlier frames too.
 */
#include "AudioProcessorKorvane.h"
#include "support/BareKorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** Records what the frame hands to the hooks, and when PreCalculate runs. */
class RecordingProcessor : public korvane::test::BareKorvaneProcessor
{
public:
    explicit RecordingProcessor (const juce::AudioChannelSet& channels = juce::AudioChannelSet::stereo())
        : BareKorvaneProcessor (BusesProperties().withInput ("Input", channels, true).withOutput ("Output", channels, true))
    {
    }

    // The outputs are discrete channels, so a count such as 4 needs no named speaker layout. With
    // more outputs than inputs, the extra outputs have no input behind them.
    RecordingProcessor (int numInputs, int numOutputs)
        : BareKorvaneProcessor (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (numInputs), true)
                                     .withOutput ("Output", juce::AudioChannelSet::discreteChannels (numOutputs), true))
    {
    }

    void PreCalculate() override { preCalculateFrames.push_back (framesSeen); }

    StereoSample ProcessPerSample (StereoSample input) override
    {
        inputs.push_back (input);
        ++framesSeen;
        // The two gains differ so that a result written to the wrong side shows: 1.0 on both
        // inputs gives 2.0 left and 3.0 right.
        return { input.left * 2.0f, input.right * 3.0f };
    }

    // Each frame index at which PreCalculate ran (the frame about to be processed).
    std::vector<long> preCalculateFrames;
    std::vector<StereoSample> inputs;
    long framesSeen = 0;

    const juce::String getName() const override { return "Recorder"; }
};

void process (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// Sends the given number of silent frames, with a shorter last block where they don't divide
// evenly: 600000 frames make 146 blocks of 4096 and one of 1984.
void processSilence (RecordingProcessor& processor, int frames, int blockSize = 4096)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int done = 0; done < frames; done += blockSize)
    {
        buffer.setSize (2, std::min (blockSize, frames - done), false, false, true);
        // Resizing without keeping the content leaves the samples unspecified, so the silence has
        // to be written again for every block.
        buffer.clear();
        process (processor, buffer);
    }
}
} // namespace

TEST (BlockFrame, ClampsEachChannelToItsOwnBoundsAndReadsNaNAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The left bounds are -30 to 20 and the right ones -20 to 20, so -35 on both sides must arrive
    // as -30 and -20.
    struct Case { float left, right, expectedLeft, expectedRight; };
    const Case cases[] = {
        { -35.0f, -35.0f, -30.0f, -20.0f }, { 25.0f, 25.0f, 20.0f, 20.0f }, { -25.0f, 0.5f, -25.0f, 0.5f },
        { nan, -nan, 0.0f, 0.0f },          { inf, -inf, 20.0f, -20.0f },  { 0.25f, -19.5f, 0.25f, -19.5f },
        { -0.0f, 20.0f, -0.0f, 20.0f },     { -30.0f, -20.0f, -30.0f, -20.0f },
    };

    // Blocks of one and of four frames: lines are clamped four samples at a
    // time where they can be, and one at a time in what is left.
    for (const int blockSize : { 1, 4 })
        for (const auto& c : cases)
        {
            // A new processor for each case starts with no recorded inputs, so their count must
            // equal the block size.
            RecordingProcessor processor;
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, c.left);
                buffer.setSample (1, i, c.right);
            }

            process (processor, buffer);
            ASSERT_EQ (processor.inputs.size(), static_cast<size_t> (blockSize));

            for (int i = 0; i < blockSize; ++i)
            {
                const auto& seen = processor.inputs[static_cast<size_t> (i)];
                const auto context = testing::Message() << "case (" << c.left << ", " << c.right << "), block of " << blockSize;
                EXPECT_EQ (seen.left, c.expectedLeft) << context;
                EXPECT_EQ (seen.right, c.expectedRight) << context;
                // Equality treats -0.0 and 0.0 as the same, so the sign is compared separately:
                // -0.0 must keep its sign and a NaN must become positive zero.
                EXPECT_EQ (std::signbit (seen.left), std::signbit (c.expectedLeft)) << context;
                // The hook's result is not clamped again: -35 is seen as -30 and leaves as -60,
                // beyond the input bounds.
                EXPECT_EQ (buffer.getSample (0, i), c.expectedLeft * 2.0f) << context;
                EXPECT_EQ (buffer.getSample (1, i), c.expectedRight * 3.0f) << context;
            }
        }
}

TEST (BlockFrame, MonoHandsTheChannelToBothSidesAndWritesOnlyTheLeftResult)
{
    RecordingProcessor processor (juce::AudioChannelSet::mono());
    juce::AudioBuffer<float> buffer (1, 3);
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (0, 1, -40.0f);
    buffer.setSample (0, 2, 30.0f);

    process (processor, buffer);

    ASSERT_EQ (processor.inputs.size(), 3u);
    EXPECT_EQ (processor.inputs[1].left, -30.0f);
    EXPECT_EQ (processor.inputs[1].right, -30.0f) << "mono uses the left bounds for both";
    EXPECT_EQ (processor.inputs[2].right, 20.0f);
    // 0.5 doubled by the left gain; the right result, 1.5, would show here if it were written to
    // the shared channel.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
}

TEST (BlockFrame, ClearsOutputsWithoutInputAndProcessesTheFirstTwo)
{
    RecordingProcessor processor (2, 4);
    // The rest relies on the four-output layout having been accepted.
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 4);

    juce::AudioBuffer<float> buffer (4, 8);

    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 8; ++i)
            buffer.setSample (channel, i, 1.0f);

    // All four channels hold 1.0 beforehand, so outputs 2 and 3 read zero only if they were really
    // cleared.
    process (processor, buffer);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), 2.0f);
        EXPECT_EQ (buffer.getSample (1, i), 3.0f);
        EXPECT_EQ (buffer.getSample (2, i), 0.0f);
        EXPECT_EQ (buffer.getSample (3, i), 0.0f);
    }
}

TEST (BlockFrame, BuffersWithFewerChannelsThanTheLayoutAreSafe)
{
    RecordingProcessor processor;

    juce::AudioBuffer<float> mono (1, 4);
    mono.clear();
    mono.setSample (0, 0, 0.5f);
    process (processor, mono);
    EXPECT_EQ (mono.getSample (0, 0), 1.0f) << "a one-channel buffer is processed as mono";
    EXPECT_EQ (processor.inputs.size(), 4u);

    juce::AudioBuffer<float> none (0, 16);
    process (processor, none);
    // The count is still the four frames of the mono block before; the 16 frames without channels
    // add none.
    EXPECT_EQ (processor.inputs.size(), 4u) << "no channels, nothing to process";
}

TEST (BlockFrame, EmptyBlockProcessesNothingAndKeepsTheRequest)
{
    RecordingProcessor processor;
    juce::AudioBuffer<float> empty (2, 0);

    process (processor, empty);

    EXPECT_TRUE (processor.preCalculateFrames.empty());
    EXPECT_TRUE (processor.inputs.empty());
    // The request is already raised on a new processor. An empty block must leave it so, or the
    // first real frame would run without its calculation.
    EXPECT_TRUE (processor.recalcRequested.load());
}

TEST (BlockFrame, PreCalculateRunsFirstThenEvery262143FramesOrOnRequest)
{
    RecordingProcessor processor;

    processSilence (processor, 600000);

    // Frame 262143 is the last of the 64th block of 4096, so the period is counted in frames and
    // not in blocks. The next run would be at 786429, past the end.
    const std::vector<long> expected { 0, 262143, 524286 };
    EXPECT_EQ (processor.preCalculateFrames, expected);
}

TEST (BlockFrame, RequestRaisedMidBlockRunsAtTheNextFrameAndRestartsThePeriod)
{
    // A request raised while frame 99 is processed takes effect at frame 100.
    class RequestingProcessor : public RecordingProcessor
    {
    public:
        StereoSample ProcessPerSample (StereoSample input) override
        {
            // The counter still holds the current frame's index here, because the base call below
            // is what advances it.
            if (framesSeen == 99)
                recalcRequested = true;

            return RecordingProcessor::ProcessPerSample (input);
        }
    };

    RequestingProcessor processor;
    processSilence (processor, 512, 512);
    EXPECT_EQ (processor.preCalculateFrames, (std::vector<long> { 0, 100 }));

    processSilence (processor, 262143 + 100);
    // The period counts from the requested run at frame 100, giving 262243; counted from frame 0
    // it would have ended at 262143. The 512 frames already sent and these 262243 reach far enough
    // to include that run but not another.
    EXPECT_EQ (processor.preCalculateFrames.back(), 100 + 262143);
}
