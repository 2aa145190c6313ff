// Host automation must be heard at the very next block, whichever road the
// change takes into the plug-in.

#include "HostTestSupport.h"

#include <korvane/host/AudioFiles.h>
#include <korvane/host/PluginSession.h>

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::host::test
{
namespace
{
constexpr int blockSize = 512;
constexpr int changedBlock = 40; // well past the first recalculation, far before the periodic one

struct AutomationCase
{
    const char* parameterId;
    float value;
    double sineFrequency;
    const char* what;
};

void PrintTo (const AutomationCase& c, std::ostream* os)
{
    *os << c.parameterId << "=" << c.value;
}

const AutomationCase automationCases[] = {
    { "level1", 1.0f, 69.28, "Bass level to +12 dB, heard at the band's centre" },
    { "lowcut", 1.0f, 60.0, "low cut to 500 Hz, heard on a 60 Hz sine" },
    { "mode4", 3.0f / 9.0f, 0.0, "a mode change is picked up too (checked bit for bit)" },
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

juce::AudioBuffer<float> renderWithChange (const juce::AudioBuffer<float>& input, const AutomationCase* change,
                                           ParameterDelivery delivery)
{
    auto session = PluginSession::load (builtBundle(), { 48000.0, blockSize, 2 });
    EXPECT_TRUE (session.ok()) << session.error();

    if (! session.ok())
        return {};

    // Drive the treble band so that its mode matters to the output.
    EXPECT_TRUE ((*session)->setParameter ("drive4", 1.0f, delivery));

    auto output = (*session)->render (input, [&] (PluginSession& s, int blockIndex, std::int64_t)
    {
        if (change != nullptr && blockIndex == changedBlock)
        {
            EXPECT_TRUE (s.setParameter (change->parameterId, change->value, delivery));
        }
    });

    EXPECT_TRUE (output.ok()) << output.error();
    return output.ok() ? *output : juce::AudioBuffer<float> {};
}

juce::AudioBuffer<float> inputFor (const AutomationCase& c)
{
    SignalSpec spec;
    spec.seconds = (changedBlock + 4) * blockSize / 48000.0;

    if (c.sineFrequency > 0.0)
    {
        spec.kind = SignalKind::sine;
        spec.frequency = c.sineFrequency;
        spec.amplitude = 0.25;
    }
    else
    {
        spec.kind = SignalKind::noise;
        spec.amplitude = 0.5;
    }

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
    const auto untouched = renderWithChange (input, nullptr, delivery);
    const auto automated = renderWithChange (input, &change, delivery);
    ASSERT_EQ (automated.getNumSamples(), input.getNumSamples());

    EXPECT_TRUE (blocksIdentical (untouched, automated, changedBlock - 1)) << "nothing changes before the change";
    EXPECT_FALSE (blocksIdentical (untouched, automated, changedBlock)) << "the next block already differs";

    if (change.sineFrequency > 0.0)
    {
        // One block later the new setting is fully in force.
        const double differenceDb = 20.0 * std::log10 (blockRms (automated, changedBlock + 1)
                                                       / blockRms (untouched, changedBlock + 1));
        EXPECT_GT (std::abs (differenceDb), 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P (BothRoads, AutomationTest,
                          testing::Combine (testing::ValuesIn (automationCases),
                                            testing::Values (ParameterDelivery::hostInterface,
                                                             ParameterDelivery::withAudio)));

} // namespace korvane::host::test
