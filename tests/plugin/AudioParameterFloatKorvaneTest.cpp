/*
 * Pins down the numeric behaviour of the plug-in's float parameter: its smoothing ramp, mode
 * index, scaling, defaults and text. Two helpers build the parameters, one for continuous
 * translations and one for named modes, and the tests then set normalised values and compare the
 * results. Most comparisons are exact float equality, so a change in the order or precision of the
 * arithmetic can fail them.
 */
#include "AudioParameterFloatKorvane.h"

#include <gtest/gtest.h>

#include <memory>

using juce::AudioParameterFloatKorvane;

namespace
{
const std::vector<std::string> driveModes { "Transistor", "Tube", "Comp. fast", "Comp. slow" };

std::unique_ptr<AudioParameterFloatKorvane> continuous (AudioParameterFloatKorvane::ValueTranslation translation,
                                                        float minimum, float maximum, float defaultValue = 0.5f,
                                                        std::string suffix = {})
{
    return std::make_unique<AudioParameterFloatKorvane> ("p", "P", minimum, maximum, defaultValue, translation,
                                                         std::move (suffix));
}

// The range is fixed at 0 to 3 while the step count varies, so tests can tell apart what depends
// on the range and what depends on the steps.
std::unique_ptr<AudioParameterFloatKorvane> modes (int defaultIndex, int steps)
{
    return std::make_unique<AudioParameterFloatKorvane> ("m", "M", 0.0f, 3.0f, defaultIndex, driveModes, steps);
}

// The host reaches these through the base class.
const juce::AudioProcessorParameter& asHostSees (const AudioParameterFloatKorvane& parameter)
{
    return parameter;
}

// Counts calls from 1 up to and including the one that returns exactly `target`. It gives up with
// -1 after 99999 calls, so a ramp that never lands fails the expectation instead of hanging.
int callsToReach (AudioParameterFloatKorvane& parameter, float target)
{
    for (int calls = 1; calls < 100000; ++calls)
        if (parameter.GetNextSmoothedValue() == target)
            return calls;

    return -1;
}
} // namespace

TEST (ParameterRamp, StartsFromZeroAndLandsExactlyOnTheTarget)
{
    auto half = continuous (AudioParameterFloatKorvane::Percent, 0.0f, 1.0f, 0.5f);
    EXPECT_EQ (half->GetNextSmoothedValue(), 2.9999999e-05f);
    // The line above already used one call, hence the minus one. Dividing 0.5 by that first value
    // gives about 16667, close to the expected 16664 but not equal, so the count is sensitive to
    // float rounding.
    EXPECT_EQ (callsToReach (*half, 0.5f), 16664 - 1);
    EXPECT_EQ (half->GetNextSmoothedValue(), 0.5f) << "the ramp stays on its target";

    auto full = continuous (AudioParameterFloatKorvane::Percent, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ (callsToReach (*full, 1.0f), 33342);
}

TEST (ParameterRamp, TargetLessThanAStepAwayIsReachedInOneCall)
{
    auto parameter = continuous (AudioParameterFloatKorvane::Percent, 0.0f, 1.0f, 0.5f);
    callsToReach (*parameter, 0.5f);

    // The distance of 0.00001 is smaller than the ramp's first move of about 0.00003, so the value
    // must land without overshooting. The second half checks the same going upwards.
    parameter->setValueNotifyingHost (0.49999f);
    EXPECT_EQ (parameter->GetNextSmoothedValue(), 0.49999f);

    parameter->setValueNotifyingHost (0.5f);
    EXPECT_EQ (parameter->GetNextSmoothedValue(), 0.5f);
}

TEST (ParameterModes, IndexIsTheScaledValueRoundedHalfAway)
{
    struct Case { int steps; float value; int expected; };
    // The expected index is value * (steps - 1), rounded: with 10 steps, 0.5 gives 4.5 and so 5,
    // 0.05 gives 0.45 and so 0, 0.06 gives 0.54 and so 1. One step makes the factor 0, and zero
    // steps must also give 0.
    const Case cases[] = {
        { 10, 0.5f, 5 }, { 10, 0.05f, 0 }, { 10, 0.06f, 1 }, { 10, 1.0f, 9 }, { 10, 1.0f / 9.0f, 1 },
        { 10, 0.0f, 0 }, { 1, 1.0f, 0 }, { 1, 0.7f, 0 }, { 0, 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        auto parameter = modes (0, c.steps);
        parameter->setValueNotifyingHost (c.value);
        EXPECT_EQ (parameter->GetMode(), c.expected) << c.steps << " steps at " << c.value;
    }

    // A parameter of another translation reports mode 0, even with a range up to 10 and a default
    // of 1.
    auto notModes = continuous (AudioParameterFloatKorvane::Percent, 0.0f, 10.0f, 1.0f);
    EXPECT_EQ (notModes->GetMode(), 0);
}

TEST (ParameterScaling, FollowsEachTranslation)
{
    // Expected values follow minimum * (maximum / minimum) ^ value: 5 * 100 ^ 0.5 is 50. The
    // trailing digits are float rounding.
    auto lowCut = continuous (AudioParameterFloatKorvane::Frequency, 5.0f, 500.0f);
    EXPECT_EQ (lowCut->ScaleNormalizedValue (0.0f), 5.0f);
    EXPECT_EQ (lowCut->ScaleNormalizedValue (0.5f), 50.000004f);
    EXPECT_EQ (lowCut->ScaleNormalizedValue (1.0f), 500.00006f);

    auto bandwidth = continuous (AudioParameterFloatKorvane::Logarithmic, 0.1f, 3.0f);
    // 0.1 * 30 ^ 0.678 is about 1.0034; at 2.0 the same curve gives 90.
    EXPECT_NEAR (bandwidth->ScaleNormalizedValue (0.678f), 1.0034, 1e-4);
    EXPECT_NEAR (bandwidth->ScaleNormalizedValue (2.0f), 0.1 * 30.0 * 30.0, 1e-3) << "extrapolates beyond 1";

    // Linear from -20 to 20, so 1.5 gives -20 + 1.5 * 40 = 40: values outside 0 to 1 are not
    // clamped here.
    auto gain = continuous (AudioParameterFloatKorvane::Bipolar, -20.0f, 20.0f);
    EXPECT_EQ (gain->ScaleNormalizedValue (0.5f), 0.0f);
    EXPECT_EQ (gain->ScaleNormalizedValue (1.5f), 40.0f);
    EXPECT_EQ (gain->ScaleNormalizedValue (-0.5f), -40.0f);

    auto drive = continuous (AudioParameterFloatKorvane::Percent, 0.0f, 1.0f);
    EXPECT_EQ (drive->ScaleNormalizedValue (0.25f), 0.25f);

    auto mode = modes (1, 10);
    // Scaling uses the range of 3, not the ten steps: a third gives 1, whereas the mode index for
    // that value would be 3.
    EXPECT_EQ (mode->ScaleNormalizedValue (1.0f / 3.0f), 1.0f);
}

TEST (ParameterDefaults, BothConstructorsStartAtTheirDefault)
{
    auto bandwidth = continuous (AudioParameterFloatKorvane::Logarithmic, 0.1f, 3.0f, 0.678f);
    EXPECT_EQ (bandwidth->GetDefaultVal(), 0.678f);
    EXPECT_EQ (bandwidth->get(), 0.678f);
    EXPECT_EQ (asHostSees (*bandwidth).getDefaultValue(), bandwidth->GetDefaultVal()) << "what a host resets to";
    EXPECT_EQ (bandwidth->GetNumberOfModeStepsAllocated(), 0);
    EXPECT_TRUE (bandwidth->GetModeNames().empty());

    auto tube = modes (1, 10);
    // Default index 1 among ten steps is normalised as 1 / (10 - 1).
    EXPECT_EQ (tube->GetDefaultVal(), 1.0f / 9.0f);
    EXPECT_EQ (tube->get(), 0.11111111f);
    EXPECT_EQ (asHostSees (*tube).getDefaultValue(), tube->GetDefaultVal());
    EXPECT_EQ (tube->GetNumberOfModeStepsAllocated(), 10);
    EXPECT_EQ (tube->GetModeNames(), driveModes);
    EXPECT_EQ (tube->translation, AudioParameterFloatKorvane::Modes);

    // With a single step that division would be by zero; the default must be 0.
    auto single = modes (1, 1);
    EXPECT_EQ (single->GetDefaultVal(), 0.0f);
    EXPECT_EQ (single->get(), 0.0f);
}

TEST (ParameterDefaults, HostSeesTheNormalisedRangeAsContinuous)
{
    auto parameter = continuous (AudioParameterFloatKorvane::Frequency, 16.0f, 300.0f);
    const auto& range = parameter->getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 1.0f);
    // An interval of 0 means no snapping, which is why the step count below is the framework's
    // default.
    EXPECT_EQ (range.interval, 0.0f);
    EXPECT_EQ (asHostSees (*parameter).getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());

    parameter->setValueNotifyingHost (1.7f);
    EXPECT_EQ (parameter->get(), 1.0f) << "the framework clamps to 0..1";
}

TEST (ParameterSuffix, EmptySuffixTakesTheTranslationsUnit)
{
    struct Case { AudioParameterFloatKorvane::ValueTranslation translation; std::string suffix; float min, max; const char* text; };
    // At 1.0 each text shows the maximum. A given suffix replaces the unit, as in "500 dB";
    // translations without a unit keep the trailing space, as in "+12 ".
    const Case cases[] = {
        { AudioParameterFloatKorvane::Frequency, "", 5.0f, 500.0f, "500 Hz" },
        { AudioParameterFloatKorvane::Frequency, "dB", 5.0f, 500.0f, "500 dB" },
        { AudioParameterFloatKorvane::Percent, "", 0.0f, 1.0f, "100 %" },
        { AudioParameterFloatKorvane::Bipolar, "", -12.0f, 12.0f, "+12 " },
        { AudioParameterFloatKorvane::Logarithmic, "", 0.1f, 3.0f, "3.0 " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (continuous (c.translation, c.min, c.max, 0.5f, c.suffix)->GetValueAsText (1.0f), c.text);

    EXPECT_EQ (modes (1, 10)->GetValueAsText (0.0f), "Transistor") << "a mode name carries no suffix";
}
