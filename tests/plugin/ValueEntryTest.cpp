// Typed values: what the user types into "Enter value..." (and a host into its
// own field) read back by the parameter, against texts and plain values worked
// out here with printf and the parameters' ranges.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using juce::AudioParameterFloatKorvane;

namespace
{
// Feeds texts to the parameters' GetValueFromText and judges the normalised result by turning it
// back into a plain value with Range, or into a text with GetValueAsText. The typedCases table
// serves two tests: one checks the number each text stands for, the other that a shown text
// survives being read again. A sweep then compares the read-outs with printf over their travel,
// and the last tests cover mode names, refused texts and the host's interface. Each test builds
// its own processor, so a value set in one does not reach another.
AudioParameterFloatKorvane& parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    // Parameters of another type give null from the cast and are passed over before their ID is
    // looked at. The reference returned belongs to the processor and must not outlive it.
    for (auto* parameter : processor.getParameters())
        if (auto* korvane = dynamic_cast<AudioParameterFloatKorvane*> (parameter); korvane != nullptr && korvane->paramID == id)
            return *korvane;

    // An ID that matches nothing ends the test with an exception naming it, so callers need no
    // null check.
    throw std::runtime_error ("no parameter " + id.toStdString());
}

// The format must take exactly one double. The whole-number loops below pass an int, which this
// signature converts before it reaches snprintf.
std::string printed (const char* format, double value)
{
    char text[128];
    // The decimal separator comes from the C locale in force, so the comparisons with "30.0 Hz"
    // and the like need one that uses a full stop.
    std::snprintf (text, sizeof (text), format, value);
    return text;
}

enum class Mapping
{
    linear,
    logarithmic
};

// A logarithmic range needs a minimum above zero, because plain() divides by it; the ranges that
// start at or below zero are linear.
struct Range
{
    Mapping mapping;
    double minimum, maximum;

    // Maps a normalised 0 to 1 position to the read-out's unit. Halfway along 5 to 500 logarithmic
    // is 5 * 100^0.5 = 50, while 0.6 along -20 to 20 linear is -20 + 0.6 * 40 = 4.
    double plain (float x) const
    {
        const auto t = (double) x;
        return mapping == Mapping::linear ? minimum + t * (maximum - minimum) : minimum * std::pow (maximum / minimum, t);
    }
};

//==============================================================================
// What a user types, and the plain value (in the read-out's unit) it stands
// for: every unit form, case, spacing and decimal comma, clamping at both
// ends, and the texts that lie on the read-outs' rounding boundaries.
struct TypedCase
{
    const char* id;
    const char* typed;
    // Used twice: to clamp the expected value and to convert the parameter's answer back to plain
    // units.
    Range range;
    double plain;     // what the typed text reads as, before clamping
    double tolerance; // half the unit of the read-out's last digit
};

// These ranges restate the parameters' own limits, so a change to a parameter's range has to be
// made here too.
constexpr Range lowCutRange { Mapping::logarithmic, 5.0, 500.0 };
constexpr Range highCutRange { Mapping::logarithmic, 1000.0, 30000.0 };
constexpr Range freq1Range { Mapping::logarithmic, 16.0, 300.0 };
constexpr Range freq2Range { Mapping::logarithmic, 70.0, 1500.0 };
constexpr Range freq3Range { Mapping::logarithmic, 300.0, 6700.0 };
constexpr Range bandwidthRange { Mapping::logarithmic, 0.1, 3.0 };
constexpr Range levelRange { Mapping::linear, -12.0, 12.0 };
constexpr Range gainRange { Mapping::linear, -20.0, 20.0 };
constexpr Range driveRange { Mapping::linear, 0.0, 100.0 };

// The tolerance follows the digits shown: "1.2 kHz" has a last digit worth 100 Hz, hence 50, while
// "30.0 Hz" allows 0.05 and "30 Hz" 0.5. Every row must be a readable text, because both tests
// that walk the table go on to use the value; texts to be refused belong in the Refused table.
const std::vector<TypedCase> typedCases {
    { "freq1",    "120 Hz",     freq1Range,     120.0,   0.5 },
    { "freq1",    "120hz",      freq1Range,     120.0,   0.5 },
    { "freq1",    "  120  ",    freq1Range,     120.0,   0.5 },
    { "freq3",    "1.2 kHz",    freq3Range,     1200.0,  50.0 },
    { "freq3",    "1,2 KHZ",    freq3Range,     1200.0,  50.0 },
    { "freq3",    "1.2k",       freq3Range,     1200.0,  50.0 },
    { "freq3",    "1200",       freq3Range,     1200.0,  50.0 },
    { "level2",   "-3",         levelRange,     -3.0,    0.5 },
    { "level2",   "+12",        levelRange,     12.0,    0.5 },
    { "level2",   "0",          levelRange,     0.0,     0.5 },
    { "int.gain", "+4 dB",      gainRange,      4.0,     0.5 },
    { "int.gain", "-7db",       gainRange,      -7.0,    0.5 },
    { "drive1",   "50 %",       driveRange,     50.0,    0.5 },
    { "drive1",   "7",          driveRange,     7.0,     0.5 },
    { "bandw2",   "0.68",       bandwidthRange, 0.68,    0.005 },
    { "bandw2",   "12",         bandwidthRange, 3.0,     0.5 },  // clamped to 3.0
    // Rounding boundaries: the plain value of the text shows another text.
    { "lowcut",   "30.0 Hz",    lowCutRange,    30.0,    0.05 },
    { "lowcut",   "30 Hz",      lowCutRange,    30.0,    0.5 },
    { "freq2",    "1000 Hz",    freq2Range,     1000.0,  0.5 },
    { "freq2",    "1.0 kHz",    freq2Range,     1000.0,  50.0 },
    { "highcut",  "19.0 kHz",   highCutRange,   19000.0, 50.0 },
    { "highcut",  "19 kHz",     highCutRange,   19000.0, 500.0 },
    { "bandw1",   "3.00",       bandwidthRange, 3.0,     0.005 },
    // Out of range: clamped to the ends.
    { "freq1",    "5 Hz",       freq1Range,     16.0,    0.05 },
    { "freq1",    "50 kHz",     freq1Range,     300.0,   0.5 },
    { "lowcut",   "0 Hz",       lowCutRange,    5.0,     0.05 },
    { "lowcut",   "-20 Hz",     lowCutRange,    5.0,     0.05 },
    { "level1",   "-40",        levelRange,     -12.0,   0.5 },
    { "drive4",   "150 %",      driveRange,     100.0,   0.5 },
    { "int.gain", "-99999999",  gainRange,      -20.0,   0.5 },
};

TEST (ValueEntry, TypedTextsReadAsTheirPlainValueClampedToTheRange)
{
    OrisantoEqAudioProcessor processor;

    for (const auto& c : typedCases)
    {
        SCOPED_TRACE (std::string (c.id) + " typed \"" + c.typed + "\"");
        const auto& parameter = parameterWithId (processor, c.id);
        const auto x = parameter.GetValueFromText (c.typed);

        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE (x.has_value());
        EXPECT_GE (*x, 0.0f);
        EXPECT_LE (*x, 1.0f);
        // "5 Hz" on freq1 is expected as 16 and "150 %" on drive4 as 100, so a row can keep the
        // number as typed.
        const double expected = std::clamp (c.plain, c.range.minimum, c.range.maximum);
        // Compared in plain units because the tolerance is in them: "1.2 kHz" on freq3 sits at
        // about 0.446, which maps back to about 1200 Hz.
        EXPECT_NEAR (c.range.plain (*x), expected, c.tolerance);
    }
}

// A text as the read-out shows it reads back to a value that shows the same
// text, also where the text's own number would show another one.
TEST (ValueEntry, ReadOutTextsReadBackToAValueShowingThem)
{
    OrisantoEqAudioProcessor processor;

    for (const auto& c : typedCases)
    {
        const auto& parameter = parameterWithId (processor, c.id);
        // Typing "1200" on freq3 shows "1.2 kHz", which has lost digits. Reading that back need
        // not give the same position, so the texts are compared and not the values.
        const auto shown = parameter.GetValueAsText (*parameter.GetValueFromText (c.typed));
        const auto again = parameter.GetValueFromText (shown);

        ASSERT_TRUE (again.has_value()) << shown;
        EXPECT_EQ (parameter.GetValueAsText (*again), shown) << c.id;
    }

    struct Boundary
    {
        const char* id;
        // Compared character for character with the read-out, so the trailing space in "3.00 "
        // matters.
        const char* text;
    };
    // Here the literal number may fall on the wrong side of a format change. Exactly 30 shows as
    // "30 Hz", so "30.0 Hz" has to read as something just below, from 29.95 up; likewise "19 kHz"
    // needs a value above 19000 and "3.00 " one below 3.
    for (auto b : { Boundary { "lowcut", "30.0 Hz" }, Boundary { "freq2", "1000 Hz" }, Boundary { "highcut", "19.0 kHz" },
                    Boundary { "highcut", "19 kHz" }, Boundary { "freq1", "30 Hz" }, Boundary { "bandw3", "3.00 " } })
    {
        const auto& parameter = parameterWithId (processor, b.id);
        const auto x = parameter.GetValueFromText (b.text);
        ASSERT_TRUE (x.has_value()) << b.text;
        EXPECT_EQ (parameter.GetValueAsText (*x), b.text) << b.id;
    }
}

// Every text each continuous read-out shows across its whole travel, written
// here with printf from the plain value: each reads back to a value showing it.
TEST (ValueEntry, EveryPrintedReadOutReadsBackToItself)
{
    OrisantoEqAudioProcessor processor;

    struct Sweep
    {
        const char* id;
        Range range;
        // A plain function pointer, which the lambdas below convert to only as long as they
        // capture nothing.
        std::string (*text) (double plain);
    };

    // The limits are tested on the unrounded frequency, and which side includes the limit matters:
    // 29.97 gives "30.0 Hz" but 30 gives "30 Hz", 1000 stays "1000 Hz" and 19000 stays "19.0 kHz".
    const auto frequencyText = [] (double f)
    {
        if (f < 30.0) return printed ("%.1f Hz", f);
        if (f <= 1000.0) return printed ("%.0f Hz", f);
        if (f <= 19000.0) return printed ("%.1f kHz", f / 1000.0);
        return printed ("%.0f kHz", f / 1000.0);
    };
    // 2.996 prints as "3.00 " and 3 as "3.0 ", both with the trailing space the read-out has.
    const auto bandwidthText = [] (double b)
    {
        if (b < 3.0) return printed ("%.2f ", b);
        return printed ("%.1f ", b);
    };

    const Sweep sweeps[] = {
        { "lowcut", lowCutRange, frequencyText },   { "highcut", highCutRange, frequencyText },
        { "freq1", freq1Range, frequencyText },     { "freq2", freq2Range, frequencyText },
        { "freq3", freq3Range, frequencyText },     { "freq4", { Mapping::logarithmic, 1500.0, 30000.0 }, frequencyText },
        { "bandw4", bandwidthRange, bandwidthText },
    };

    for (const auto& sweep : sweeps)
    {
        const auto& parameter = parameterWithId (processor, sweep.id);
        // Counts the positions really compared, so that the skip below cannot hide a read-out that
        // differs from printf throughout.
        int checked = 0;

        // Both ends are included, which makes 2001 positions.
        for (int i = 0; i <= 2000; ++i)
        {
            const float x = (float) i / 2000.0f;
            const auto text = parameter.GetValueAsText (x);
            // Skip values within a hair of a rounding edge, where single and
            // double precision may print differently.
            if (text != sweep.text (sweep.range.plain (x)))
                continue;

            const auto back = parameter.GetValueFromText (text);
            ASSERT_TRUE (back.has_value()) << sweep.id << " \"" << text << "\"";
            EXPECT_EQ (parameter.GetValueAsText (*back), text) << sweep.id << " at " << x;
            ++checked;
        }

        // At least 1901 of the 2001 positions must have matched, leaving room for 100 skipped at
        // rounding edges.
        EXPECT_GT (checked, 1900) << sweep.id << ": the printed texts are the read-out's";
    }

    // The stepped read-outs, every step: levels and gain in whole dB, drive in whole percent.
    for (int db = -12; db <= 12; ++db)
    {
        // Zero is written out because "%+.0f " would give "+0 " where the read-out shows a padded
        // zero without a sign.
        const auto text = db == 0 ? std::string ("  0 ") : printed ("%+.0f ", db);
        const auto back = parameterWithId (processor, "level3").GetValueFromText (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_NEAR (levelRange.plain (*back), db, 0.5) << text;
        EXPECT_EQ (parameterWithId (processor, "level3").GetValueAsText (*back), text);
    }
    for (int db = -20; db <= 20; ++db)
    {
        const auto text = db == 0 ? std::string ("  0 dB") : printed ("%+.0f dB", db);
        const auto back = parameterWithId (processor, "int.gain").GetValueFromText (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_EQ (parameterWithId (processor, "int.gain").GetValueAsText (*back), text);
    }
    for (int percent = 0; percent <= 100; ++percent)
    {
        // The doubled percent sign prints one, so 50 becomes "50 %".
        const auto text = printed ("%.0f %%", percent);
        const auto back = parameterWithId (processor, "drive2").GetValueFromText (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_EQ (parameterWithId (processor, "drive2").GetValueAsText (*back), text);
    }
}

TEST (ValueEntry, ModeNamesSelectTheirModeInAnyCase)
{
    OrisantoEqAudioProcessor processor;
    const char* const names[] = { "Transistor", "Tube", "Comp. fast", "Comp. slow" };
    // Same order as names, since both arrays are indexed by mode; the forms vary the case and add
    // outer spaces.
    const char* const typedForms[] = { "transistor", "TUBE", " comp. fast ", "Comp. Slow" };

    for (const char* id : { "mode1", "mode4" })
        for (int mode = 0; mode < 4; ++mode)
        {
            const auto& parameter = parameterWithId (processor, id);
            for (const char* typed : { names[mode], typedForms[mode] })
            {
                const auto x = parameter.GetValueFromText (typed);
                ASSERT_TRUE (x.has_value()) << typed;
                // Modes lie a ninth apart, so "Comp. slow", index 3, is at 3/9. The cast comes
                // before the division, as an integer division would give 0 for each of them.
                EXPECT_FLOAT_EQ (*x, (float) mode / 9.0f) << typed;
                // The read-out answers with the listed spelling whatever was typed: "TUBE" shows
                // "Tube".
                EXPECT_EQ (parameter.GetValueAsText (*x), names[mode]);
            }
        }
}

TEST (ValueEntry, UnreadableTextsAreRefused)
{
    OrisantoEqAudioProcessor processor;

    struct Refused
    {
        const char* id;
        const char* typed;
    };
    // Blank texts, units without a number, units of another parameter, malformed numbers and
    // trailing words. "1e3", "nan" and "inf" are here because the C library's own number parsing
    // would accept them. Modes take neither a part of a name nor an index.
    const Refused cases[] = {
        { "freq1", "" },         { "freq1", "   " },     { "freq1", "Hz" },        { "freq1", "abc" },
        { "freq1", "120 dB" },   { "freq1", "1.2.3" },   { "freq1", "--3" },       { "freq1", "1e3" },
        { "freq1", "nan" },      { "freq1", "inf" },     { "freq1", "120 Hz x" },  { "freq1", "." },
        { "level1", "-3 Hz" },   { "level1", "+" },      { "drive1", "50 dB" },    { "int.gain", "4 %" },
        { "mode2", "Tub" },      { "mode2", "1" },       { "mode2", "Transistor x" }, { "bandw1", "1 Hz" },
    };

    // A failed expectation does not end the loop, so one run names every text that was wrongly
    // accepted.
    for (const auto& c : cases)
        EXPECT_FALSE (parameterWithId (processor, c.id).GetValueFromText (c.typed).has_value())
            << c.id << " \"" << c.typed << "\"";
}

// A host's own text field reads the same way; what it cannot read leaves the value.
TEST (ValueEntry, HostsReadTypedTextsThroughTheParameterInterface)
{
    OrisantoEqAudioProcessor processor;
    auto& frequency = parameterWithId (processor, "freq3");
    // Held as the base class, so the calls take the host's route. It returns a bare float, with no
    // empty optional to signal a refusal.
    juce::AudioProcessorParameter& asHost = frequency;

    EXPECT_NEAR (freq3Range.plain (asHost.getValueForText ("1.2 kHz")), 1200.0, 50.0);
    juce::AudioProcessorParameter& modeAsHost = parameterWithId (processor, "mode1");
    EXPECT_FLOAT_EQ (modeAsHost.getValueForText ("Tube"), 1.0f / 9.0f);

    // Sets a known position first, so that the next line can tell the current value from a
    // fallback such as 0.
    frequency.setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (asHost.getValueForText ("no number"), 0.25f);
}
} // namespace
