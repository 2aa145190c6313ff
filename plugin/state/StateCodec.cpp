#include "StateCodec.h"

#include "../CLocaleFormat.h"
#include "StateNumber.h"
#include "StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <set>

namespace korvane
{

namespace
{
juce::String toJuceString (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

// The root element of a block, names and values converted to the
// framework's strings, which compare them as it always has.
struct Settings
{
    juce::String rootName;
    std::vector<std::pair<juce::String, juce::String>> attributes;
};

std::optional<Settings> readSettings (const void* data, int sizeInBytes)
{
    const auto text = stateBlockText (data, sizeInBytes);

    if (! text || text->size() > maxStateTextBytes)
        return {};

    const auto document = readStateText (replaceInvalidUtf8 (*text));

    if (! document)
        return {};

    Settings settings { toJuceString (document->rootName), {} };
    settings.attributes.reserve (document->attributes.size());

    for (const auto& [name, value] : document->attributes)
        settings.attributes.emplace_back (toJuceString (name), toJuceString (value));

    return settings;
}

// The first attribute of that name, read as a number, clamped as a double,
// so that huge numbers never meet an out-of-range float conversion and "-0"
// reads as +0: a switch stores its value as given and would save "-0.0000"
// for "-0.0". Unreadable text, "nan" included, reads as 0.
float normalisedAttribute (const Settings& settings, const juce::String& name, float current)
{
    const auto found = std::find_if (settings.attributes.begin(), settings.attributes.end(),
                                     [&name] (const auto& attribute) { return attribute.first == name; });

    if (found == settings.attributes.end())
        return current;

    const auto utf8 = found->second.toStdString();
    const double value = readStateNumber (utf8);

    if (! (value > 0.0))
        return 0.0f;

    return value < 1.0 ? static_cast<float> (value) : 1.0f;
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
    const auto settings = readSettings (data, sizeInBytes);

    if (! settings || ! settings->rootName.equalsIgnoreCase ("settings"))
        return false;

    for (auto& parameter : contents.parameters)
        parameter.value = normalisedAttribute (*settings, parameter.id, parameter.value);

    contents.attributes.clear();

    for (const auto& [name, value] : settings->attributes)
        if (name.isNotEmpty() && value.isNotEmpty())
            contents.attributes[name] = value;

    return true;
}

} // namespace korvane
