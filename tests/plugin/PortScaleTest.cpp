// The plain values of the LV2 build's control ports (PortScale.h): the value
// in each parameter's own unit, against the formulas of the parameter model,
// and back to the normalised value within a float's precision.

#include "PortScale.h"
#include "AudioParameterFloatKorvane.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace korvane
{
namespace
{
PortScale scaleOf (const char* id)
{
    const auto* spec = findParameter (id);
    EXPECT_NE (spec, nullptr) << id;
    return spec != nullptr ? portScaleOf (*spec) : PortScale {};
}

/** Normalised values to try: a dense grid of 0..1, and the floats either side of each point. */
std::vector<float> normalisedGrid()
{
    std::vector<float> values;

    for (int i = 0; i <= 20000; ++i)
    {
        const auto x = static_cast<float> (i) / 20000.0f;
        values.push_back (x);
        values.push_back (std::nextafter (x, 0.0f));
        values.push_back (std::nextafter (x, 1.0f));
    }

    return values;
}
} // namespace

struct PlainCase
{
    const char* id;
    float normalised;
    double plain; // from the formula of the parameter model
    PortUnit unit;
};

class PortScalePlainValue : public ::testing::TestWithParam<PlainCase>
{
};

TEST_P (PortScalePlainValue, IsThePlainValueInTheParametersUnit)
{
    const auto& c = GetParam();
    const auto scale = scaleOf (c.id);
    EXPECT_NEAR (scale.toPlain (c.normalised), c.plain, std::abs (c.plain) * 1.0e-6 + 1.0e-6);
    EXPECT_EQ (scale.unit, c.unit);
}

INSTANTIATE_TEST_SUITE_P (
    Table, PortScalePlainValue,
    ::testing::Values (PlainCase { "lowcut", 0.0f, 5.0, PortUnit::hertz },
                       PlainCase { "lowcut", 1.0f, 500.0, PortUnit::hertz },
                       PlainCase { "highcut", 0.3f, 1000.0 * std::pow (30.0, 0.3), PortUnit::hertz },
                       PlainCase { "freq1", 0.5f, std::sqrt (16.0 * 300.0), PortUnit::hertz },
                       PlainCase { "freq4", 0.6f, 1500.0 * std::pow (20.0, 0.6), PortUnit::hertz },
                       PlainCase { "bandw2", 0.678f, 0.1 * std::pow (30.0, static_cast<double> (0.678f)), PortUnit::none },
                       PlainCase { "level1", 0.75f, 6.0, PortUnit::decibel },
                       PlainCase { "level3", 0.0f, -12.0, PortUnit::decibel },
                       PlainCase { "int.gain", 0.5f, 0.0, PortUnit::decibel },
                       PlainCase { "int.gain", 0.9f, -20.0 + 40.0 * static_cast<double> (0.9f), PortUnit::decibel },
                       PlainCase { "drive1", 0.4f, 100.0 * static_cast<double> (0.4f), PortUnit::percent },
                       PlainCase { "drive4", 1.0f, 100.0, PortUnit::percent },
                       PlainCase { "mode1", 1.0f / 9.0f, 1.0, PortUnit::none },
                       PlainCase { "mode2", 3.0f / 9.0f, 3.0, PortUnit::none },
                       PlainCase { "mode3", 0.06f, 1.0, PortUnit::none },       // 0.54 rounds up
                       PlainCase { "mode4", 5.0f / 9.0f, 3.0, PortUnit::none }, // past the names: the last
                       PlainCase { "enable", 1.0f, 1.0, PortUnit::none },
                       PlainCase { "solo2", 0.0f, 0.0, PortUnit::none }),
    [] (const ::testing::TestParamInfo<PlainCase>& testInfo) {
        auto name = std::string (testInfo.param.id) + "_" + std::to_string (testInfo.index);
        for (auto& c : name)
            c = std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
        return name;
    });

TEST (PortScale, FollowsEachContinuousParametersOwnPlainValue)
{
    // The processor's parameters map the same normalised value to the same
    // plain value; theirs is worked out in float arithmetic (the logarithm
    // and exponential of a 32-bit argument near 10 carry a few of its ulps),
    // the port's in double. The drives' port is their value text's percentage.
    OrisantoEqAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        auto* korvaneParameter = dynamic_cast<juce::AudioParameterFloatKorvane*> (parameter);

        if (korvaneParameter == nullptr || korvaneParameter->translation == juce::AudioParameterFloatKorvane::Modes)
            continue;

        const auto id = korvaneParameter->getParameterID().toStdString();
        const auto scale = scaleOf (id.c_str());
        const bool isPercent = korvaneParameter->translation == juce::AudioParameterFloatKorvane::Percent;

        for (const auto x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.678f, 0.75f, 1.0f })
        {
            const auto expected = isPercent ? 100.0f * x : korvaneParameter->ScaleNormalizedValue (x);
            EXPECT_NEAR (scale.toPlain (x), expected, std::abs (expected) * 4.0e-6f + 1.0e-6f) << id << " at " << x;
        }
    }
}

TEST (PortScale, GivesEveryNormalisedValueBackWithinAFloatsPrecision)
{
    const auto grid = normalisedGrid();

    for (const auto& spec : parameterTable)
    {
        const auto scale = portScaleOf (spec);

        if (scale.curve == PortCurve::modeIndex || scale.curve == PortCurve::toggle)
            continue;

        for (const auto x : grid)
            ASSERT_NEAR (scale.toNormalised (scale.toPlain (x)), x, std::numeric_limits<float>::epsilon()) << spec.id << " at " << x;

        // The defaults and the ends come back exactly.
        for (const auto x : { spec.defaultValue, 0.0f, 0.5f, 1.0f })
            EXPECT_EQ (scale.toNormalised (scale.toPlain (x)), x) << spec.id << " at " << x;
    }
}

TEST (PortScale, ReachesEveryNamedModeAndNothingPastThem)
{
    const auto scale = scaleOf ("mode2");
    EXPECT_EQ (scale.curve, PortCurve::modeIndex);
    EXPECT_EQ (scale.minimum, 0.0f);
    EXPECT_EQ (scale.maximum, static_cast<float> (driveModeNames.size() - 1));

    for (int k = 0; k < static_cast<int> (driveModeNames.size()); ++k)
    {
        const auto normalised = static_cast<float> (k) / 9.0f; // the parameter model's k / (modeSteps - 1)
        EXPECT_EQ (scale.toNormalised (static_cast<float> (k)), normalised) << k;
        EXPECT_EQ (scale.toPlain (normalised), static_cast<float> (k)) << k;
    }

    // Between and beyond the names: to the nearest named mode.
    EXPECT_EQ (scale.toNormalised (1.4f), 1.0f / 9.0f);
    EXPECT_EQ (scale.toNormalised (7.0f), 3.0f / 9.0f);
    EXPECT_EQ (scale.toNormalised (-2.0f), 0.0f);
}

TEST (PortScale, ClampsPortValuesOutsideItsRange)
{
    // A host may hand over anything: out of range, or not a number.
    struct Case
    {
        const char* id;
        float plain;
        float normalised;
    };

    for (const auto& c : { Case { "freq1", 1.0f, 0.0f }, Case { "freq1", 1.0e6f, 1.0f }, Case { "level2", -40.0f, 0.0f },
                           Case { "drive3", 250.0f, 1.0f }, Case { "bandw4", 0.0f, 0.0f }, Case { "solo1", 0.7f, 1.0f },
                           Case { "enable", 0.2f, 0.0f }, Case { "int.gain", std::numeric_limits<float>::quiet_NaN(), 0.0f } })
        EXPECT_EQ (scaleOf (c.id).toNormalised (c.plain), c.normalised) << c.id << " at " << c.plain;
}

} // namespace korvane
