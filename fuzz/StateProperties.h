#pragma once

// What must hold after any state block has been loaded, whatever its bytes:
// shared by the fuzzer and the seed writer's self-check.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvane::fuzz
{

inline std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

[[noreturn]] inline void fail (const char* what, size_t index, double a, double b)
{
    std::fprintf (stderr, "state property broken: %s (parameter %zu: %.9g vs %.9g)\n", what, index, a, b);
    std::abort();
}

/** Every parameter within 0..1; a save loads back to the same values to four
    decimals, and a second round trip changes nothing at all. */
inline void checkStateProperties (OrisantoEqAudioProcessor& processor)
{
    const auto loaded = parameterValues (processor);

    for (size_t i = 0; i < loaded.size(); ++i)
        if (! (loaded[i] >= 0.0f && loaded[i] <= 1.0f))
            fail ("value outside 0..1", i, loaded[i], 0.0);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    const auto reloaded = parameterValues (processor);

    for (size_t i = 0; i < loaded.size(); ++i)
        if (std::abs (static_cast<double> (reloaded[i]) - static_cast<double> (loaded[i])) > 0.00005 + 1e-7)
            fail ("saved value does not load back", i, loaded[i], reloaded[i]);

    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);
    processor.setStateInformation (savedAgain.getData(), static_cast<int> (savedAgain.getSize()));
    const auto stable = parameterValues (processor);

    for (size_t i = 0; i < loaded.size(); ++i)
        if (stable[i] != reloaded[i])
            fail ("second round trip changed a value", i, reloaded[i], stable[i]);
}

} // namespace korvane::fuzz
