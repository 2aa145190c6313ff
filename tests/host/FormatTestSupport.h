#pragma once

// What the tests of the other formats and of the package share: the plug-in's
// parameter IDs, the built LV2 bundle, and the settings document inside a
// saved state.

#include "ParameterTable.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace korvane::host::test
{

/** The LV2 bundle that the build produced. */
inline juce::File builtLv2Bundle()
{
    return juce::File (KORVANE_TEST_LV2_BUNDLE);
}

/** The plug-in's parameter IDs in its order. */
inline std::vector<juce::String> pluginParameterIds()
{
    std::vector<juce::String> ids;

    for (const auto& spec : korvane::parameterTable)
        ids.push_back (spec.id);

    return ids;
}

/** The plug-in's settings block (magic "VC2!", length, text) found inside a
    larger saved state such as a .vstpreset; empty when there is none. */
inline juce::MemoryBlock findSettingsBlock (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto size = state.getSize();

    for (size_t at = 0; at + 8 <= size; ++at)
    {
        if (juce::ByteOrder::littleEndianInt (bytes + at) != 0x21324356)
            continue;

        const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + at + 4));

        // The length counts the text; a zero byte follows it.
        if (at + 9 + length <= size)
            return juce::MemoryBlock (bytes + at, 9 + length);
    }

    return {};
}

/** The "settings" element of a settings block (header, text, zero byte), or null. */
inline std::unique_ptr<juce::XmlElement> parseSettingsDocument (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (block.getData());
    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (block.getSize() - 9)));
    return xml != nullptr && xml->hasTagName ("settings") ? std::move (xml) : nullptr;
}

} // namespace korvane::host::test
