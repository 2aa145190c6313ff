// Display texts of the equaliser's parameters, as the editor and the host see them.

#include "PluginProcessor.h"
#include "LocaleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using juce::AudioParameterFloatKorvane;
using korvane::test::CommaDecimalLocale;

namespace
{
enum class Rule
{
    percent,
    frequency,
    logarithmic,
    bipolar
};

// printf in the C locale the tests run in; the expectations below are built from it.
template <typename... Args>
std::string printed (const char* format, Args... args)
{
    char text[128];
    std::snprintf (text, sizeof (text), format, args...);
    return text;
}

float logarithmicValue (float x, float minimum, float maximum)
{
    const float logMin = std::log (minimum);
    return std::exp (x * (std::log (maximum) - logMin) + logMin);
}

int roundedHalfAway (double v) { return static_cast<int> (std::round (v)); }

// The text a parameter with this rule, range and unit shows for x, worked out
// from the display rules with the C library's printf.
std::string expectedText (Rule rule, float minimum, float maximum, const char* unit, float x)
{
    switch (rule)
    {
        case Rule::percent:
            return printed ("%d %s", roundedHalfAway (static_cast<double> (x) * 100.0), unit);

        case Rule::frequency:
        {
            const float f = logarithmicValue (x, minimum, maximum);
            if (f < 30.0f)     return printed ("%.1f %s", static_cast<double> (f), unit);
            if (f <= 1000.0f)  return printed ("%.0f %s", static_cast<double> (f), unit);
            if (f <= 19000.0f) return printed ("%.1f k%s", static_cast<double> (f / 1000.0f), unit);
            return printed ("%.0f k%s", static_cast<double> (f / 1000.0f), unit);
        }

        case Rule::logarithmic:
        {
            const float f = logarithmicValue (x, minimum, maximum);
            if (f < 3.0f)  return printed ("%.2f %s", static_cast<double> (f), unit);
            if (f < 30.0f) return printed ("%.1f %s", static_cast<double> (f), unit);
            return printed ("%.0f %s", static_cast<double> (f), unit);
        }

        case Rule::bipolar:
        {
            const float v = (maximum - minimum) * x + minimum;

            if (maximum - minimum < 11.0f)
                return std::fabs (v) < 0.1f ? printed ("  0.0 %s", unit) : printed ("%+.1f %s", static_cast<double> (v), unit);

            const int n = roundedHalfAway (static_cast<double> (v));
            return n != 0 ? printed ("%+d %s", n, unit) : printed ("  0 %s", unit);
        }
    }

    return {};
}

// The text a host asks for, through the parameter interface it holds.
juce::String hostText (juce::AudioProcessorParameter& parameter, float x, int maximumLength)
{
    return parameter.getText (x, maximumLength);
}

AudioParameterFloatKorvane& parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* korvane = dynamic_cast<AudioParameterFloatKorvane*> (parameter); korvane != nullptr && korvane->paramID == id)
            return *korvane;

    throw std::runtime_error ("no parameter " + id.toStdString());
}

struct TextCase
{
    const char* id;
    Rule rule;
    float minimum, maximum;
    const char* unit;
    float x;
    const char* text;
};

// Each band is covered by one of the "any band" rows.
const std::vector<TextCase> tableCases {
    { "drive1",   Rule::percent,     0.0f,    1.0f,     "%",  0.5f,   "50 %" },
    { "drive2",   Rule::percent,     0.0f,    1.0f,     "%",  0.125f, "13 %" },
    { "lowcut",   Rule::frequency,   5.0f,    500.0f,   "Hz", 0.0f,   "5.0 Hz" },
    { "lowcut",   Rule::frequency,   5.0f,    500.0f,   "Hz", 0.5f,   "50 Hz" },
    { "lowcut",   Rule::frequency,   5.0f,    500.0f,   "Hz", 1.0f,   "500 Hz" },
    { "highcut",  Rule::frequency,   1000.0f, 30000.0f, "Hz", 0.0f,   "1.0 kHz" },
    { "highcut",  Rule::frequency,   1000.0f, 30000.0f, "Hz", 0.5f,   "5.5 kHz" },
    { "highcut",  Rule::frequency,   1000.0f, 30000.0f, "Hz", 0.9f,   "21 kHz" },
    { "highcut",  Rule::frequency,   1000.0f, 30000.0f, "Hz", 1.0f,   "30 kHz" },
    { "freq1",    Rule::frequency,   16.0f,   300.0f,   "Hz", 0.0f,   "16.0 Hz" },
    { "freq1",    Rule::frequency,   16.0f,   300.0f,   "Hz", 0.5f,   "69 Hz" },
    { "freq3",    Rule::frequency,   300.0f,  6700.0f,  "Hz", 0.5f,   "1.4 kHz" },
    { "bandw3",   Rule::logarithmic, 0.1f,    3.0f,     "",   0.0f,   "0.10 " },
    { "bandw4",   Rule::logarithmic, 0.1f,    3.0f,     "",   0.678f, "1.00 " },
    { "bandw1",   Rule::logarithmic, 0.1f,    3.0f,     "",   1.0f,   "3.0 " },
    { "int.gain", Rule::bipolar,     -20.0f,  20.0f,    "dB", 0.5f,   "  0 dB" },
    { "int.gain", Rule::bipolar,     -20.0f,  20.0f,    "dB", 0.51f,  "  0 dB" },
    { "int.gain", Rule::bipolar,     -20.0f,  20.0f,    "dB", 0.6f,   "+4 dB" },
    { "int.gain", Rule::bipolar,     -20.0f,  20.0f,    "dB", 0.0f,   "-20 dB" },
    { "level4",   Rule::bipolar,     -12.0f,  12.0f,    "",   0.25f,  "-6 " },
    { "level2",   Rule::bipolar,     -12.0f,  12.0f,    "",   1.0f,   "+12 " },
};

struct ModeCase
{
    float x;
    const char* text;
};

const std::vector<ModeCase> modeCases {
    { 0.0f, "Transistor" }, { 0.05f, "Transistor" }, { 1.0f / 9.0f, "Tube" },   { 0.06f, "Tube" },
    { 2.0f / 9.0f, "Comp. fast" }, { 3.0f / 9.0f, "Comp. slow" }, { 4.0f / 9.0f, "" }, { 1.0f, "" },
};
} // namespace

TEST (ValueText, TableTextsMatchTheRulesAndTheListedTexts)
{
    OrisantoEqAudioProcessor processor;

    for (const auto& c : tableCases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.x));
        const auto& parameter = parameterWithId (processor, c.id);
        const auto text = parameter.GetValueAsText (c.x);

        EXPECT_EQ (text, expectedText (c.rule, c.minimum, c.maximum, c.unit, c.x));
        EXPECT_EQ (text, c.text);
    }
}

TEST (ValueText, ShortSpanBipolarShowsOneDecimalAndAPaddedZero)
{
    const AudioParameterFloatKorvane narrow ("narrow", "Narrow", -5.0f, 5.0f, 0.5f, AudioParameterFloatKorvane::Bipolar, "dB");

    for (const auto& [x, text] : std::vector<std::pair<float, std::string>> {
             { 0.51f, "  0.0 dB" }, { 0.75f, "+2.5 dB" }, { 0.0f, "-5.0 dB" }, { 0.5f, "  0.0 dB" }, { 0.52f, "+0.2 dB" } })
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (narrow.GetValueAsText (x), expectedText (Rule::bipolar, -5.0f, 5.0f, "dB", x));
        EXPECT_EQ (narrow.GetValueAsText (x), text);
    }
}

TEST (ValueText, ModeSelectorsShowTheNameOfTheRoundedIndexAndNothingPastTheNames)
{
    OrisantoEqAudioProcessor processor;

    for (const char* id : { "mode1", "mode4" })
        for (const auto& c : modeCases)
        {
            SCOPED_TRACE (std::string (id) + " at " + std::to_string (c.x));
            EXPECT_EQ (parameterWithId (processor, id).GetValueAsText (c.x), c.text);
        }
}

TEST (ValueText, HostSeesTheSameTextsWhateverLengthItAsksFor)
{
    OrisantoEqAudioProcessor processor;

    for (const auto& c : tableCases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.x));
        auto& parameter = parameterWithId (processor, c.id);
        const juce::String shown = juce::String::fromUTF8 (parameter.GetValueAsText (c.x).c_str());

        EXPECT_EQ (hostText (parameter, c.x, 1024), shown);
        EXPECT_EQ (hostText (parameter, c.x, 2), shown) << "the text is never cut to the host's length";
    }

    for (const auto& c : modeCases)
        EXPECT_EQ (hostText (parameterWithId (processor, "mode2"), c.x, 1024), juce::String (c.text));

    // What a host reads for the current value.
    auto& frequency = parameterWithId (processor, "freq1");
    frequency.setValueNotifyingHost (0.5f);
    EXPECT_EQ (frequency.getCurrentValueAsText(), juce::String ("69 Hz"));
}

TEST (ValueText, DecimalSeparatorIsAFullStopUnderACommaLocale)
{
    OrisantoEqAudioProcessor processor;
    const CommaDecimalLocale locale;

    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a comma decimal separator is installed (generate de_DE.UTF-8)";

    EXPECT_EQ (parameterWithId (processor, "lowcut").GetValueAsText (0.0f), "5.0 Hz");
    EXPECT_EQ (parameterWithId (processor, "highcut").GetValueAsText (0.5f), "5.5 kHz");
    EXPECT_EQ (parameterWithId (processor, "bandw1").GetValueAsText (0.678f), "1.00 ");

    AudioParameterFloatKorvane narrow ("narrow", "Narrow", -5.0f, 5.0f, 0.5f, AudioParameterFloatKorvane::Bipolar, "dB");
    EXPECT_EQ (hostText (narrow, 0.75f, 1024), juce::String ("+2.5 dB")) << "through the host's text function";

    EXPECT_TRUE (locale.isActive()) << "formatting leaves the caller's locale as it found it";
}
