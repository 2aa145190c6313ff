// Saving and loading of the processor's settings: one "settings" element whose
// attributes hold every parameter's normalised value, then metadata and any
// attributes a later version may have written.

#include "AudioProcessorKorvane.h"

#include "CLocaleFormat.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

namespace juce
{

namespace
{
constexpr int pluginVersion = KORVANE_BUILD_NUMBER;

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
// keeps the current value, unreadable text (including "nan") reads as 0, and
// the result is always a normalised value. Clamped as a double so that huge
// numbers never meet an out-of-range float conversion, and so that "-0" reads
// as +0: a switch stores its value as given and would save "-0.0000" for "-0.0".
float normalisedAttribute (const XmlElement& xml, const String& name, float current)
{
    const double value = xml.getDoubleAttribute (name, static_cast<double> (current));

    if (! (value > 0.0))
        return 0.0f;

    return value < 1.0 ? static_cast<float> (value) : 1.0f;
}

// The framework's XML reader recurses once per nested tag, expands entities
// declared in a DTD recursively (a self-referencing entity never ends) and
// slows down quadratically on some long inputs (0.7 s for 64 KB of "&a").
// A saved state is about 1.3 KB with two tags and no DTD, so text beyond
// these limits can only come from a damaged or hostile file and is treated
// as unreadable.
constexpr size_t maxStateTextBytes = 64 * 1024;
constexpr std::ptrdiff_t maxTagOpenings = 256;

bool isSafeToParse (std::string_view text)
{
    if (text.size() > maxStateTextBytes
        || ! CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size()))
        || std::count (text.begin(), text.end(), '<') > maxTagOpenings)
        return false;

    // Entities can only be declared by a "<!ENTITY" token, which the reader matches ignoring case.
    constexpr std::string_view entityDeclaration = "<!entity";
    const auto matchesIgnoringCase = [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
    return std::search (text.begin(), text.end(), entityDeclaration.begin(), entityDeclaration.end(), matchesIgnoringCase)
           == text.end();
}

// The framework's framing (magic, length, UTF-8 text), read as
// AudioProcessor::getXmlFromBinary reads it, but defensively: the block comes
// from a file anybody may have edited or cut short.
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

    // A length beyond the block reads what the block holds. The text ends at
    // its first zero byte, as the framework's string conversion ends it.
    const auto available = static_cast<size_t> (jmin (sizeInBytes - headerSize, static_cast<int> (declaredLength)));
    const char* start = bytes + headerSize;
    const std::string_view text (start, static_cast<size_t> (std::find (start, start + available, '\0') - start));

    if (text.empty() || ! isSafeToParse (text))
        return {};

    return parseXML (String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

// Moves every attribute of the root into the map (a later duplicate
// overwrites an earlier one), skipping empty names and values. Consumes the
// attributes from the front: indexed access walks a linked list, so reading
// them by index would take quadratic time on a long list.
void takeAttributes (XmlElement& settings, std::map<String, String>& destination)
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
            takeAttributes (*settings, stateAttributes);
        }
    }

    recalcRequested.store (true, std::memory_order_relaxed);
}

} // namespace juce
