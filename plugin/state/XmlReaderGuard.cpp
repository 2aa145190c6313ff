#include "XmlReaderGuard.h"

#include <algorithm>
#include <cstring>

namespace korvane
{

namespace
{
using juce::CharPointer_ASCII;
using juce::CharacterFunctions;
using juce::juce_wchar;
using juce::String;

// Bytes in the UTF-8 sequence that a lead byte announces, counted the way
// CharPointer_UTF8 counts them; 0 for a byte that cannot start one.
size_t announcedSequenceLength (unsigned char lead)
{
    if (lead < 0x80)
        return 1;

    if (lead < 0xc0 || lead >= 0xfc)
        return 0;

    size_t length = 1;

    for (unsigned char bit = 0x40; (lead & bit) != 0; bit = static_cast<unsigned char> (bit >> 1))
        ++length;

    return length;
}

//==============================================================================
/** Follows the steps of juce::XmlDocument's reader over a text without
    building anything, to learn how deep the reader would recurse and whether
    it would step past the end of a text. It decodes the text with the same
    character pointer, so it sees what the reader sees (the framework counts
    "\xc0\xbc" as valid UTF-8 and reads it as '<'). Functions named like the
    reader's mirror them; readCharacterBlock and skipCData are parts of its
    readChildElements. The walk recurses as the reader does, but never deeper
    than the nesting limit: there it stops and calls the text unsafe. */
class ReaderWalk
{
public:
    bool isSafe (const String& text)
    {
        input = text.getCharPointer();

        if (! input.isEmpty() && parseHeader() && parseDTD())
            readNextElement (1);

        return ! unsafe;
    }

private:
    using Pointer = String::CharPointerType;

    Pointer input { nullptr };
    bool outOfData = false;
    bool unsafe = false;

    // Which text input walks: 0 the document, then one number per entity name read as elements.
    int buffer = 0;
    int buffersSeen = 0;

    // The reader searches for ';' again from every '&', which is quadratic on
    // a text of many; the walk remembers its last answer and stays linear.
    struct
    {
        int buffer = -1;
        const char* from = nullptr;
        const char* found = nullptr; // null: no ';' up to the end
        const char* stop = nullptr;  // where the search ended: the ';' or the end
    } lastSemicolonSearch;

    // What the reader's own searches for ';' would scan, in bytes. A text of
    // many '&' before one far ';' keeps the reader busy for seconds while
    // reading a few kilobytes; no saved state comes near this budget.
    static constexpr size_t semicolonSearchBudget = size_t { 1 } << 22;
    size_t semicolonSearchCost = 0;

    void giveUp()
    {
        unsafe = true;
        outOfData = true;
    }

    static bool isIdentifierChar (juce_wchar c) noexcept
    {
        // The reader's own table for the first 160 code points, then its rule.
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        // juce_wchar is wchar_t, signed on x86-64 and unsigned on arm64: compared
        // unsigned, a negative value stays out of the table on both.
        if (static_cast<juce::uint32> (c) < 160)
            return (legalChars[c >> 5] & (1u << (c & 31))) != 0;

        return CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Pointer findEndOfToken (Pointer p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    bool parseHeader()
    {
        skipNextWhiteSpace();

        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = CharacterFunctions::find (input, CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return false;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        return true;
    }

    bool parseDTD()
    {
        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            input += 9;

            for (int n = 1; n > 0;)
            {
                const auto c = readNextChar();

                if (outOfData)
                    return false;

                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
            }
        }

        return true;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeComment + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    const auto closeBracket = input.indexOf (CharPointer_ASCII ("?>"));

                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeBracket + 2;
                    continue;
                }
            }

            break;
        }
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                readEntity();
            }
            else
            {
                for (;;)
                {
                    const auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        return;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }
            }
        }
    }

    // Returns the element's existence as the reader returns its node.
    bool readNextElement (int depth)
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return false;
        }

        if (depth > maxXmlNestingDepth)
        {
            giveUp();
            return false;
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;
                readChildElements (depth);
                break;
            }

            if (isIdentifierChar (c))
            {
                input = findEndOfToken (input);
                skipNextWhiteSpace();

                if (readNextChar() != '=')
                    return true;

                skipNextWhiteSpace();

                if (*input == '"' || *input == '\'')
                {
                    readQuotedString();

                    if (unsafe)
                        return false;

                    continue;
                }
            }

            break;
        }

        return true;
    }

    void readChildElements (int depth)
    {
        for (;;)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return;

            if (*input == '<')
            {
                const auto c1 = input[1];

                if (c1 == '/')
                {
                    const auto closeTag = input.indexOf (static_cast<juce_wchar> ('>'));

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return;
                }

                if (c1 == '!' && CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                    skipCData();
                else if (! readNextElement (depth + 1) || unsafe)
                    return;
            }
            else
            {
                input = preWhitespaceInput;

                if (! readCharacterBlock (depth))
                    return;

                // A processing instruction followed by text ("<?pi?>x"): the
                // reader skips the instruction to find the text, rolls back to
                // include what it skipped, stops at the '<' it rolled back to
                // and starts over at the same place, for ever.
                if (input == preWhitespaceInput)
                {
                    giveUp();
                    return;
                }
            }
        }
    }

    void skipCData()
    {
        input += 9;

        for (;;)
        {
            const auto c0 = *input;

            if (c0 == 0)
            {
                outOfData = true;
                return;
            }

            if (c0 == ']' && input[1] == ']' && input[2] == '>')
            {
                input += 3;
                return;
            }

            ++input;
        }
    }

    // The text between elements; false where the reader returns from
    // readChildElements inside it.
    bool readCharacterBlock (int depth)
    {
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        return false;
                    }

                    input += closeComment + 3;
                    continue;
                }

                return true;
            }

            if (c == 0)
            {
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                // An unknown entity reads as its own name, and a name that
                // starts with '<' is read as elements: children of this one.
                const auto entity = readEntity();

                if (unsafe)
                    return false;

                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    const auto oldInput = input;
                    const auto oldOutOfData = outOfData;
                    const auto oldBuffer = buffer;

                    input = entity.getCharPointer();
                    outOfData = false;
                    buffer = ++buffersSeen;

                    while (readNextElement (depth + 1))
                    {
                    }

                    if (unsafe)
                        return false;

                    input = oldInput;
                    outOfData = oldOutOfData;
                    buffer = oldBuffer;
                }
            }
            else
            {
                for (;; ++input)
                {
                    auto nextChar = *input;

                    if (nextChar == '\r')
                    {
                        nextChar = '\n';

                        if (input[1] == '\n')
                            continue;
                    }

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return false;
                    }
                }
            }
        }
    }

    // What the reader appends for an escape; only a named entity's text matters.
    String readEntity()
    {
        ++input;

        for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = static_cast<int> (std::strlen (named));

            if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (named), length) == 0)
            {
                input += length;
                return "&";
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;

                for (int numChars = 0; input[0] != ';'; ++input)
                    if (CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                        break;

                // The reader steps over the character that ended the digits,
                // even when it is the end of the text.
                if (*input == 0)
                {
                    giveUp();
                    return {};
                }

                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                for (int numChars = 0;; ++input)
                {
                    if (input[0] == 0)
                        return {};

                    if (input[0] == ';' || ++numChars > 12)
                        break;
                }

                ++input;
            }

            return "&";
        }

        const auto* closingSemiColon = findSemicolon();

        if (closingSemiColon == nullptr)
        {
            outOfData = true;
            return "&";
        }

        const auto nameStart = input;
        input = Pointer (closingSemiColon);
        const String name (nameStart, input);
        ++input;
        return name;
    }

    // Where input.indexOf (';') finds it.
    const char* findSemicolon()
    {
        auto& last = lastSemicolonSearch;
        const auto* from = input.getAddress();

        if (last.buffer != buffer || from < last.from || (last.found != nullptr && from > last.found))
        {
            const auto index = input.indexOf (static_cast<juce_wchar> (';'));
            const auto* found = index < 0 ? nullptr : (input + index).getAddress();
            last = { buffer, from, found, found != nullptr ? found : from + std::strlen (from) };
        }

        semicolonSearchCost += static_cast<size_t> (last.stop - from);

        if (semicolonSearchCost > semicolonSearchBudget)
            giveUp();

        return last.found;
    }
};

bool declaresEntities (std::string_view text)
{
    // Entities can only be declared by a "<!ENTITY" token, which the reader matches ignoring case.
    constexpr std::string_view entityDeclaration = "<!entity";
    const auto matchesIgnoringCase = [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
    return std::search (text.begin(), text.end(), entityDeclaration.begin(), entityDeclaration.end(), matchesIgnoringCase)
           != text.end();
}
} // namespace

std::string replaceInvalidUtf8 (std::string_view text)
{
    constexpr std::string_view replacementCharacter = "\xef\xbf\xbd";
    std::string result;
    result.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        const auto length = announcedSequenceLength (static_cast<unsigned char> (text[i]));

        if (length > 0 && length <= text.size() - i
            && juce::CharPointer_UTF8::isValidString (text.data() + i, static_cast<int> (length)))
        {
            result.append (text.substr (i, length));
            i += length;
        }
        else
        {
            result.append (replacementCharacter);
            ++i;
        }
    }

    return result;
}

bool isSafeForXmlReader (std::string_view text)
{
    if (text.size() > maxXmlTextBytes
        || ! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size()))
        || declaresEntities (text))
        return false;

    return ReaderWalk().isSafe (String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

} // namespace korvane
