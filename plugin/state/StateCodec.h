#pragma once

// The saved-state format: a "settings" element whose attributes hold every
// parameter's normalised value, then the other attributes by name, in the
// framework's framing (see StateBlockLayout.h). Pure: no processor, no clock,
// no environment.

#include "StateBlockLayout.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace korvane
{

struct StateParameter
{
    juce::String id;
    float value; // normalised, 0..1
};

/** What a state block carries. */
struct StateContents
{
    /** In registration order; a block stores each as "%.4f" in the C locale. */
    std::vector<StateParameter> parameters;

    /** Every other attribute, written after the parameters in this order. */
    std::map<juce::String, juce::String> attributes;
};

/** Replaces the block's content with the state block of these contents. An
    attribute named like a parameter is left out: the parameter's value is written. */
void encodeState (const StateContents& contents, juce::MemoryBlock& destination);

/** Reads a state block into contents and returns true, or returns false and
    leaves contents as they were when the block holds no readable "settings"
    element. Each parameter takes the block's value, read as a number and
    clamped to 0..1 (text that is no number reads as 0), or keeps its value
    when the block has none; the attributes become every attribute of the
    block with a non-empty name and value, a later one overwriting an earlier
    one of the same name. */
bool decodeState (const void* data, int sizeInBytes, StateContents& contents);

} // namespace korvane
