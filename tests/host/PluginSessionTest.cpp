/*
 * Loads the built VST3 bundle through PluginSession and checks what a session promises: its
 * parameters, channel layouts, rendering, saved state and refusals. Sessions are loaded inside the
 * tests and not shared, so a value set in one test can't reach another. expectedParameters() is
 * the common reference: one test compares the plug-in's list with it by position, another walks
 * its IDs to carry a value per parameter from one instance to the next. Where a test has to know
 * what the processor itself holds, it saves the state and looks there, because the value the
 * session reports may be ahead of the processor.
 */
#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/measurement/AudioFiles.h"
#include "korvane/host/vst3/FactoryInfo.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::host
{
// Has to be in the enum's own namespace, where gtest finds it by argument-dependent lookup; in the
// test namespace below it would be passed over and failures would print a bare number.
void PrintTo (ParameterDelivery delivery, std::ostream* os)
{
    *os << (delivery == ParameterDelivery::hostInterface ? "hostInterface" : "withAudio");
}
} // namespace korvane::host

namespace korvane::host::test
{
namespace
{

struct ExpectedParameter
{
    std::string id;
    std::string name;
    // Normalised to 0..1, like the values setParameter takes.
    float defaultValue;
};

/** The plug-in's 28 parameters in the order it registers them. */
std::vector<ExpectedParameter> expectedParameters()
{
    // The order of the entries matters, since the first test compares by index: these four take 0
    // to 3 and the bands follow.
    std::vector<ExpectedParameter> list {
        { "enable", "Enable plugin", 1.0f },
        { "lowcut", "Low cut frequency", 0.0f },
        { "highcut", "High cut frequency", 1.0f },
        { "int.gain", "Internal gain level", 0.5f },
    };

    const char* bandNames[] = { "Bass", "Low mid", "High mid", "Treble" };

    // Each band adds six parameters, so 4 + 4 * 6 = 28. IDs count bands from 1 while the loop
    // counts from 0.
    for (int band = 0; band < 4; ++band)
    {
        const auto number = std::to_string (band + 1);
        const std::string name = bandNames[band];
        // A mode's index is normalised by dividing by 9, so index 1 is about 0.1111.
        const auto defaultMode = band == 3 ? 0.0f : 1.0f / 9.0f;   // "Transistor" for the treble, else "Tube"

        // The six pushes are in the plug-in's own order within a band; swapping two of them would
        // shift indices and fail the order test.
        list.push_back ({ "level" + number, name + " level", 0.5f });
        list.push_back ({ "drive" + number, name + " drive", 0.0f });
        list.push_back ({ "freq" + number, name + " frequency", 0.5f });
        list.push_back ({ "bandw" + number, name + " bandwidth", 0.678f });
        list.push_back ({ "mode" + number, name + " mode", defaultMode });
        list.push_back ({ "solo" + number, name + " solo", 0.0f });
    }

    return list;
}

TEST (PluginSessionTest, ParametersComeInRegistrationOrderWithTheClientsBypassLast)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);

    const auto expected = expectedParameters();
    const auto actual = session->parameters();
    ASSERT_EQ (expected.size(), 28u);
    // The extra one is the bypass. Both sizes are asserted before the loop, which would otherwise
    // index past the end of a shorter list.
    ASSERT_EQ (actual.size(), expected.size() + 1);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (actual[i].index, static_cast<int> (i));
        EXPECT_EQ (actual[i].vstId, expectedVstParameterId (expected[i].id));
        EXPECT_EQ (actual[i].name.toStdString(), expected[i].name);
        EXPECT_NEAR (actual[i].defaultValue, expected[i].defaultValue, 1.0e-6);
        // A freshly loaded instance must also stand at its defaults, not merely report them.
        EXPECT_NEAR (actual[i].value, expected[i].defaultValue, 1.0e-6);
    }

    EXPECT_EQ (actual.back().vstId, clientBypassParameterId);
    EXPECT_EQ (actual.back().defaultValue, 0.0f);
}

TEST (PluginSessionTest, ParametersAreFoundByStringIdOrByVstId)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);

    auto* byName = session->findParameter ("freq3");
    // The numeric ID goes in as decimal text through the same lookup, and the pointers must match:
    // both spellings lead to one parameter object, not to two equal ones.
    auto* byNumber = session->findParameter (juce::String (expectedVstParameterId ("freq3")));
    ASSERT_NE (byName, nullptr);
    EXPECT_EQ (byName, byNumber);
    // Four global parameters, then two whole bands of six, then level3 and drive3 come first: 4 +
    // 12 + 2 = 18.
    EXPECT_EQ (byName->getParameterIndex(), 18);
    // Bands end at 4. An unknown or empty ID gives null and doesn't fall back to some other
    // parameter.
    EXPECT_EQ (session->findParameter ("freq5"), nullptr);
    EXPECT_EQ (session->findParameter (""), nullptr);
}

TEST (PluginSessionTest, SetParameterChecksTheIdAndTheRange)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);

    struct Case
    {
        const char* id;
        float value;
        const char* messagePart;    // empty when the call must succeed
    };

    // The order counts: 0.25 is the last value accepted before the refusals, and the check after
    // the loop expects it still to be there. NaN has its own case because it compares false with
    // both limits, so a test for "below 0 or above 1" alone would let it through.
    const Case cases[] = {
        { "level2", 0.0f, "" },
        { "level2", 1.0f, "" },
        { "level2", 0.25f, "" },
        { "level2", -0.001f, "outside 0..1" },
        { "level2", 1.001f, "outside 0..1" },
        { "level2", std::nanf (""), "outside 0..1" },
        { "level9", 0.5f, "unknown parameter ID 'level9'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.value));
        const auto status = session->setParameter (c.id, c.value);
        const auto mustSucceed = std::string (c.messagePart).empty();
        // The status is asserted before the branches, so the value is read only after a success
        // and the message only after a refusal.
        ASSERT_EQ (status.ok(), mustSucceed) << status.error();

        if (mustSucceed)
            EXPECT_FLOAT_EQ (*session->getParameter (c.id), c.value);
        else
            EXPECT_NE (status.error().find (c.messagePart), std::string::npos) << status.error();
    }

    EXPECT_FLOAT_EQ (*session->getParameter ("level2"), 0.25f);     // refused values changed nothing
}

TEST (PluginSessionTest, AcceptsMonoAndStereoButNotSurround)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);

    const auto support = session->supportedLayouts();
    EXPECT_TRUE (support.mono);
    EXPECT_TRUE (support.stereo);
    EXPECT_FALSE (support.surround51);
}

TEST (PluginSessionTest, RenderKeepsTheInputsLengthAndChannels)
{
    struct Case
    {
        int channels, blockSize, frames;
    };

    const Case cases[] = {
        { 2, 512, 48000 },      // whole blocks only
        { 1, 512, 48000 },
        { 2, 100, 12345 },      // a short last block
        { 1, 4096, 1000 },      // one block shorter than the prepared size
        { 2, 64, 0 },           // nothing at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channel(s), blocks of " + std::to_string (c.blockSize) + ", "
                      + std::to_string (c.frames) + " frames");
        const auto session = loadOrFail (builtBundle(), { 48000.0, c.blockSize, c.channels });
        ASSERT_NE (session, nullptr);

        SignalSpec noise;
        noise.kind = SignalKind::noise;
        // The generator takes seconds, so the frame count makes a round trip through a division;
        // the ASSERT on the input's length catches a frame lost to rounding before it is blamed on
        // render.
        noise.seconds = c.frames / 48000.0;
        const auto input = generateSignal (noise, 48000.0, c.channels);
        ASSERT_EQ (input.getNumSamples(), c.frames);

        int blocks = 0;
        // The callback ignores its arguments and only counts how often render calls it.
        const auto output = session->render (input, [&blocks] (PluginSession&, int, std::int64_t) { ++blocks; });
        ASSERT_TRUE (output.ok()) << output.error();
        EXPECT_EQ (output->getNumChannels(), c.channels);
        EXPECT_EQ (output->getNumSamples(), c.frames);
        // Division rounded up: 12345 frames in blocks of 100 give 12444 / 100 = 124 calls, 1000
        // frames in blocks of 4096 give one, and 0 frames give 63 / 64 = 0.
        EXPECT_EQ (blocks, (c.frames + c.blockSize - 1) / c.blockSize);

        for (int ch = 0; ch < output->getNumChannels(); ++ch)
            for (int i = 0; i < output->getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output->getSample (ch, i))) << "channel " << ch << " frame " << i;
    }
}

TEST (PluginSessionTest, OutputDoesNotDependOnHowTheSignalIsCutIntoBlocks)
{
    // The plug-in works frame by frame, so any cut must give the same samples:
    // a host that dropped, repeated or misplaced part of a block would not.
    SignalSpec sweep;
    sweep.kind = SignalKind::sweep;
    sweep.seconds = 0.25;
    const auto input = generateSignal (sweep, 48000.0, 2);

    const auto renderInBlocksOf = [&input] (int blockSize)
    {
        // A fresh instance for every block size, so no filter memory from an earlier render gets
        // into the comparison.
        const auto session = loadOrFail (builtBundle(), { 48000.0, blockSize, 2 });
        EXPECT_NE (session, nullptr);
        EXPECT_TRUE (session->setParameter ("level3", 1.0f));   // something audible to shape
        auto output = session->render (input);
        EXPECT_TRUE (output.ok()) << output.error();
        return output.ok() ? *output : juce::AudioBuffer<float> {};
    };

    // The reference is the whole signal as one block: 0.25 s at 48 kHz is 12000 frames.
    const auto reference = renderInBlocksOf (input.getNumSamples());
    ASSERT_EQ (reference.getNumSamples(), input.getNumSamples());

    // None of 7, 512 and 4096 divides 12000, so each of them ends on a short block: with 7 it is 2
    // frames, with 512 it is 224 and with 4096 it is 3808. Blocks of one frame make every sample
    // cross a block boundary.
    for (const int blockSize : { 1, 7, 512, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        const auto output = renderInBlocksOf (blockSize);
        ASSERT_EQ (output.getNumSamples(), reference.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << " frame " << i;
    }
}

class ParameterDeliveryTest : public testing::TestWithParam<ParameterDelivery>
{
};

/** Through the edit controller the processor has the value at once; with the
    audio it has it only after the next process call. The processor's saved
    state shows which. */
TEST_P (ParameterDeliveryTest, DeliveryDecidesWhenTheProcessorHasTheValue)
{
    const auto session = loadOrFail (builtBundle(), { 48000.0, 64, 2 });
    ASSERT_NE (session, nullptr);

    // Searches the raw preset bytes for the attribute text. The string is built with an explicit
    // size because a preset contains zero bytes, at which a plain C string would end.
    const auto processorHolds = [&session] (const char* attribute)
    {
        const auto preset = session->saveState();
        EXPECT_TRUE (preset.ok()) << preset.error();
        return preset.ok()
               && std::string (static_cast<const char*> (preset->getData()), preset->getSize()).find (attribute) != std::string::npos;
    };

    // Shows first that the search does find the default in the saved state; without this, a "not
    // there yet" below could just mean that the text is never found.
    ASSERT_TRUE (processorHolds ("level1=\"0.5000\""));
    ASSERT_TRUE (session->setParameter ("level1", 0.75f, GetParam()));
    // True for hostInterface and false for withAudio, so the delivery that has to wait is checked
    // for not arriving early as well.
    EXPECT_EQ (processorHolds ("level1=\"0.7500\""), GetParam() == ParameterDelivery::hostInterface);

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // Silence is enough: what matters is the process call, which carries the pending change to the
    // processor. After it both deliveries must show the new value.
    ASSERT_TRUE (session->processBlock (block));
    EXPECT_TRUE (processorHolds ("level1=\"0.7500\""));
}

INSTANTIATE_TEST_SUITE_P (BothRoads, ParameterDeliveryTest,
                          testing::Values (ParameterDelivery::hostInterface, ParameterDelivery::withAudio),
                          [] (const auto& paramInfo) { return paramInfo.param == ParameterDelivery::hostInterface ? "HostInterface" : "WithAudio"; });

TEST (PluginSessionTest, StateIsAVst3PresetOfTheComponentClass)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);

    const auto preset = session->saveState();
    ASSERT_TRUE (preset.ok()) << preset.error();
    // Also guards the reads below, which reach byte 8 + 32 = 40.
    ASSERT_GT (preset->getSize(), 48u);

    // Header of a .vstpreset: "VST3", version 1 (little-endian int32), then the
    // class ID of the processor component as 32 ASCII hex digits.
    const auto* bytes = static_cast<const char*> (preset->getData());
    EXPECT_EQ (std::string (bytes, 4), "VST3");
    // The length is given because the literal holds zero bytes; without it the string would stop
    // after the first one.
    EXPECT_EQ (std::string (bytes + 4, 4), std::string ("\x01\0\0\0", 4));

    const auto info = loadFactoryInfo (builtBundle());
    ASSERT_TRUE (info.ok()) << info.error();
    // formatClassId puts spaces between groups of digits and the preset header has none, so they
    // are removed before comparing.
    auto classId = juce::String (formatClassId (info->classes.front().classId)).removeCharacters (" ");
    EXPECT_EQ (std::string (bytes + 8, 32), classId.toStdString());
}

TEST (PluginSessionTest, StateSavedFromOneInstanceRestoresAnother)
{
    const auto source = loadOrFail (builtBundle());
    ASSERT_NE (source, nullptr);
    const auto expected = expectedParameters();

    // A distinct value for every parameter, 0.0125 apart.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE (source->setParameter (expected[i].id, 0.05f + 0.0125f * static_cast<float> (i)));

    const auto preset = source->saveState();
    ASSERT_TRUE (preset.ok()) << preset.error();

    // The target starts at its defaults. The saved values run from 0.05 to 0.05 + 27 * 0.0125 =
    // 0.3875 and none equals its parameter's default, so a parameter the load skipped would show.
    const auto target = loadOrFail (builtBundle());
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (target->loadState (*preset));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        const auto value = target->getParameter (expected[i].id);
        ASSERT_TRUE (value.ok());
        // The state keeps four decimals, so a value may come back off by half a unit of the last
        // one, 0.00005. Neighbouring parameters are 0.0125 apart, far more than that, so two
        // swapped values can't pass.
        EXPECT_NEAR (*value, 0.05f + 0.0125f * static_cast<float> (i), 0.5e-4);
    }
}

TEST (PluginSessionTest, ForeignStateIsRefusedAndChangesNothing)
{
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);
    // Differs from drive2's default of 0, so a refused load that reset the plug-in would be
    // noticed too.
    ASSERT_TRUE (session->setParameter ("drive2", 0.3f));

    // Starts with the real "VST3" mark, so looking at the first four bytes isn't enough to refuse
    // it. With the closing zero that sizeof counts it is 29 bytes long, too short for a preset's
    // header.
    const char junk[] = "VST3 but not really a preset";
    const auto refused = session->loadState (juce::MemoryBlock (junk, sizeof (junk)));
    EXPECT_FALSE (refused.ok());
    EXPECT_FALSE (refused.error().empty());
    EXPECT_FLOAT_EQ (*session->getParameter ("drive2"), 0.3f);
}

TEST (PluginSessionTest, LoadingABrokenBundleFailsWithAMessage)
{
    // Declared ahead of both loads and alive until the end of the test, so the bundle is still
    // there when the second load opens it.
    FakeBundle garbage;
    garbage.withGarbageModule();

    const auto missing = PluginSession::load (juce::File ("/nonexistent/Nothing.vst3"), {});
    EXPECT_FALSE (missing.ok());
    EXPECT_NE (missing.error().find ("no such bundle"), std::string::npos) << missing.error();

    // This bundle does exist, so the load gets past the "no such bundle" case and has to fail on
    // the module itself.
    const auto broken = PluginSession::load (garbage.file(), {});
    EXPECT_FALSE (broken.ok());
    EXPECT_FALSE (broken.error().empty());
}

} // namespace
} // namespace korvane::host::test
