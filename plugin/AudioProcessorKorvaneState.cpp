// Saving and loading of the processor's settings: one "settings" element whose
// attributes hold every parameter's normalised value, then metadata and any
// attributes a later version may have written.

#include "AudioProcessorKorvane.h"

#include "CLocaleFormat.h"

#include <cmath>
#include <ctime>

namespace juce
{

namespace
{
constexpr int pluginVersion = 291;

String currentUtcTimestamp()
{
    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    char text[64] = {};

    if (gmtime_r (&now, &utc) != nullptr)
        std::strftime (text, sizeof (text), "%FT%TZ", &utc);

    return String (text);
}

String wholeSampleRate (double rate)
{
    if (! std::isfinite (rate))
        return "0";

    return String (static_cast<int64> (std::trunc (jlimit (-9.0e18, 9.0e18, rate))));
}

// Reads a parameter attribute the way the state format defines it: absent
// keeps the current value, unreadable text reads as 0, and the result is
// always a normalised value.
float normalisedAttribute (const XmlElement& xml, const String& name, float current)
{
    const auto value = static_cast<float> (xml.getDoubleAttribute (name, static_cast<double> (current)));
    return std::isnan (value) ? 0.0f : jlimit (0.0f, 1.0f, value);
}

// The framework's framing (magic, length, UTF-8 text), read defensively: the
// block comes from a file anybody may have edited or cut short.
std::unique_ptr<XmlElement> readSettingsDocument (const void* data, int sizeInBytes)
{
    constexpr uint32 magic = 0x21324356;
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto declaredLength = static_cast<int32> (ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    const int length = jmin (sizeInBytes - headerSize, static_cast<int> (declaredLength));
    const char* text = bytes + headerSize;

    if (! CharPointer_UTF8::isValidString (text, length))
        return {};

    // Only the outer element is read: the settings live in its attributes,
    // and skipping the content keeps hostile nesting from exhausting the stack.
    XmlDocument document (String::fromUTF8 (text, length));
    return document.getDocumentElement (true);
}
} // namespace

String AudioProcessorKorvane::trailingPathPart (const String& executablePath)
{
    const String path = executablePath.replaceCharacter ('\\', '/');

    StringArray pieces;
    int start = 0;

    for (int slash = path.indexOfChar ('/'); slash >= 0; slash = path.indexOfChar (start, '/'))
    {
        pieces.add (path.substring (start, slash));
        start = slash + 1;
    }

    if (start < path.length())
        pieces.add (path.substring (start));

    const int n = pieces.size();

    if (n <= 1)
        return {};

    const int first = jmax (n / 2, 1);
    return pieces.joinIntoString ("/", first, n - first);
}

void AudioProcessorKorvane::refreshMetadata()
{
    const auto hostPath = File::getSpecialLocation (File::hostApplicationPath).getFullPathName();

    stateAttributes["plugin"] = getName();
    stateAttributes["pluginversion"] = String (pluginVersion);
    stateAttributes["date_modified"] = currentUtcTimestamp();
    stateAttributes["daw"] = trailingPathPart (hostPath);
    stateAttributes["samplerate"] = wholeSampleRate (getSampleRate());
    stateAttributes["username"] = SystemStats::getFullUserName();
}

void AudioProcessorKorvane::getStateInformation (MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    refreshMetadata();
    XmlElement settings ("settings");

    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
        {
            const auto value = static_cast<double> (parameter->getValue());
            settings.setAttribute (withId->paramID, String (korvane::formatInCLocale ("%.4f", value)));
            stateAttributes.erase (withId->paramID);
        }
    }

    for (const auto& [name, value] : stateAttributes)
        settings.setAttribute (name, value);

    destData.reset();
    copyXmlToBinary (settings, destData);
}

void AudioProcessorKorvane::setStateInformation (const void* data, int sizeInBytes)
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        const auto settings = readSettingsDocument (data, sizeInBytes);

        if (settings != nullptr && settings->getTagName().equalsIgnoreCase ("settings"))
        {
            for (auto* parameter : getParameters())
                if (auto* withId = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
                    parameter->setValue (normalisedAttribute (*settings, withId->paramID, parameter->getValue()));

            stateAttributes.clear();

            for (int i = 0; i < settings->getNumAttributes(); ++i)
            {
                const auto name = settings->getAttributeName (i);
                const auto value = settings->getAttributeValue (i);

                if (name.isNotEmpty() && value.isNotEmpty())
                    stateAttributes[name] = value;
            }
        }
    }

    recalcRequested.store (true, std::memory_order_relaxed);
}

} // namespace juce
