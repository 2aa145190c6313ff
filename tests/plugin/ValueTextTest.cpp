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
enum class Mapping
{
    linear,
    logarithmic
};

// The plain value of x on a parameter's range, worked out in double precision
// from the range alone.
double plainValue (Mapping mapping, double minimum, double maximum, float x)
{
    const double t = static_cast<double> (x);
    return mapping == Mapping::linear ? minimum + t * (maximum - minimum) : minimum * std::pow (maximum / minimum, t);
}

// printf in the C locale the tests run in.
std::string printed (const char* format, double value)
{
    char text[128];
    std::snprintf (text, sizeof (text), format, value);
    return text;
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
    float x;
    const char* text;

    // The text again, as printf shows the plain value (divided by `unit`) with
    // `format`; null where the text is not a plain printf: the percentages
    // round halves away from zero where printf rounds them to even, and a
    // bipolar value near zero is shown as a padded zero.
    const char* format;
    Mapping mapping;
    double minimum, maximum, unit;
};

constexpr auto linearMap = Mapping::linear;
constexpr auto logMap = Mapping::logarithmic;

// Each band is covered by one of the "any band" rows.
const std::vector<TextCase> tableCases {
    { "drive1",   0.5f,   "50 %",     "%.0f %%",  linearMap, 0.0,    100.0,   1.0 },
    { "drive2",   0.125f, "13 %",     nullptr,    linearMap, 0.0,    100.0,   1.0 },
    { "lowcut",   0.0f,   "5.0 Hz",   "%.1f Hz",  logMap,    5.0,    500.0,   1.0 },
    { "lowcut",   0.5f,   "50 Hz",    "%.0f Hz",  logMap,    5.0,    500.0,   1.0 },
    { "lowcut",   1.0f,   "500 Hz",   "%.0f Hz",  logMap,    5.0,    500.0,   1.0 },
    { "highcut",  0.0f,   "1.0 kHz",  "%.1f kHz", logMap,    1000.0, 30000.0, 1000.0 },
    { "highcut",  0.5f,   "5.5 kHz",  "%.1f kHz", logMap,    1000.0, 30000.0, 1000.0 },
    { "highcut",  0.9f,   "21 kHz",   "%.0f kHz", logMap,    1000.0, 30000.0, 1000.0 },
    { "highcut",  1.0f,   "30 kHz",   "%.0f kHz", logMap,    1000.0, 30000.0, 1000.0 },
    { "freq1",    0.0f,   "16.0 Hz",  "%.1f Hz",  logMap,    16.0,   300.0,   1.0 },
    { "freq1",    0.5f,   "69 Hz",    "%.0f Hz",  logMap,    16.0,   300.0,   1.0 },
    { "freq3",    0.5f,   "1.4 kHz",  "%.1f kHz", logMap,    300.0,  6700.0,  1000.0 },
    { "bandw3",   0.0f,   "0.10 ",    "%.2f ",    logMap,    0.1,    3.0,     1.0 },
    { "bandw4",   0.678f, "1.00 ",    "%.2f ",    logMap,    0.1,    3.0,     1.0 },
    { "bandw1",   1.0f,   "3.0 ",     "%.1f ",    logMap,    0.1,    3.0,     1.0 },
    { "int.gain", 0.5f,   "  0 dB",   nullptr,    linearMap, -20.0,  20.0,    1.0 },
    { "int.gain", 0.51f,  "  0 dB",   nullptr,    linearMap, -20.0,  20.0,    1.0 },
    { "int.gain", 0.6f,   "+4 dB",    "%+.0f dB", linearMap, -20.0,  20.0,    1.0 },
    { "int.gain", 0.0f,   "-20 dB",   "%+.0f dB", linearMap, -20.0,  20.0,    1.0 },
    { "level4",   0.25f,  "-6 ",      "%+.0f ",   linearMap, -12.0,  12.0,    1.0 },
    { "level2",   1.0f,   "+12 ",     "%+.0f ",   linearMap, -12.0,  12.0,    1.0 },
};

// A bipolar parameter whose span is under 11 shows one decimal.
const std::vector<TextCase> narrowCases {
    { "narrow",   0.51f,  "  0.0 dB", nullptr,    linearMap, -5.0,   5.0,     1.0 },
    { "narrow",   0.5f,   "  0.0 dB", nullptr,    linearMap, -5.0,   5.0,     1.0 },
    { "narrow",   0.75f,  "+2.5 dB",  "%+.1f dB", linearMap, -5.0,   5.0,     1.0 },
    { "narrow",   0.0f,   "-5.0 dB",  "%+.1f dB", linearMap, -5.0,   5.0,     1.0 },
    { "narrow",   0.52f,  "+0.2 dB",  "%+.1f dB", linearMap, -5.0,   5.0,     1.0 },
};

// The listed text and, where it is one, the printf of the plain value.
void expectText (const std::string& shown, const TextCase& c)
{
    EXPECT_EQ (shown, c.text);
    if (c.format != nullptr)
    {
        EXPECT_EQ (printed (c.format, plainValue (c.mapping, c.minimum, c.maximum, c.x) / c.unit), c.text)
            << "the listed text is the plain value as printf shows it";
    }
}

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

TEST (ValueText, EqualiserParametersShowTheListedTexts)
{
    OrisantoEqAudioProcessor processor;

    for (const auto& c : tableCases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.x));
        expectText (parameterWithId (processor, c.id).GetValueAsText (c.x), c);
    }
}

TEST (ValueText, ShortSpanBipolarShowsOneDecimalAndAPaddedZero)
{
    const AudioParameterFloatKorvane narrow ("narrow", "Narrow", -5.0f, 5.0f, 0.5f, AudioParameterFloatKorvane::Bipolar, "dB");

    for (const auto& c : narrowCases)
    {
        SCOPED_TRACE (c.x);
        expectText (narrow.GetValueAsText (c.x), c);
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
