#pragma once

// What JUCE's own XML reader and number conversion make of a state's text,
// beside what the plug-in's reader makes of it: the oracle of the reader's
// differential test and fuzzer.

#include "state/StateReader.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test
{

/** A root element as names and values in the framework's strings. */
struct RootReading
{
    bool readable = false;
    juce::String rootName;
    std::vector<std::pair<juce::String, juce::String>> attributes;

    bool operator== (const RootReading& other) const
    {
        return readable == other.readable && rootName == other.rootName && attributes == other.attributes;
    }
};

inline juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

/** juce::parseXML over a text that replaceInvalidUtf8 has repaired. */
inline RootReading juceReading (const std::string& repairedText)
{
    RootReading reading;

    if (const auto xml = juce::parseXML (fromUtf8 (repairedText)))
    {
        reading.readable = true;
        reading.rootName = xml->getTagName();

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            reading.attributes.emplace_back (xml->getAttributeName (i), xml->getAttributeValue (i));
    }

    return reading;
}

inline RootReading ourReading (const StateTextReading& ours)
{
    RootReading reading;

    if (ours.document)
    {
        reading.readable = true;
        reading.rootName = fromUtf8 (ours.document->rootName);

        for (const auto& [name, value] : ours.document->attributes)
            reading.attributes.emplace_back (fromUtf8 (name), fromUtf8 (value));
    }

    return reading;
}

/** The verdicts for which the reader refuses a text that JUCE's reader would misread. */
inline bool juceWouldMisbehave (StateTextVerdict verdict)
{
    return verdict != StateTextVerdict::document && verdict != StateTextVerdict::unreadable;
}

/** Whether JUCE's getDoubleValue overflows a signed int on this text (an
    exponent of ten digits or more), which is undefined behaviour: the reader
    wraps around there as JUCE's release build does, StateReaderTest pins it. */
inline bool overflowsJucesExponent (const std::string& value)
{
    size_t digits = 0;

    for (size_t i = 0; i < value.size(); ++i)
    {
        const bool isDigit = value[i] >= '0' && value[i] <= '9';
        digits = isDigit ? digits + 1 : 0;

        if (digits >= 10 && value.find_last_of ("eE", i) != std::string::npos)
            return true;
    }

    return false;
}

/** The first attribute value whose number differs from JUCE's reading of it, or nullptr. */
inline const std::string* valueReadDifferently (const StateDocument& document)
{
    const auto same = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (a)) == 0; };

    for (const auto& [name, value] : document.attributes)
        if (! overflowsJucesExponent (value) && ! same (readStateNumber (value), fromUtf8 (value).getDoubleValue()))
            return &value;

    return nullptr;
}

/** The text with bytes outside printable ASCII written as \xNN. */
inline std::string printable (const std::string& text, size_t maxBytes = 300)
{
    std::string result;

    for (const unsigned char c : text.substr (0, maxBytes))
        result += c >= 0x20 && c < 0x7f ? std::string (1, static_cast<char> (c)) : juce::String::formatted ("\\x%02x", c).toStdString();

    return result;
}

} // namespace korvane::test
