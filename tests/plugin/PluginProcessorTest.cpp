/*
 * Checks what a host sees of the processor: its parameters, bus layouts, identity and program, and
 * its requests for recalculation. Each test builds a processor of its own, so no state passes
 * between them. The expected parameter table is written out here by hand and compared with the
 * live list index by index, which makes order part of the contract. Tests of recalcRequested first
 * clear the flag, then make one call and look for it to be set again.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Holds borrowed text: id and name point at literals or at strings kept by expectedParameters(),
// and the row frees neither.
struct ParameterRow
{
    const char* id;
    const char* name;
    float normalisedDefault;
    double plainDefault; // NaN for the switches
};

// Zero could not mark a missing value, as it is a real default, for example that of int.gain. NaN
// compares unequal even to itself, so it has to be tested with std::isnan.
constexpr double noPlain = std::numeric_limits<double>::quiet_NaN();

// Rows stand in host order: four global ones, then six for each band, 4 + 4 * 6 = 28. A further
// call clears the composed texts, so rows from an earlier call must no longer be used.
std::vector<ParameterRow> expectedParameters()
{
    std::vector<ParameterRow> rows {
        { "enable", "Enable plugin", 1.0f, noPlain },
        { "lowcut", "Low cut frequency", 0.0f, 5.0 },
        { "highcut", "High cut frequency", 1.0f, 30000.0 },
        { "int.gain", "Internal gain level", 0.5f, 0.0 },
    };

    const char* bands[] = { "Bass", "Low mid", "High mid", "Treble" };
    const double ranges[][2] = { { 16, 300 }, { 70, 1500 }, { 300, 6700 }, { 1500, 30000 } };
    static std::vector<std::string> texts; // keeps the composed IDs and names alive
    texts.clear();
    // Room for 4 bands * 6 parameters * 2 texts. Growing past it would move the strings and could
    // leave the c_str() pointers already stored in rows dangling, so raise it when adding a
    // parameter.
    texts.reserve (48);

    for (int band = 0; band < 4; ++band)
    {
        // Bands count from 0 here but from 1 in the IDs, so band 0 gives "level1".
        const auto id = [band] (const char* stem) { return texts.emplace_back (stem + std::to_string (band + 1)).c_str(); };
        const auto name = [&] (const char* word) { return texts.emplace_back (std::string (bands[band]) + " " + word).c_str(); };
        // Halfway along a logarithmic range lies the geometric mean, which matches the normalised
        // default of 0.5: for 16 to 300 it is sqrt (4800), about 69.28.
        const double geometricMean = std::sqrt (ranges[band][0] * ranges[band][1]);
        // Ten mode steps place mode k at k / 9, so 1 / 9 selects mode 1. The last band starts in
        // mode 0 instead.
        const float modeDefault = band == 3 ? 0.0f : 1.0f / 9.0f;

        rows.push_back ({ id ("level"), name ("level"), 0.5f, 0.0 });
        rows.push_back ({ id ("drive"), name ("drive"), 0.0f, 0.0 });
        rows.push_back ({ id ("freq"), name ("frequency"), 0.5f, geometricMean });
        rows.push_back ({ id ("bandw"), name ("bandwidth"), 0.678f, 1.0034 });
        rows.push_back ({ id ("mode"), name ("mode"), modeDefault, band == 3 ? 0.0 : 1.0 });
        rows.push_back ({ id ("solo"), name ("solo"), 0.0f, noPlain });
    }

    return rows;
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (EqualiserParameters, TwentyEightInHostOrderWithIdsNamesAndDefaults)
{
    OrisantoEqAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto expected = expectedParameters();

    ASSERT_EQ (parameters.size(), 28);
    // Both sizes are asserted before the loop, which uses one index for the two lists.
    ASSERT_EQ (expected.size(), 28u);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = expected[static_cast<size_t> (i)];
        auto* parameter = parameters[i];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        ASSERT_NE (withId, nullptr);

        EXPECT_EQ (withId->paramID, row.id) << "index " << i;
        EXPECT_EQ (parameter->getName (100), row.name) << row.id;
        EXPECT_EQ (parameter->getDefaultValue(), row.normalisedDefault) << row.id;
        EXPECT_EQ (parameter->getValue(), row.normalisedDefault) << row.id;

        // A parameter of this class whose row has no plain default falls through to the else
        // branch and fails there, because it is no AudioParameterBool.
        if (auto* korvane = dynamic_cast<juce::AudioParameterFloatKorvane*> (parameter); korvane != nullptr && ! std::isnan (row.plainDefault))
        {
            const double plain = korvane->translation == juce::AudioParameterFloatKorvane::Modes
                                     ? korvane->GetMode()
                                     : korvane->ScaleNormalizedValue (korvane->get());
            // The tolerance is relative with a floor: 30000 may be off by 0.6, while a default of
            // 0 still gets 1e-4.
            EXPECT_NEAR (plain, row.plainDefault, std::max (1e-4, std::abs (row.plainDefault) * 2e-5)) << row.id;
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr) << row.id << " is a switch";
        }
    }
}

TEST (EqualiserParameters, FieldsPointAtTheirParameters)
{
    OrisantoEqAudioProcessor processor;
    EXPECT_EQ (processor.frequencyParams[3]->paramID, "freq4");
    // The fourth band's midpoint: sqrt (1500 * 30000) is about 6708.2.
    EXPECT_NEAR (processor.frequencyParams[3]->ScaleNormalizedValue (processor.frequencyParams[3]->get()), 6708.2, 0.05);
    EXPECT_EQ (processor.modeParams[3]->GetMode(), korvane::transistorMode);

    for (int band = 0; band < 3; ++band)
        EXPECT_EQ (processor.modeParams[static_cast<size_t> (band)]->GetMode(), korvane::tubeMode);

    EXPECT_EQ (processor.modeParams[0]->GetNumberOfModeStepsAllocated(), 10);
    EXPECT_EQ (processor.internalGainParam->paramID, "int.gain");
    EXPECT_EQ (processor.soloParams[2]->paramID, "solo3");
    EXPECT_EQ (processor.enableParam->paramID, "enable");
}

TEST (EqualiserLayouts, MonoAndStereoOnlyAndTheSameInAndOut)
{
    OrisantoEqAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::disabled())));

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (EqualiserIdentity, NoMidiNoTailAnEditorAndOneNamedProgram)
{
    OrisantoEqAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Korvane Orisanto EQ");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (1), "");

    // Cleared by hand so that a request left over from construction can't satisfy the check.
    processor.recalcRequested = false;
    processor.setCurrentProgram (0);
    EXPECT_TRUE (processor.recalcRequested.load()) << "selecting the program only asks for a recalculation";
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    processor.recalcRequested = false;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.recalcRequested.load());
}

TEST (EqualiserAutomation, EveryParameterChangeRequestsARecalculation)
{
    OrisantoEqAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        processor.recalcRequested = false;
        // Picks a value on the other side of the middle so that the parameter really changes: 1.0
        // goes to 0.25, while 0.0 and 0.5 go to 0.75. A switch flips as well.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.25f : 0.75f);
        EXPECT_TRUE (processor.recalcRequested.load()) << parameter->getName (100);
    }
}
