// Host automation must be heard at the very next block, whichever road the
// change takes into the plug-in: a parameter of the plug-in's own, or the
// bypass that JUCE's VST3 client adds.

#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/measurement/AudioFiles.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace korvane::host::test
{
namespace
{
constexpr int blockSize = 512;
constexpr int changedBlock = 40; // well past the first recalculation, far before the periodic one
constexpr float aboveClamp = 25.0f; // the plug-in clamps its output to +-20; only a bypass passes this through

enum class Input
{
    sine,           // at the case's frequency, 0.25 peak
    noise,          // 0.5 peak
    constant        // aboveClamp throughout
};

/** What the block right after the change must show. */
enum class Heard
{
    levelMovesBy6Db,    // one block later, the RMS differs from the untouched render by more than 6 dB
    bitsDiffer,         // the block is not bit for bit the untouched render's
    inputUnchanged,     // every sample of the block is the input's
    inputReplaced       // no sample of the block is the input's
};

struct AutomationCase
{
    std::string parameterId;
    std::optional<float> before;    // set before the render; the default otherwise
    float value;
    Input input;
    double sineFrequency;
    Heard heard;
    const char* what;
};

void PrintTo (const AutomationCase& c, std::ostream* os)
{
    *os << c.parameterId << "=" << c.value;
}

const std::string bypassId = std::to_string (clientBypassParameterId);

const AutomationCase automationCases[] = {
    { "level1", {}, 1.0f, Input::sine, 69.28, Heard::levelMovesBy6Db, "Bass level to +12 dB, heard at the band's centre" },
    { "lowcut", {}, 1.0f, Input::sine, 60.0, Heard::levelMovesBy6Db, "low cut to 500 Hz, heard on a 60 Hz sine" },
    { "mode4", {}, 3.0f / 9.0f, Input::noise, 0.0, Heard::bitsDiffer, "a mode change is picked up too" },
    { bypassId, {}, 1.0f, Input::constant, 0.0, Heard::inputUnchanged, "bypass on: the input comes back as it went in" },
    { bypassId, 1.0f, 0.0f, Input::constant, 0.0, Heard::inputReplaced, "bypass off again: the plug-in processes at once" },
};

double blockRms (const juce::AudioBuffer<float>& audio, int block)
{
    return static_cast<double> (audio.getRMSLevel (0, block * blockSize, blockSize));
}

bool blocksIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int block)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}

/** How many samples of a block, over all channels, are the constant input. */
int samplesEqualToInput (const juce::AudioBuffer<float>& audio, int block)
{
    int n = 0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            n += audio.getSample (ch, i) == aboveClamp ? 1 : 0;

    return n;
}

juce::AudioBuffer<float> renderWithChange (const juce::AudioBuffer<float>& input, const AutomationCase& c,
                                           bool change, ParameterDelivery delivery)
{
    const auto session = loadOrFail (builtBundle(), { 48000.0, blockSize, 2 });

    if (session == nullptr)
        return {};

    // Drive the treble band so that its mode matters to the output.
    EXPECT_TRUE (session->setParameter ("drive4", 1.0f, delivery));

    if (c.before)
    {
        EXPECT_TRUE (session->setParameter (c.parameterId, *c.before, delivery));
    }

    auto output = session->render (input, [&] (PluginSession& s, int blockIndex, std::int64_t)
    {
        if (change && blockIndex == changedBlock)
        {
            EXPECT_TRUE (s.setParameter (c.parameterId, c.value, delivery));
        }
    });

    EXPECT_TRUE (output.ok()) << output.error();
    return output.ok() ? *output : juce::AudioBuffer<float> {};
}

juce::AudioBuffer<float> inputFor (const AutomationCase& c)
{
    const auto seconds = (changedBlock + 4) * blockSize / 48000.0;

    if (c.input == Input::constant)
    {
        juce::AudioBuffer<float> constant (2, static_cast<int> (framesFor (seconds, 48000.0)));

        for (int ch = 0; ch < constant.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (constant.getWritePointer (ch), aboveClamp, constant.getNumSamples());

        return constant;
    }

    SignalSpec spec;
    spec.seconds = seconds;
    spec.kind = c.input == Input::sine ? SignalKind::sine : SignalKind::noise;
    spec.frequency = c.sineFrequency;
    spec.amplitude = c.input == Input::sine ? 0.25 : 0.5;
    return generateSignal (spec, 48000.0, 2);
}

class AutomationTest : public testing::TestWithParam<std::tuple<AutomationCase, ParameterDelivery>>
{
};
} // namespace

TEST_P (AutomationTest, ChangeBetweenTwoBlocksIsHeardInTheVeryNextBlock)
{
    const auto& [change, delivery] = GetParam();
    SCOPED_TRACE (change.what);

    const auto input = inputFor (change);
    const auto untouched = renderWithChange (input, change, false, delivery);
    const auto automated = renderWithChange (input, change, true, delivery);
    ASSERT_EQ (untouched.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (automated.getNumSamples(), input.getNumSamples());

    EXPECT_TRUE (blocksIdentical (untouched, automated, changedBlock - 1)) << "nothing changes before the change";
    EXPECT_FALSE (blocksIdentical (untouched, automated, changedBlock)) << "the next block already differs";

    const int wholeBlock = 2 * blockSize;

    switch (change.heard)
    {
        case Heard::levelMovesBy6Db:
        {
            // One block later the new setting is fully in force.
            const double differenceDb = 20.0 * std::log10 (blockRms (automated, changedBlock + 1)
                                                           / blockRms (untouched, changedBlock + 1));
            EXPECT_GT (std::abs (differenceDb), 6.0);
            break;
        }

        case Heard::bitsDiffer:
            break;  // checked above for every case

        case Heard::inputUnchanged:
            EXPECT_EQ (samplesEqualToInput (untouched, changedBlock), 0) << "processed, the input is clamped";
            EXPECT_EQ (samplesEqualToInput (automated, changedBlock), wholeBlock);
            break;

        case Heard::inputReplaced:
            EXPECT_EQ (samplesEqualToInput (untouched, changedBlock), wholeBlock) << "bypassed, the input passes";
            EXPECT_EQ (samplesEqualToInput (automated, changedBlock), 0);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (BothRoads, AutomationTest,
                          testing::Combine (testing::ValuesIn (automationCases),
                                            testing::Values (ParameterDelivery::hostInterface,
                                                             ParameterDelivery::withAudio)));

} // namespace korvane::host::test
