#pragma once

// The two oracles of the state reader's differential test and fuzzer: expat
// judges whether a text is well-formed XML, and JUCE's own XML reader and
// number conversion, which read every state before the plug-in's reader,
// give the values. `checkReading` holds the reader to both.

#include "state/StateBlockLayout.h"
#include "state/StateNumber.h"
#include "state/StateReader.h"

#include <juce_core/juce_core.h>

#include <expat.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <regex>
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

inline RootReading ourReading (const std::optional<StateDocument>& document)
{
    RootReading reading;

    if (document)
    {
        reading.readable = true;
        reading.rootName = fromUtf8 (document->rootName);

        for (const auto& [name, value] : document->attributes)
            reading.attributes.emplace_back (fromUtf8 (name), fromUtf8 (value));
    }

    return reading;
}

/** The text of a fuzzer's input: a state block's, when it is one, else the bytes up to the first zero. */
inline std::string textOfInput (const void* data, size_t size)
{
    if (size > stateBlockHeaderSize && size <= static_cast<size_t> (std::numeric_limits<int>::max()))
        if (const auto text = stateBlockText (data, static_cast<int> (size)))
            return std::string (*text);

    const std::string raw (static_cast<const char*> (data), size);
    return raw.substr (0, raw.find ('\0'));
}

//==============================================================================
/** What expat makes of a text, read as UTF-8 whatever it declares. */
struct ExpatJudgement
{
    bool wellFormed = false;
    bool hasDocumentType = false;
    XML_Error error = XML_ERROR_NONE;
    size_t errorOffset = 0;
};

inline ExpatJudgement expatJudgement (const std::string& text)
{
    ExpatJudgement judgement;
    const auto parser = XML_ParserCreate ("UTF-8");
    XML_SetUserData (parser, &judgement);
    XML_SetStartDoctypeDeclHandler (parser, [] (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<ExpatJudgement*> (user)->hasDocumentType = true;
    });

    judgement.wellFormed = XML_Parse (parser, text.data(), static_cast<int> (text.size()), XML_TRUE) == XML_STATUS_OK;
    judgement.error = XML_GetErrorCode (parser);
    judgement.errorOffset = static_cast<size_t> (std::max<XML_Index> (0, XML_GetCurrentByteIndex (parser)));
    XML_ParserFree (parser);
    return judgement;
}

/** The character reference at p ("&#65;", "&#x41;"), or -1. */
inline long characterReferenceAt (const std::string& text, size_t p)
{
    if (text.compare (p, 2, "&#") != 0)
        return -1;

    const bool hex = text.compare (p + 2, 1, "x") == 0;
    const auto digits = p + (hex ? 3 : 2);
    const auto end = text.find (';', digits);

    if (end == std::string::npos || end == digits || end - digits > 8)
        return -1;

    return std::strtol (text.substr (digits, end - digits).c_str(), nullptr, hex ? 16 : 10);
}

/** Where expat takes what XML 1.0 refuses: an empty version in the declaration. */
inline bool expatTakesAnEmptyVersion (const std::string& text)
{
    static const std::regex emptyVersion (R"(^<\?xml\s+version\s*=\s*(""|''))");
    return std::regex_search (text, emptyVersion);
}

/** Where the reader reads, by design, what XML 1.0 refuses: an attribute
    named twice, and a character reference to any character but 0, as the
    framework's writer makes for control characters. Expat stops at the
    first of these, so it says nothing about the rest of the text. */
inline bool expatStopsAtWhatTheReaderAccepts (const std::string& text, const ExpatJudgement& judgement)
{
    if (judgement.error == XML_ERROR_DUPLICATE_ATTRIBUTE)
        return true;

    const auto code = characterReferenceAt (text, judgement.errorOffset);
    return judgement.error == XML_ERROR_BAD_CHAR_REF && code > 0 && code <= 0x10ffff;
}

/** The characters beyond ASCII in a text, as JUCE decodes them. */
inline std::vector<char32_t> charactersBeyondAscii (const std::string& text)
{
    std::vector<char32_t> characters;
    const auto decoded = fromUtf8 (text);
    const auto utf32 = decoded.toUTF32();

    for (auto p = utf32.getAddress(); *p != 0; ++p)
        if (*p >= 0x80)
            characters.push_back (static_cast<char32_t> (*p));

    return characters;
}

/** Whether expat's names (from XML's fourth edition) and the reader's
    (fifth edition) agree on every character of the text: ASCII, the
    replacement character, surrogates and the two non-characters U+FFFE and
    U+FFFF, and a few that both editions class alike. */
inline bool namesAgreeBetweenEditions (const std::string& text)
{
    const std::u32string agreed = U"\u00e9\u0131\u65e5\u672c\u00b7\u00a0\u2003\u263a\ufffd";

    const auto isNoCharacter = [] (char32_t c) { return (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff; };

    for (const auto c : charactersBeyondAscii (text))
        if (agreed.find (c) == std::u32string::npos && ! isNoCharacter (c))
            return false;

    return true;
}

//==============================================================================
/** Whether JUCE's reader differs from XML on this well-formed text by its own
    rules, so that it is no oracle for it: a name character beyond ASCII that
    the process locale does not call alphanumeric (JUCE's rule for names), or
    a character reference of more digits than JUCE reads. */
inline bool juceReadsOtherwiseThanXml (const std::string& text)
{
    for (const auto c : charactersBeyondAscii (text))
        if (c != 0xfffd && std::iswalnum (static_cast<wint_t> (c)) == 0)
            return true;

    for (auto p = text.find ("&#"); p != std::string::npos; p = text.find ("&#", p + 1))
    {
        const auto digits = text.find_first_not_of ("0123456789abcdefABCDEFx", p + 2) - p - 2;

        if (digits > 8)
            return true;
    }

    return false;
}

/** Whether JUCE's reader would go round for ever on this well-formed text:
    inside an element, a processing instruction followed by text. */
inline bool juceWouldLoop (const std::string& text)
{
    for (auto p = text.find ("?>"); p != std::string::npos; p = text.find ("?>", p + 1))
    {
        auto q = p + 2;

        for (;;)
        {
            q = std::min (text.find_first_not_of (" \t\r\n", q), text.size());

            const bool comment = text.compare (q, 4, "<!--") == 0;

            if (! comment && text.compare (q, 2, "<?") != 0)
                break;

            const auto end = text.find (comment ? "-->" : "?>", q);

            if (end == std::string::npos)
                return true; // not known: JUCE is not asked

            q = end + (comment ? 3 : 2);
        }

        if (q < text.size() && text[q] != '<')
            return true;
    }

    return false;
}

/** Whether JUCE's getDoubleValue overflows a signed int on this text (an
    exponent of ten digits or more), which is undefined behaviour: the number
    reader wraps around there as JUCE's release build does, and its test pins it. */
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

//==============================================================================
/** How one text fared against the oracles; an empty failure means it passed. */
struct ReadingCheck
{
    bool readable = false;
    bool judgedByExpat = false;
    bool comparedWithJuce = false;
    std::string failure;
};

/** Reads a text that replaceInvalidUtf8 has repaired and holds the reading to
    the oracles: it is a document exactly when expat finds the text
    well-formed and without a document type (where expat's verdict applies),
    and a document holds what JUCE's reader finds, every value reading as the
    same number (where JUCE's reader is an oracle and terminates). */
inline ReadingCheck checkReading (const std::string& repaired)
{
    ReadingCheck check;
    const auto ours = readStateText (repaired);
    check.readable = ours.has_value();

    const auto expat = expatJudgement (repaired);

    if (namesAgreeBetweenEditions (repaired) && ! expatStopsAtWhatTheReaderAccepts (repaired, expat)
        && ! expatTakesAnEmptyVersion (repaired))
    {
        check.judgedByExpat = true;
        const bool expected = expat.wellFormed && ! expat.hasDocumentType;

        if (check.readable != expected)
            check.failure = std::string ("the reader finds ") + (check.readable ? "a document" : "none") + ", expat "
                            + (expat.wellFormed ? "a well-formed text" : XML_ErrorString (expat.error))
                            + (expat.hasDocumentType ? " with a document type" : "");
    }

    if (ours && check.failure.empty() && ! juceReadsOtherwiseThanXml (repaired) && ! juceWouldLoop (repaired))
    {
        check.comparedWithJuce = true;

        if (! (ourReading (ours) == juceReading (repaired)))
            check.failure = "JUCE's reader finds other attributes or none";
        else if (const auto* value = valueReadDifferently (*ours))
            check.failure = "JUCE reads the number of \"" + printable (*value) + "\" otherwise";
    }

    return check;
}

} // namespace korvane::test
