#include "StateReader.h"

#include "StateBlockLayout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>

namespace korvane
{

namespace
{
using Char = int32_t; // a decoded character, as juce_wchar holds it on Linux

constexpr size_t notFound = std::string_view::npos;

//==============================================================================
/** A NUL-terminated text walked character by character with the steps of
    juce::CharPointer_UTF8: its decoding (which accepts overlong forms, so
    "\xc0\xbc" reads as '<' and "\xc0\x80" as a character 0), its forward step
    by the lead byte alone and its backward step over continuation bytes. */
struct Text
{
    std::string_view bytes; // bytes.data()[bytes.size()] is 0

    unsigned char byteAt (size_t p) const noexcept { return p < bytes.size() ? static_cast<unsigned char> (bytes[p]) : 0; }

    bool isEmptyAt (size_t p) const noexcept { return byteAt (p) == 0; }

    /** The character at p, and where getAndAdvance leaves the position. */
    std::pair<Char, size_t> decode (size_t p) const noexcept
    {
        const uint32_t lead = byteAt (p++);

        if (lead < 0x80)
            return { static_cast<Char> (lead), p };

        uint32_t mask = 0x7f, bit = 0x40, value = lead;
        int extra = 0;

        for (; (value & bit) != 0 && bit > 0x8; bit >>= 1, mask >>= 1)
            ++extra;

        value &= mask;

        for (; extra > 0 && (byteAt (p) & 0xc0) == 0x80; --extra)
            value = (value << 6) | (byteAt (p++) & 0x3f);

        return { static_cast<Char> (value), p };
    }

    Char at (size_t p) const noexcept { return decode (p).first; }

    size_t next (size_t p) const noexcept
    {
        const auto lead = byteAt (p++);

        if (lead >= 0x80)
            for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
                ++p;

        return p;
    }

    size_t previous (size_t p) const noexcept
    {
        for (int count = 0; p > 0 && (byteAt (--p) & 0xc0) == 0x80 && ++count < 4;)
        {
        }

        return p;
    }

    size_t advance (size_t p, int characters) const noexcept
    {
        while (--characters >= 0)
            p = next (p);

        return p;
    }

    /** The character `characters` after p, as CharPointer_UTF8's operator[] reads it. */
    Char ahead (size_t p, int characters) const noexcept { return at (advance (p, characters)); }

    /** CharacterFunctions::compareUpTo (p, ascii, length) == 0. */
    bool matches (size_t p, std::string_view ascii) const noexcept
    {
        for (const char expected : ascii)
        {
            const auto [c, after] = decode (p);

            if (c != static_cast<Char> (expected))
                return false;

            p = after;
        }

        return true;
    }
};

//==============================================================================
/** Where a search for a terminator ended last time, so that searching again
    from anywhere in the stretch it crossed costs nothing. */
struct SearchMemo
{
    size_t from = notFound;
    size_t stop = 0;
    size_t found = notFound;
};

/** A text being read and the memo of each search JUCE's reader makes in it. */
struct Buffer
{
    Text text;
    SearchMemo semicolon, greaterThan, commentEnd, instructionEnd;
};

bool isWhitespace (Char c) noexcept
{
    return std::iswspace (static_cast<wint_t> (c)) != 0;
}

Char upperCase (Char c) noexcept
{
    return static_cast<Char> (std::towupper (static_cast<wint_t> (c)));
}

bool isIdentifierChar (Char c) noexcept
{
    // XmlDocument's own table for the first 160 code points, then its rule.
    static constexpr std::array<uint32_t, 5> legalChars { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

    if (c < 160)
        return (legalChars[static_cast<size_t> (c) >> 5] & (1u << (c & 31))) != 0;

    return std::iswalnum (static_cast<wint_t> (c)) != 0 || c == '_' || c == '-' || c == ':' || c == '.';
}

int hexDigitValue (Char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

/** Appends a character as juce::CharPointer_UTF8::write encodes it: any
    32-bit value, values beyond U+10FFFF in four bytes with a wrapped lead. */
void appendCharacter (std::string& destination, uint32_t c)
{
    if (c == 0)
        return;

    if (c < 0x80)
    {
        destination += static_cast<char> (c);
        return;
    }

    int extraBytes = c >= 0x10000 ? 3 : (c >= 0x800 ? 2 : 1);
    destination += static_cast<char> ((0xffu << (7 - extraBytes)) | (c >> (extraBytes * 6)));

    while (--extraBytes >= 0)
        destination += static_cast<char> (0x80 | (0x3f & (c >> (extraBytes * 6))));
}

/** What a juce::String built from the characters between p and end holds:
    each character decoded and written again, ending at a character 0. */
std::string copyCharacters (const Text& text, size_t p, size_t end)
{
    std::string copy;

    while (p < end)
    {
        const auto [c, after] = text.decode (p);

        if (c == 0)
            break;

        appendCharacter (copy, static_cast<uint32_t> (c));
        p = after;
    }

    return copy;
}

/** Whether a character may be JUCE's reading of this ASCII letter or sign
    ignoring case: String::equalsIgnoreCase compares characters as they are
    and then upper-cased in the process locale. ASCII is taken in both cases
    whatever the locale, so that the answer covers every locale's. */
bool mayMatchIgnoringCase (Char c, char lowerCase)
{
    const auto upper = static_cast<Char> (lowerCase >= 'a' && lowerCase <= 'z' ? lowerCase - 'a' + 'A' : lowerCase);

    if (c == lowerCase || c == upper)
        return true;

    return c >= 0x80 && upperCase (c) == upperCase (lowerCase);
}

/** Whether the text holds "<!entity" as JUCE's reader of declarations would
    find it: character by character, decoded, in any letter case. */
bool declaresEntities (const Text& text)
{
    constexpr std::string_view declaration = "<!entity";

    for (size_t p = 0; ! text.isEmptyAt (p); p = text.next (p))
    {
        size_t q = p;
        size_t matched = 0;

        for (; matched < declaration.size() && ! text.isEmptyAt (q); ++matched)
        {
            const auto [c, after] = text.decode (q);

            if (! mayMatchIgnoringCase (c, declaration[matched]))
                break;

            q = after;
        }

        if (matched == declaration.size())
            return true;
    }

    return false;
}

//==============================================================================
/** JUCE 7.0.5's XmlDocument::parseDocumentElement over a repaired text, with
    its recursion turned into a stack of the element bodies being read. */
class XmlWalk
{
public:
    explicit XmlWalk (std::string_view text)
        : buffer { Text { text }, {}, {}, {}, {} } {}

    StateTextReading run()
    {
        if (declaresEntities (buffer.text))
            return { StateTextVerdict::declaresEntities, {} };

        if (! buffer.text.isEmptyAt (0) && parseHeader() && parseDTD())
            readDocumentElement();

        if (refusal)
            return { *refusal, {} };

        if (! rootFound || errorOccurred)
            return {};

        return { StateTextVerdict::document, std::move (document) };
    }

private:
    enum class Head
    {
        none,   // readNextElement returns nullptr
        closed, // returns an element without reading a body
        open,   // found '>': the body follows
    };

    enum class Block
    {
        ended,     // the character block stopped at a '<'
        returned,  // readChildElements returns from inside it
        suspended, // an entity name is being read as elements
    };

    /** One level of readChildElements, or the loop that reads an entity's
        name as elements; childDepth is the depth of the elements read in it. */
    struct Frame
    {
        bool readsEntity = false;
        int childDepth = 0;
        bool inCharacterBlock = false;
        size_t blockStart = 0;

        // For an entity: where the reader goes back to in the text around it.
        Buffer outer {};
        size_t outerInput = 0;
        bool outerOutOfData = false;
    };

    Buffer buffer;
    std::string entityText;         // what the last escape in a character block read as
    std::string entityElementsText; // an entity name being read as elements
    size_t input = 0;
    bool outOfData = false;
    bool errorOccurred = false;
    bool rootFound = false;
    std::optional<StateTextVerdict> refusal;
    std::vector<Frame> frames;
    StateDocument document;

    const Text& text() const noexcept { return buffer.text; }
    Char current() const noexcept { return text().at (input); }
    void step (int characters = 1) noexcept { input = text().advance (input, characters); }

    // XmlDocument::setLastError: an error that carries on clears the last one.
    void setError (bool carryOn) noexcept { errorOccurred = ! carryOn; }

    void refuse (StateTextVerdict why)
    {
        refusal = why;
        frames.clear();
    }

    Char readNextChar() noexcept
    {
        const auto [c, after] = text().decode (input);
        input = after;

        if (c == 0)
        {
            outOfData = true;
            input = text().previous (input);
        }

        return c;
    }

    /** CharacterFunctions::indexOf: the first match at or after p, ending at
        a character 0 (when stopAtZeroCharacter) or the end of the text. */
    size_t search (SearchMemo& memo, size_t p, std::string_view needle, bool stopAtZeroCharacter) const
    {
        if (memo.from != notFound && p >= memo.from && p <= memo.stop)
            return memo.found;

        size_t q = p;

        for (;;)
        {
            if (text().matches (q, needle))
            {
                memo = { p, q, q };
                return q;
            }

            const auto [c, after] = text().decode (q);

            if (stopAtZeroCharacter ? c == 0 : text().isEmptyAt (q))
            {
                memo = { p, q, notFound };
                return notFound;
            }

            q = after;
        }
    }

    size_t findSemicolon() { return search (buffer.semicolon, input, ";", false); }
    size_t findGreaterThan() { return search (buffer.greaterThan, input, ">", false); }
    size_t findCommentEnd() { return search (buffer.commentEnd, input, "-->", true); }
    size_t findInstructionEnd() { return search (buffer.instructionEnd, input, "?>", true); }

    size_t findEndOfToken (size_t p) const noexcept
    {
        while (isIdentifierChar (text().at (p)))
            p = text().next (p);

        return p;
    }

    bool atCommentStart() const noexcept
    {
        return current() == '<' && text().ahead (input, 1) == '!' && text().ahead (input, 2) == '-'
               && text().ahead (input, 3) == '-';
    }

    // Skips a comment whose "<!--" input is at; false when it never ends.
    bool skipComment()
    {
        step (4);
        const auto end = findCommentEnd();

        if (end == notFound)
            return false;

        input = text().advance (end, 3);
        return true;
    }

    //==============================================================================
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            while (isWhitespace (current()))
                step();

            if (text().isEmptyAt (input))
            {
                outOfData = true;
                return;
            }

            if (atCommentStart())
            {
                if (! skipComment())
                {
                    outOfData = true;
                    return;
                }

                continue;
            }

            if (current() == '<' && text().ahead (input, 1) == '?')
            {
                step (2);
                const auto end = findInstructionEnd();

                if (end == notFound)
                {
                    outOfData = true;
                    return;
                }

                input = text().advance (end, 2);
                continue;
            }

            return;
        }
    }

    bool parseHeader()
    {
        skipNextWhiteSpace();

        if (text().matches (input, "<?xml"))
        {
            // CharacterFunctions::find: ends only at the end of the text.
            auto end = input;

            while (! text().matches (end, "?>") && ! text().isEmptyAt (end))
                end = text().next (end);

            if (text().isEmptyAt (end))
                return false;

            input = text().advance (end, 2);
            skipNextWhiteSpace();
        }

        return true;
    }

    bool parseDTD()
    {
        if (text().matches (input, "<!DOCTYPE"))
        {
            step (9);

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

    //==============================================================================
    void readDocumentElement()
    {
        if (readElementHead (1) == Head::open)
            frames.push_back ({ false, 2 });

        while (! frames.empty())
        {
            if (frames.back().readsEntity)
                readEntityElement();
            else
                readChildStep();
        }
    }

    // XmlDocument::readNextElement up to the element's body.
    Head readElementHead (int depth)
    {
        skipNextWhiteSpace();

        if (outOfData || current() != '<')
            return Head::none;

        step();
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                setError (false);
                return Head::none;
            }
        }

        if (depth > maxStateNestingDepth)
        {
            refuse (StateTextVerdict::tooDeep);
            return Head::none;
        }

        const bool isRoot = depth == 1 && ! rootFound;

        if (isRoot)
        {
            rootFound = true;
            document.rootName.assign (text().bytes.substr (input, endOfToken - input));
        }

        input = endOfToken;
        return readAttributes (isRoot);
    }

    Head readAttributes (bool keep)
    {
        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = current();

            if (c == '/' && text().ahead (input, 1) == '>')
            {
                step (2);
                return Head::closed;
            }

            if (c == '>')
            {
                step();
                return Head::open;
            }

            if (! isIdentifierChar (c))
            {
                if (! outOfData)
                    setError (false);

                return Head::closed;
            }

            const auto nameStart = input;
            const auto nameEnd = findEndOfToken (input);
            input = nameEnd;
            skipNextWhiteSpace();

            if (readNextChar() != '=')
            {
                setError (false);
                return Head::closed;
            }

            skipNextWhiteSpace();

            if (current() != '"' && current() != '\'')
                return Head::closed;

            std::string value;
            readQuotedString (value);

            if (refusal)
                return Head::none;

            if (keep)
                document.attributes.emplace_back (text().bytes.substr (nameStart, nameEnd - nameStart), std::move (value));
        }
    }

    void readQuotedString (std::string& result)
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                return;

            input = text().previous (input);

            if (c == '&')
            {
                readEntity (result);

                if (refusal)
                    return;

                continue;
            }

            const auto start = input;

            for (;;)
            {
                const auto character = current();

                if (character == quote || character == '&')
                {
                    result.append (text().bytes.substr (start, input - start));

                    if (character == quote)
                    {
                        step();
                        return;
                    }

                    break;
                }

                if (character == 0)
                {
                    setError (false);
                    outOfData = true;
                    break;
                }

                step();
            }
        }
    }

    // XmlDocument::readEntity, input at the '&'.
    void readEntity (std::string& result)
    {
        step();

        static constexpr std::array<std::pair<std::string_view, char>, 5> named {
            { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } }
        };

        for (const auto& [name, character] : named)
        {
            if (matchesIgnoringCase (name))
            {
                step (static_cast<int> (name.size()));
                result += character;
                return;
            }
        }

        if (current() == '#')
        {
            step();
            readCharacterReference (result);
            return;
        }

        const auto semicolon = findSemicolon();

        if (semicolon == notFound)
        {
            outOfData = true;
            result += '&';
            return;
        }

        // No entity is declared, so every other name reads as itself.
        result += copyCharacters (text(), input, semicolon);
        input = text().next (semicolon);
        setError (true);
    }

    // CharacterFunctions::compareIgnoreCaseUpTo (input, lowerCaseAscii).
    bool matchesIgnoringCase (std::string_view lowerCaseAscii) const noexcept
    {
        auto p = input;

        for (const char expected : lowerCaseAscii)
        {
            const auto [c, after] = text().decode (p);

            if (c != static_cast<Char> (expected) && upperCase (c) != upperCase (expected))
                return false;

            p = after;
        }

        return true;
    }

    // After "&#": the digits, and the character they name.
    void readCharacterReference (std::string& result)
    {
        int64_t charCode = 0;

        if (current() == 'x' || current() == 'X')
        {
            step();

            for (int numChars = 0; current() != ';'; step())
            {
                const auto hexValue = hexDigitValue (current());

                if (hexValue < 0 || ++numChars > 8)
                {
                    setError (true);
                    break;
                }

                charCode = (charCode << 4) | hexValue;
            }

            // JUCE steps over the character that ended the digits, even the
            // terminating zero, and reads on beyond the text.
            if (text().isEmptyAt (input))
            {
                refuse (StateTextVerdict::escapeRunsOffTheEnd);
                return;
            }

            step();
        }
        else if (current() >= '0' && current() <= '9')
        {
            for (int numChars = 0;; step())
            {
                const auto c = current();

                if (c == 0)
                {
                    setError (true);
                    return;
                }

                if (c == ';')
                    break;

                if (++numChars > 12)
                {
                    setError (true);
                    break;
                }

                charCode = charCode * 10 + (c - '0');
            }

            step();
        }
        else
        {
            setError (true);
            result += '&';
            return;
        }

        appendCharacter (result, static_cast<uint32_t> (static_cast<uint64_t> (charCode)));
    }

    //==============================================================================
    // One turn of XmlDocument::readChildElements' loop, or the rest of a
    // character block that an entity's elements interrupted.
    void readChildStep()
    {
        auto& frame = frames.back();

        if (! frame.inCharacterBlock)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
            {
                setError (false);
                frames.pop_back();
                return;
            }

            if (current() == '<')
            {
                readTagInBody (frame.childDepth);
                return;
            }

            input = preWhitespaceInput;
            frame.inCharacterBlock = true;
            frame.blockStart = input;
        }

        const auto blockStart = frame.blockStart;
        const auto childDepth = frame.childDepth;
        const auto block = readCharacterBlock (childDepth);

        if (block == Block::suspended || refusal)
            return;

        if (block == Block::returned)
        {
            frames.pop_back();
            return;
        }

        frames.back().inCharacterBlock = false;

        // A processing instruction before text: skipping it found the text,
        // the block rolled back to include what was skipped and stopped at
        // the instruction's '<'. JUCE's reader goes round this for ever.
        if (input == blockStart)
            refuse (StateTextVerdict::readerWouldLoop);
    }

    // A '<' in an element's body: the close tag, a CDATA section or a child.
    void readTagInBody (int childDepth)
    {
        const auto c1 = text().ahead (input, 1);

        if (c1 == '/')
        {
            if (const auto closeTag = findGreaterThan(); closeTag != notFound)
                input = text().next (closeTag);

            frames.pop_back();
            return;
        }

        if (c1 == '!' && text().matches (text().advance (input, 2), "[CDATA["))
        {
            skipCData();
            return;
        }

        const auto head = readElementHead (childDepth);

        if (head == Head::none)
        {
            if (! refusal)
                frames.pop_back();
        }
        else if (head == Head::open)
        {
            frames.push_back ({ false, childDepth + 1 });
        }
    }

    void skipCData()
    {
        step (9);

        for (;; step())
        {
            if (current() == 0)
            {
                setError (false);
                outOfData = true;
                return;
            }

            if (current() == ']' && text().ahead (input, 1) == ']' && text().ahead (input, 2) == '>')
            {
                step (3);
                return;
            }
        }
    }

    Block readCharacterBlock (int childDepth)
    {
        for (;;)
        {
            const auto c = current();

            if (c == '<')
            {
                if (! atCommentStart())
                    return Block::ended;

                if (! skipComment())
                {
                    setError (false);
                    outOfData = true;
                    return Block::returned;
                }

                continue;
            }

            if (c == 0)
            {
                setError (false);
                outOfData = true;
                return Block::returned;
            }

            if (c == '&')
            {
                entityText.clear();
                readEntity (entityText);

                if (refusal)
                    return Block::returned;

                if (startsElements (entityText))
                {
                    beginEntityElements (childDepth);
                    return Block::suspended;
                }

                continue;
            }

            if (! skipText())
                return Block::returned;
        }
    }

    // Plain text up to the next '<' or '&'; false at the end of the text.
    bool skipText()
    {
        for (;; step())
        {
            auto c = current();

            if (c == '\r')
            {
                c = '\n';

                if (text().ahead (input, 1) == '\n')
                    continue;
            }

            if (c == '<' || c == '&')
                return true;

            if (c == 0)
            {
                setError (false);
                outOfData = true;
                return false;
            }
        }
    }

    // An unknown entity whose name starts with '<' is read as elements.
    static bool startsElements (const std::string& entity)
    {
        const Text name { entity };
        return name.at (0) == '<' && name.ahead (0, 1) != 0;
    }

    void beginEntityElements (int childDepth)
    {
        Frame frame;
        frame.readsEntity = true;
        frame.childDepth = childDepth;
        frame.outer = buffer;
        frame.outerInput = input;
        frame.outerOutOfData = outOfData;

        // These never nest: a name ends at the first ';', so the text read
        // as elements holds none and starts no entity name of its own.
        entityElementsText = entityText;
        buffer = Buffer {};
        buffer.text.bytes = entityElementsText;
        input = 0;
        outOfData = false;
        frames.push_back (std::move (frame));
    }

    void readEntityElement()
    {
        const auto childDepth = frames.back().childDepth;
        const auto head = readElementHead (childDepth);

        if (refusal)
            return;

        if (head == Head::open)
        {
            frames.push_back ({ false, childDepth + 1 });
            return;
        }

        if (head == Head::closed)
            return;

        const auto& frame = frames.back();
        buffer = frame.outer;
        input = frame.outerInput;
        outOfData = frame.outerOutOfData;
        frames.pop_back();
    }
};

//==============================================================================
// Bytes in the UTF-8 sequence that a lead byte announces, counted the way
// CharPointer_UTF8 counts them; 0 for a byte that cannot start one.
size_t announcedSequenceLength (unsigned char lead)
{
    if (lead < 0x80)
        return 1;

    if (lead < 0xc0 || lead >= 0xf8)
        return 0;

    return lead < 0xe0 ? 2 : (lead < 0xf0 ? 3 : 4);
}

// As CharPointer_UTF8::isValidString judges one sequence: continuation bytes
// complete it, and a four-byte one stays within U+10FFFF (overlong forms and
// surrogates pass).
bool isWellFormedSequence (std::string_view sequence)
{
    uint32_t value = static_cast<unsigned char> (sequence[0]) & (0x7fu >> sequence.size());

    for (size_t i = 1; i < sequence.size(); ++i)
    {
        const auto byte = static_cast<unsigned char> (sequence[i]);

        if ((byte & 0xc0) != 0x80)
            return false;

        value = (value << 6) | (byte & 0x3fu);
    }

    return sequence.size() < 4 || value <= 0x10ffff;
}

//==============================================================================
// CharacterFunctions::readDoubleValue (the strtod path): the significant
// digits, the point and the exponent are copied into a short buffer that
// strtod reads in the C locale.
class NumberReader
{
public:
    explicit NumberReader (std::string_view utf8)
        : text { utf8 } {}

    double read()
    {
        constexpr auto inf = std::numeric_limits<double>::infinity();

        while (isWhitespace (text.at (p)))
            p = text.next (p);

        bool isNegative = false;
        auto c = text.at (p);

        if (c == '-' || c == '+')
        {
            if (c == '-')
            {
                isNegative = true;
                put ('-');
            }

            p = text.next (p);
            c = text.at (p);
        }

        if (c == 'n' || c == 'N')
            return lettersFollow ('a', 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

        if (c == 'i' || c == 'I')
            return lettersFollow ('n', 'f') ? (isNegative ? -inf : inf) : 0.0;

        if (! copyDigits())
            return 0.0;

        c = text.at (p);

        if (c == 'e' || c == 'E')
        {
            if (const auto infinite = copyExponent(); infinite != 0)
                return infinite > 0 ? (isNegative ? -inf : inf) : (isNegative ? -0.0 : 0.0);
        }
        else if (extraExponent > 0)
        {
            put ('e');
            putExponentDigits (extraExponent);
        }

        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
        return strtod_l (buffer.data(), nullptr, cLocale);
    }

private:
    static constexpr int maxSignificantDigits = 17 + 1;

    Text text;
    size_t p = 0;
    std::array<char, maxSignificantDigits + 7 + 1> buffer {};
    size_t written = 0;
    int numSigFigs = 0;
    int extraExponent = 0;

    void put (char c) noexcept { buffer[written++] = c; }

    bool isDigitAt (size_t q) const noexcept { return text.byteAt (q) >= '0' && text.byteAt (q) <= '9'; }

    bool lettersFollow (char second, char third) const noexcept
    {
        const auto matches = [] (Char c, char lower) { return c == lower || c == lower - 'a' + 'A'; };
        return matches (text.ahead (p, 1), second) && matches (text.ahead (p, 2), third);
    }

    // False when the text holds no digit that counts: it reads as 0.
    bool copyDigits()
    {
        bool decimalPointFound = false, leadingZeros = false;

        for (;;)
        {
            if (isDigitAt (p))
            {
                const auto digit = static_cast<char> (text.byteAt (p) - '0');
                p = text.next (p);

                if (numSigFigs >= maxSignificantDigits)
                {
                    extraExponent += decimalPointFound ? 0 : 1;
                    continue;
                }

                if (! decimalPointFound && numSigFigs == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }

                put (static_cast<char> ('0' + digit));
                ++numSigFigs;
            }
            else if (! decimalPointFound && text.at (p) == '.')
            {
                p = text.next (p);
                put ('.');
                decimalPointFound = true;
            }
            else
            {
                return leadingZeros || numSigFigs > 0;
            }
        }
    }

    // Copies the exponent; +1 or -1 when it is beyond a double's range.
    int copyExponent()
    {
        put ('e');
        bool positive = true;
        p = text.next (p);

        if (const auto sign = text.at (p); sign == '-' || sign == '+')
        {
            positive = sign == '+';
            p = text.next (p);
        }

        // Accumulated with wrap-around, as the 32-bit arithmetic it copies behaves.
        uint32_t exponent = 0;

        for (; isDigitAt (p); p = text.next (p))
        {
            const auto digit = static_cast<uint32_t> (text.byteAt (p) - '0');

            if (digit != 0 || exponent != 0)
                exponent = exponent * 10 + digit;
        }

        const auto total = static_cast<int32_t> (static_cast<uint32_t> (extraExponent) + (positive ? exponent : 0u - exponent));

        if (total < std::numeric_limits<double>::min_exponent10 - 1)
            return -1;

        if (total > std::numeric_limits<double>::max_exponent10 + 1)
            return 1;

        if (total < 0)
            put ('-');

        putExponentDigits (total < 0 ? -total : total);
        return 0;
    }

    void putExponentDigits (int exponent) noexcept
    {
        for (int divisor = 100; divisor > 1; divisor /= 10)
        {
            const auto digit = exponent / divisor;
            put (static_cast<char> ('0' + digit));
            exponent -= digit * divisor;
        }

        put (static_cast<char> ('0' + exponent));
    }
};
} // namespace

//==============================================================================
std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes)
{
    constexpr auto headerSize = static_cast<int> (stateBlockHeaderSize);

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto littleEndian = [bytes] (size_t at) {
        return static_cast<uint32_t> (bytes[at]) | static_cast<uint32_t> (bytes[at + 1]) << 8
               | static_cast<uint32_t> (bytes[at + 2]) << 16 | static_cast<uint32_t> (bytes[at + 3]) << 24;
    };

    if (littleEndian (0) != stateBlockMagic)
        return {};

    const auto declaredLength = static_cast<int32_t> (littleEndian (4));

    if (declaredLength <= 0)
        return {};

    // A length beyond the block reads what the block holds; the text ends at
    // its first zero byte, as the framework's string conversion ends it.
    const auto available = static_cast<size_t> (std::min (sizeInBytes - headerSize, static_cast<int> (declaredLength)));
    const auto* start = reinterpret_cast<const char*> (bytes + headerSize);
    const std::string_view text (start, static_cast<size_t> (std::find (start, start + available, '\0') - start));

    if (text.empty())
        return {};

    return text;
}

std::string replaceInvalidUtf8 (std::string_view text)
{
    constexpr std::string_view replacementCharacter = "\xef\xbf\xbd";
    std::string result;
    result.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        const auto length = announcedSequenceLength (static_cast<unsigned char> (text[i]));

        if (length > 0 && length <= text.size() - i && isWellFormedSequence (text.substr (i, length)))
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

StateTextReading readStateText (std::string_view utf8Text)
{
    return XmlWalk (utf8Text).run();
}

double readStateNumber (std::string_view utf8Text)
{
    return NumberReader (utf8Text).read();
}

} // namespace korvane
