#include "StateCodec.h"

#include "../CLocaleFormat.h"
#include "XmlReaderGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

namespace korvane
{

namespace
{
// Clamped as a double, so that huge numbers never meet an out-of-range float
// conversion and "-0" reads as +0: a switch stores its value as given and
// would save "-0.0000" for "-0.0". Unreadable text, "nan" included, reads as 0.
float normalisedAttribute (const juce::XmlElement& settings, const juce::String& name, float current)
{
    const double value = settings.getDoubleAttribute (name, static_cast<double> (current));

    if (! (value > 0.0))
        return 0.0f;

    return value < 1.0 ? static_cast<float> (value) : 1.0f;
}

// The framework's framing, read as AudioProcessor::getXmlFromBinary reads it
// but defensively: the block comes from a file anybody may have edited or cut
// short, and may carry bytes that are not UTF-8.
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes)
{
    constexpr auto headerSize = static_cast<int> (stateBlockHeaderSize);

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    // A length beyond the block reads what the block holds. The text ends at
    // its first zero byte, as the framework's string conversion ends it.
    const auto available = static_cast<size_t> (std::min (sizeInBytes - headerSize, static_cast<int> (declaredLength)));
    const char* start = bytes + headerSize;
    const std::string_view raw (start, static_cast<size_t> (std::find (start, start + available, '\0') - start));

    if (raw.empty() || raw.size() > maxXmlTextBytes)
        return {};

    const auto text = replaceInvalidUtf8 (raw);

    if (! isSafeForXmlReader (text))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

// Moves every attribute of the element into the map, skipping empty names and
// values. Consumes them from the front: indexed access walks a linked list,
// so reading them by index would take quadratic time on a long list.
void takeAttributes (juce::XmlElement& settings, std::map<juce::String, juce::String>& destination)
{
    for (int remaining = settings.getNumAttributes(); remaining > 0; --remaining)
    {
        const auto name = settings.getAttributeName (0);
        const auto value = settings.getAttributeValue (0);
        settings.removeAttribute (name);

        if (name.isNotEmpty() && value.isNotEmpty())
            destination[name] = value;
    }
}
} // namespace

void encodeState (const StateContents& contents, juce::MemoryBlock& destination)
{
    juce::XmlElement settings ("settings");
    std::set<juce::String> parameterIds;

    for (const auto& [id, value] : contents.parameters)
    {
        settings.setAttribute (id, juce::String (formatInCLocale ("%.4f", static_cast<double> (value))));
        parameterIds.insert (id);
    }

    for (const auto& [name, value] : contents.attributes)
        if (parameterIds.count (name) == 0)
            settings.setAttribute (name, value);

    destination.reset();
    juce::AudioProcessor::copyXmlToBinary (settings, destination);
}

bool decodeState (const void* data, int sizeInBytes, StateContents& contents)
{
    const auto settings = readDocument (data, sizeInBytes);

    if (settings == nullptr || ! settings->getTagName().equalsIgnoreCase ("settings"))
        return false;

    for (auto& parameter : contents.parameters)
        parameter.value = normalisedAttribute (*settings, parameter.id, parameter.value);

    contents.attributes.clear();
    takeAttributes (*settings, contents.attributes);
    return true;
}

} // namespace korvane
