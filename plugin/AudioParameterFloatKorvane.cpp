/*
 * Turns the host's 0..1 value into plain units, a mode index or display text on demand. Both
 * constructors give the base class the same 0..1 range and keep the real end points in rangeMin
 * and rangeMax, with translation choosing the curve and the text format. The base class gets its
 * text through a lambda that calls GetValueAsText, so host and direct callers see the same
 * wording. The ramp stands apart: GetNextSmoothedValue follows get() and changes nothing but
 * smoothedValue.
 */
#include "AudioParameterFloatKorvane.h"

#include "CLocaleFormat.h"

#include <algorithm>
#include <cmath>

namespace juce
{

namespace
{
// Inverse of modeIndexOf: index 1 of 4 steps gives 1/3, which modeIndexOf multiplies by 3 and
// rounds back to 1. A single step would divide by zero, hence the test for at least two.
constexpr float normalisedDefaultOfMode (int defaultIndex, int modeSteps) noexcept
{
    return modeSteps >= 2 ? static_cast<float> (defaultIndex) / static_cast<float> (modeSteps - 1) : 0.0f;
}

const char* defaultSuffixOf (AudioParameterFloatKorvane::ValueTranslation translation) noexcept
{
    switch (translation)
    {
        case AudioParameterFloatKorvane::Percent:   return "%";
        case AudioParameterFloatKorvane::Frequency: return "Hz";
        case AudioParameterFloatKorvane::Logarithmic:
        case AudioParameterFloatKorvane::Modes:
        case AudioParameterFloatKorvane::Bipolar:   break;
    }

    return "";
}

AudioParameterFloatAttributes attributesShowing (const AudioParameterFloatKorvane* parameter)
{
    // The constructors call this before the parameter's own members are initialised, so the
    // pointer may only be stored here; the lambda must not run until they are. The length limit
    // passed as its second argument is ignored.
    return AudioParameterFloatAttributes().withStringFromValueFunction (
        [parameter] (float value, int) { return String::fromUTF8 (parameter->GetValueAsText (value).c_str()); });
}

// Single-precision exponential mapping between two positive end points.
float logarithmicValue (float x, float rangeMin, float rangeMax) noexcept
{
    // Equal steps of x multiply the result by equal factors: between 20 and 20000, x = 0.5 gives
    // about 632, the geometric mean, not 10010.
    const float logMin = std::log (rangeMin);
    return std::exp (x * (std::log (rangeMax) - logMin) + logMin);
}

float linearValue (float x, float rangeMin, float rangeMax) noexcept
{
    return (rangeMax - rangeMin) * x + rangeMin;
}

// Rounds halves away from zero. A NaN reads as 0 and huge values saturate,
// so text and mode lookups stay defined for any input.
int roundHalfAwayToInt (double v) noexcept
{
    if (std::isnan (v))
        return 0;

    // The bounds fit in an int, which keeps the cast defined. NaN has to be handled before this,
    // because clamp would pass it through to the cast.
    return static_cast<int> (std::round (std::clamp (v, -1.0e9, 1.0e9)));
}
} // namespace

AudioParameterFloatKorvane::AudioParameterFloatKorvane (String parameterID, String displayName, float minimum, float maximum,
                                                        float defaultNormalised, ValueTranslation valueTranslation,
                                                        std::string suffix)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, displayName, NormalisableRange<float> (0.0f, 1.0f),
                           defaultNormalised, attributesShowing (this)),
      translation (valueTranslation),
      defaultVal (defaultNormalised),
      rangeMin (minimum),
      rangeMax (maximum),
      textSuffix (suffix.empty() ? String (defaultSuffixOf (valueTranslation)) : String::fromUTF8 (suffix.c_str()))
{
    setValueNotifyingHost (defaultNormalised);
}

AudioParameterFloatKorvane::AudioParameterFloatKorvane (String parameterID, String displayName, float minimum, float maximum,
                                                        int defaultIndex, std::vector<std::string> names, int steps)
    : AudioParameterFloat (ParameterID { parameterID, 0 }, displayName, NormalisableRange<float> (0.0f, 1.0f),
                           normalisedDefaultOfMode (defaultIndex, steps), attributesShowing (this)),
      translation (Modes),
      defaultVal (normalisedDefaultOfMode (defaultIndex, steps)),
      modeSteps (steps),
      rangeMin (minimum),
      rangeMax (maximum),
      modeNames (std::move (names))
{
    setValueNotifyingHost (defaultVal);
}

AudioParameterFloatKorvane::~AudioParameterFloatKorvane() = default;

float AudioParameterFloatKorvane::ScaleNormalizedValue (float x) const noexcept
{
    if (translation == Frequency || translation == Logarithmic)
        return logarithmicValue (x, rangeMin, rangeMax);

    return linearValue (x, rangeMin, rangeMax);
}

// The ramp starts at 0, not at the default value, and moves at most 0.00003 per call, so a full 0
// to 1 sweep takes about 33,000 calls.
float AudioParameterFloatKorvane::GetNextSmoothedValue() noexcept
{
    const float target = get();

    if (target > smoothedValue)
    {
        const float next = smoothedValue + smoothingStep;
        // Stopping at the target makes the ramp land on it exactly; otherwise it would keep
        // stepping back and forth around it.
        smoothedValue = next > target ? target : next;
    }
    else if (target < smoothedValue)
    {
        const float next = smoothedValue - smoothingStep;
        smoothedValue = next < target ? target : next;
    }

    return smoothedValue;
}

// With 4 steps, x = 0.5 gives 1.5 and so index 2. The result is not limited to the valid indices:
// x above 1 can give one past the last mode, so callers that index a list must check it.
int AudioParameterFloatKorvane::modeIndexOf (float x) const noexcept
{
    if (modeSteps <= 1)
        return 0;

    const float position = static_cast<float> (modeSteps - 1) * x;
    return roundHalfAwayToInt (static_cast<double> (position));
}

int AudioParameterFloatKorvane::GetMode() const noexcept
{
    return translation == Modes ? modeIndexOf (get()) : 0;
}

std::string AudioParameterFloatKorvane::GetValueAsText (float x) const
{
    const char* suffix = textSuffix.toRawUTF8();

    switch (translation)
    {
        case Percent:
            // Shows x itself and ignores the range. Rounding before formatting sends halves away
            // from zero: 0.125 shows as 13, where %.0f would round 12.5 to the even 12.
            return korvane::formatInCLocale ("%d %s", roundHalfAwayToInt (static_cast<double> (x) * 100.0), suffix);

        case Frequency:
        {
            const float f = logarithmicValue (x, rangeMin, rangeMax);

            // The limits test the unrounded value: 29.97 still takes the first form and shows as
            // 30.0. With the default unit, 440 reads "440 Hz", 1500 reads "1.5 kHz" and 20000
            // reads "20 kHz".
            if (f < 30.0f)    return korvane::formatInCLocale ("%.1f %s", static_cast<double> (f), suffix);
            if (f <= 1000.0f) return korvane::formatInCLocale ("%.0f %s", static_cast<double> (f), suffix);
            if (f <= 19000.0f) return korvane::formatInCLocale ("%.1f k%s", static_cast<double> (f / 1000.0f), suffix);
            return korvane::formatInCLocale ("%.0f k%s", static_cast<double> (f / 1000.0f), suffix);
        }

        case Logarithmic:
        {
            const float f = logarithmicValue (x, rangeMin, rangeMax);

            // Smaller values get more decimals: 2.5 reads 2.50, 12 reads 12.0 and 300 reads 300.
            if (f < 3.0f)  return korvane::formatInCLocale ("%.2f %s", static_cast<double> (f), suffix);
            if (f < 30.0f) return korvane::formatInCLocale ("%.1f %s", static_cast<double> (f), suffix);
            return korvane::formatInCLocale ("%.0f %s", static_cast<double> (f), suffix);
        }

        case Modes:
        {
            const int index = modeIndexOf (x);
            // An x outside 0..1, or a name list shorter than modeSteps, gives empty text instead
            // of a read past the list.
            return index >= 0 && static_cast<size_t> (index) < modeNames.size() ? modeNames[static_cast<size_t> (index)]
                                                                                : std::string();
        }

        case Bipolar:
        {
            const float v = linearValue (x, rangeMin, rangeMax);

            // Narrow ranges get one decimal. Values within 0.1 of zero lose their sign, so -0.04
            // does not read as -0.0; 0.07 also reads as 0.0, though rounding alone would give
            // +0.1.
            if (rangeMax - rangeMin < 11.0f)
                return std::fabs (v) < 0.1f ? korvane::formatInCLocale ("  0.0 %s", suffix)
                                            : korvane::formatInCLocale ("%+.1f %s", static_cast<double> (v), suffix);

            const int n = roundHalfAwayToInt (static_cast<double> (v));
            // The test uses the rounded number, so -0.4 reads as a plain 0; %+d would print +0.
            return n != 0 ? korvane::formatInCLocale ("%+d %s", n, suffix) : korvane::formatInCLocale ("  0 %s", suffix);
        }
    }

    return {};
}

} // namespace juce
