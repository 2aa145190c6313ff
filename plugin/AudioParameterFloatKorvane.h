#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace juce
{

/** A parameter that the host always sees on a normalised 0..1 scale, while the
    class itself knows how to map that value to plain units, to a drive-mode
    index and to display text. Also carries a per-call linear ramp for values
    that must not jump inside the audio stream. */
class AudioParameterFloatKorvane : public AudioParameterFloat
{
public:
    enum ValueTranslation : int32_t
    {
        Percent,
        Frequency,
        Logarithmic,
        Modes,
        Bipolar
    };

    /** A continuous control. An empty suffix takes the translation's default unit. */
    AudioParameterFloatKorvane (String parameterID, String displayName, float rangeMin, float rangeMax,
                                float defaultNormalised, ValueTranslation translation, std::string suffix);

    /** A mode selector with modeSteps equally spaced positions on 0..1. */
    AudioParameterFloatKorvane (String parameterID, String displayName, float rangeMin, float rangeMax,
                                int defaultIndex, std::vector<std::string> modeNames, int modeSteps);

    ~AudioParameterFloatKorvane() override;

    /** Plain value of a normalised value; not clamped, so values outside 0..1 extrapolate. */
    float ScaleNormalizedValue (float x) const noexcept;

    /** Moves the ramp one step towards the current value and returns its new position. Audio thread only. */
    float GetNextSmoothedValue() noexcept;

    /** The ramp's position, and a way back to one it had: for code that takes
        positions ahead for a run of frames and then stops the run early. Audio thread only. */
    float GetSmoothedValue() const noexcept { return smoothedValue; }
    void SetSmoothedValue (float position) noexcept { smoothedValue = position; }

    /** The ramp's step per call: defaultSmoothingStep, or a fraction of it for
        code that calls it more often in the same time. Audio thread only. */
    static constexpr float defaultSmoothingStep = 0.00003f;
    void SetSmoothingStep (float step) noexcept { smoothingStep = step; }

    float GetDefaultVal() const noexcept { return defaultVal; }
    int GetMode() const noexcept;
    int GetNumberOfModeStepsAllocated() const noexcept { return modeSteps; }
    std::vector<std::string> GetModeNames() const { return modeNames; }

    /** Display text of the normalised value x. Allocates: never call it per sample. */
    std::string GetValueAsText (float x) const;

    /** The normalised value a typed text stands for, read as GetValueAsText
        writes it ("120 Hz", "1.2 kHz", "-3", "Tube"; the unit may be left out,
        case and spaces do not matter, ',' may stand for '.'). A value out of
        range is clamped; a text that shows a value reads back to a value that
        shows the same text. Empty when the text cannot be read. Allocates. */
    std::optional<float> GetValueFromText (const std::string& text) const;

private:
    float smoothedValue = 0.0f;
    float smoothingStep = defaultSmoothingStep;

public:
    ValueTranslation translation;

private:
    float defaultVal;
    int32_t modeSteps = 0;
    float rangeMin = 0.0f;
    float rangeMax = 1.0f;
    std::vector<std::string> modeNames;
    String textSuffix;

    int modeIndexOf (float x) const noexcept;
    std::optional<float> normalisedFromText (const std::string& text) const;
    float nearestShowing (const std::string& text, float x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloatKorvane)
};

} // namespace juce
