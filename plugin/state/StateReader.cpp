/*
 * Parses a whole XML text strictly and hands back the root element's name and attributes, or
 * nothing at the first broken rule. The free functions decode and classify characters; XmlReader
 * uses them to move one position, pos, through the text. read() takes the optional declaration,
 * comments and instructions, the root with its content, then more comments and instructions, and
 * accepts only if that reaches the end. Content below the root is checked by the same steps, but
 * its text goes to a scratch string. Each step expects pos where its caller left it.
 */
#include "StateReader.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvane
{

namespace
{
// Lies outside the ranges that the character tests below accept, so their callers need no separate
// check for a failed decoding.
constexpr char32_t notACharacter = 0xffffffff;

struct Decoded
{
    char32_t character;
    size_t length;
};

/** The character at p in strict UTF-8: shortest forms only, no surrogates,
    nothing beyond U+10FFFF; notACharacter (one byte long) otherwise. */
Decoded decodeAt (std::string_view text, size_t p) noexcept
{
    if (p >= text.size())
        return { notACharacter, 0 };

    const auto lead = static_cast<unsigned char> (text[p]);

    if (lead < 0x80)
        return { lead, 1 };

    // The lead byte gives the length; 0 marks a byte that cannot start a character. For e2 82 ac
    // the length is 3 and the lead leaves 2, then 2 << 6 | 2 is 0x82 and 0x82 << 6 | 0x2c is
    // 0x20ac. A sequence that would run past the end is refused before its other bytes are read.
    const size_t length = lead >= 0xf8 ? 0 : (lead >= 0xf0 ? 4 : (lead >= 0xe0 ? 3 : (lead >= 0xc0 ? 2 : 0)));
    char32_t c = length == 0 || length > text.size() - p ? notACharacter : lead & (0x7fu >> length);

    for (size_t i = 1; i < length && c != notACharacter; ++i)
    {
        const auto byte = static_cast<unsigned char> (text[p + i]);
        c = (byte & 0xc0) == 0x80 ? (c << 6) | (byte & 0x3fu) : notACharacter;
    }

    // Indexed by length, the smallest character that needs that many bytes: c0 af decodes to 0x2f,
    // which is below 0x80, and is refused.
    static constexpr std::array<char32_t, 5> shortest { 0, 0, 0x80, 0x800, 0x10000 };

    if (c == notACharacter || c < shortest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return { notACharacter, 1 };

    return { c, length };
}

bool isXmlCharacter (char32_t c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAsciiLetter (char32_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit (char32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isNameStartCharacter (char32_t c) noexcept
{
    if (c < 0x80)
        return isAsciiLetter (c) || c == '_' || c == ':';

    // U+FFFD is left out: in a repaired text it stands for bytes that were not text.
    static constexpr std::array<std::pair<char32_t, char32_t>, 12> ranges { {
        { 0xc0, 0xd6 },
        { 0xd8, 0xf6 },
        { 0xf8, 0x2ff },
        { 0x370, 0x37d },
        { 0x37f, 0x1fff },
        { 0x200c, 0x200d },
        { 0x2070, 0x218f },
        { 0x2c00, 0x2fef },
        { 0x3001, 0xd7ff },
        { 0xf900, 0xfdcf },
        { 0xfdf0, 0xfffc },
        { 0x10000, 0xeffff },
    } };

    return std::any_of (ranges.begin(), ranges.end(), [c] (const auto& range) { return c >= range.first && c <= range.second; });
}

bool isNameCharacter (char32_t c) noexcept
{
    return isNameStartCharacter (c) || isDigit (c) || c == '-' || c == '.' || c == 0xb7 || (c >= 0x300 && c <= 0x36f)
           || (c >= 0x203f && c <= 0x2040);
}

int digitValue (char c, int base) noexcept
{
    const int value = isDigit (static_cast<char32_t> (c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')            ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')            ? c - 'A' + 10
                                                          : 99;
    // 99 is above both bases in use, so one comparison turns away foreign characters as well as a
    // letter in a decimal number, where 'a' would be 10.
    return value < base ? value : -1;
}

/** Appends a character as UTF-8, surrogates in their three-byte form as the framework writes them. */
void appendCharacter (std::string& destination, char32_t c)
{
    const int extraBytes = c >= 0x10000 ? 3 : (c >= 0x800 ? 2 : (c >= 0x80 ? 1 : 0));

    if (extraBytes == 0)
    {
        destination += static_cast<char> (c);
        return;
    }

    // The cast drops the bits shifted above the low eight, leaving c0, e0 or f0 to mark the
    // length. U+20AC has two extra bytes and comes out as e2 82 ac.
    destination += static_cast<char> ((0xffu << (7 - extraBytes)) | (c >> (extraBytes * 6)));

    for (int i = extraBytes - 1; i >= 0; --i)
        destination += static_cast<char> (0x80 | (0x3f & (c >> (i * 6))));
}

//==============================================================================
/** One well-formed XML 1.0 document, read front to back. Each step returns
    false as soon as the text breaks a rule; nothing is read after that. */
class XmlReader
{
public:
    explicit XmlReader (std::string_view textToRead)
        : text (textToRead) {}

    std::optional<StateDocument> read()
    {
        // "<?xml" is a declaration only at the very start and with white space after it; "<?xml-a"
        // is left to skipMisc as an instruction.
        const bool declared = startsWith ("<?xml") && text.size() > 5 && isSpace (text[5]);

        if ((declared && ! readDeclaration()) || ! skipMisc())
            return {};

        // A document type declaration ("<!DOCTYPE") is no element: refused here.
        if (! readElements() || ! skipMisc() || pos != text.size())
            return {};

        return std::move (document);
    }

private:
    std::string_view text;
    size_t pos = 0;
    StateDocument document;
    std::vector<size_t> openElements; // where each name starts: half the memory of views
    std::string skippedValue;

    // By hand: the strings are short, and calling memcmp for each took a quarter of the time.
    bool startsWith (std::string_view s) const noexcept
    {
        size_t i = 0;

        while (i < s.size() && pos + i < text.size() && text[pos + i] == s[i])
            ++i;

        return i == s.size();
    }

    bool consume (std::string_view s) noexcept
    {
        if (! startsWith (s))
            return false;

        pos += s.size();
        return true;
    }

    bool skipSpaces() noexcept
    {
        const auto start = pos;

        while (pos < text.size() && isSpace (text[pos]))
            ++pos;

        return pos > start;
    }

    bool areCharacters (size_t from, size_t to) const noexcept
    {
        // Callers pass a `to` that stands at an ASCII delimiter. No sequence that decodeAt accepts
        // can contain one, so the steps end exactly there.
        while (from < to)
        {
            const auto [c, length] = decodeAt (text, from);

            if (! isXmlCharacter (c))
                return false;

            from += length;
        }

        return true;
    }

    // An empty view means that no name starts here. The first character has the stricter test:
    // "a-1" is a name, "-1" is not.
    std::string_view nameAt (size_t start) const noexcept
    {
        auto end = start;

        for (auto next = decodeAt (text, end); end == start ? isNameStartCharacter (next.character) : isNameCharacter (next.character);
             next = decodeAt (text, end))
            end += next.length;

        return text.substr (start, end - start);
    }

    std::string_view readName() noexcept
    {
        const auto name = nameAt (pos);
        pos += name.size();
        return name;
    }

    //==============================================================================
    // '<?xml' version, then encoding and standalone if present, in that order.
    bool readDeclaration()
    {
        pos += 5;
        static constexpr std::array<std::string_view, 3> names { "version", "encoding", "standalone" };
        size_t nextName = 0;

        for (;;)
        {
            const bool spaced = skipSpaces();

            if (consume ("?>"))
                return nextName > 0;

            const auto name = readName();
            // Searching from nextName keeps the order and refuses repeats, and the version must
            // come first. After version and standalone nextName is 3, so no further name can be
            // found.
            const auto found = std::find (names.begin() + static_cast<std::ptrdiff_t> (nextName), names.end(), name);

            if (! spaced || found == names.end() || (nextName == 0 && found != names.begin()))
                return false;

            nextName = static_cast<size_t> (found - names.begin()) + 1;
            skipSpaces();

            if (! consume ("="))
                return false;

            skipSpaces();
            const char quote = pos < text.size() ? text[pos] : 0;
            // With no text left, pos + 1 lies beyond the end; find then returns npos, and the
            // substr below is not reached.
            const auto end = text.find (quote, pos + 1);

            if ((quote != '"' && quote != '\'') || end == std::string_view::npos
                || ! isDeclarationValue (nextName - 1, text.substr (pos + 1, end - pos - 1)))
                return false;

            // The value is checked and then dropped: the text is read as UTF-8 whatever encoding
            // it names.
            pos = end + 1;
        }
    }

    // A version of letters, digits and "._-", as expat takes it; the name of
    // an encoding, of the same characters and starting with a letter.
    static bool isDeclarationValue (size_t nameIndex, std::string_view value) noexcept
    {
        if (nameIndex == 2)
            return value == "yes" || value == "no";

        const auto isValueCharacter = [] (char c) {
            const auto u = static_cast<unsigned char> (c);
            return isAsciiLetter (u) || isDigit (u) || c == '.' || c == '_' || c == '-';
        };

        return ! value.empty() && (nameIndex == 0 || isAsciiLetter (static_cast<unsigned char> (value[0])))
               && std::all_of (value.begin(), value.end(), isValueCharacter);
    }

    // White space, comments and processing instructions, wherever they may stand.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpaces();
            const bool comment = startsWith ("<!--");

            if (! comment && ! startsWith ("<?"))
                return true;

            if (! (comment ? skipComment() : skipInstruction()))
                return false;
        }
    }

    // "<!--" ... "-->" with no "--" inside.
    bool skipComment()
    {
        pos += 4;
        // The search starts after the opening, whose own hyphens therefore cannot close the
        // comment in "<!-->". The first "--" found must be the closing one, so "<!--a--->" is
        // refused.
        const auto end = text.find ("--", pos);

        if (end == std::string_view::npos || text.compare (end + 2, 1, ">") != 0 || ! areCharacters (pos, end))
            return false;

        pos = end + 3;
        return true;
    }

    // "<?" a target other than "xml" in any letter case, then optionally white space and anything up to "?>".
    bool skipInstruction()
    {
        pos += 2;
        const auto target = readName();
        const auto end = text.find ("?>", pos);
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'X', 0x58, becomes 0x78.
        // This also refuses a declaration that does not open the text.
        const bool reserved = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';

        if (target.empty() || reserved || end == std::string_view::npos || (end > pos && ! isSpace (text[pos]))
            || ! areCharacters (pos, end))
            return false;

        pos = end + 2;
        return true;
    }

    //==============================================================================
    // The root element and everything inside it; only the root's attributes are kept.
    bool readElements()
    {
        if (! readStartTag (true))
            return false;

        // Nesting is held in openElements and not by recursion, so depth costs no call stack. A
        // root closed by "/>" is never pushed, and the loop does not run.
        while (! openElements.empty())
        {
            // Text between tags is collected only because readCharacters needs a destination;
            // clearing it keeps it from piling up.
            skippedValue.clear();

            if (! readCharacters ('<', skippedValue))
                return false;

            bool ok = false;

            // The start tag is tried last because it takes any '<'. A "<!" that opens neither a
            // comment nor a CDATA section fails there for want of a name.
            if (consume ("</"))
                ok = readEndTag();
            else if (startsWith ("<!--"))
                ok = skipComment();
            else if (consume ("<![CDATA["))
                ok = skipCharacterSection();
            else if (startsWith ("<?"))
                ok = skipInstruction();
            else
                ok = readStartTag (false);

            if (! ok)
                return false;
        }

        return true;
    }

    bool readStartTag (bool isRoot)
    {
        if (! consume ("<"))
            return false;

        const auto name = readName();

        if (name.empty())
            return false;

        if (isRoot)
            document.rootName = name;

        for (;;)
        {
            // White space is optional before ">" and "/>" but required before an attribute, so the
            // result is tested only after both have been tried: a="1"b="2" is refused.
            const bool spaced = skipSpaces();

            if (consume ("/>"))
                return true;

            if (consume (">"))
            {
                // name is a view into text, so the difference of the pointers is its offset, from
                // which nameAt reads it again at the end tag.
                openElements.push_back (static_cast<size_t> (name.data() - text.data()));
                return true;
            }

            const auto attributeName = readName();
            // A name given twice makes two entries in their order; decodeState takes the first for
            // a parameter and the last non-empty one for its attribute map. The reference is used
            // up before the next emplace_back could move the entries.
            auto& value = isRoot ? document.attributes.emplace_back (attributeName, std::string {}).second : skippedValue;
            value.clear();
            skipSpaces();

            if (! spaced || attributeName.empty() || ! consume ("="))
                return false;

            skipSpaces();

            if (! readAttributeValue (value))
                return false;
        }
    }

    bool readEndTag()
    {
        // readElements calls this only while an element is open, so back() exists. Whole names are
        // compared: "</ab>" does not close "a".
        if (readName() != nameAt (openElements.back()))
            return false;

        skipSpaces();
        openElements.pop_back();
        return consume (">");
    }

    bool readAttributeValue (std::string& value)
    {
        const char quote = pos < text.size() ? text[pos] : 0;

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;
        // readCharacters stops at the quote without taking it, and consume steps over it. The
        // other kind of quote may stand inside the value.
        return readCharacters (quote, value) && consume (std::string_view (&quote, 1));
    }

    // Characters and references up to `end`: a value up to its quote, where
    // '<' may not stand, or text up to the next tag, where "]]>" may not.
    bool readCharacters (char end, std::string& destination)
    {
        while (pos < text.size() && text[pos] != end)
        {
            if (text[pos] == '&')
            {
                if (! readReference (destination))
                    return false;

                continue;
            }

            const auto [c, length] = decodeAt (text, pos);

            // A '<' gets this far only in an attribute value, since in text it is the end
            // character.
            if (! isXmlCharacter (c) || c == '<' || (end == '<' && startsWith ("]]>")))
                return false;

            destination.append (text.substr (pos, length));
            pos += length;
        }

        // Running out of text before `end` is a failure, so after true the caller finds pos on
        // `end`.
        return pos < text.size();
    }

    // After "<![CDATA[": anything up to "]]>".
    bool skipCharacterSection()
    {
        const auto end = text.find ("]]>", pos);

        if (end == std::string_view::npos || ! areCharacters (pos, end))
            return false;

        pos = end + 3;
        return true;
    }

    // '&' and a predefined entity or a character reference, appended as the character it names.
    bool readReference (std::string& destination)
    {
        ++pos;

        if (consume ("#"))
        {
            // Only a small 'x' makes the number hexadecimal. "&#x41;" goes to 4, then 4 * 16 + 1 =
            // 65, which is 'A'.
            const int base = consume ("x") ? 16 : 10;
            char32_t code = 0;
            const auto start = pos;

            // Saturates just beyond Unicode, so that long runs of digits cannot wrap round.
            for (int digit; pos < text.size() && (digit = digitValue (text[pos], base)) >= 0; ++pos)
                code = std::min<char32_t> (code * static_cast<char32_t> (base) + static_cast<char32_t> (digit), 0x110000);

            // Refuses "&#;", zero and anything beyond U+10FFFF. isXmlCharacter is applied to
            // characters written out, not to those named by a reference.
            if (pos == start || ! consume (";") || code == 0 || code > 0x10ffff)
                return false;

            appendCharacter (destination, code);
            return true;
        }

        static constexpr std::array<std::pair<std::string_view, char>, 5> predefined { {
            { "amp", '&' },
            { "lt", '<' },
            { "gt", '>' },
            { "quot", '"' },
            { "apos", '\'' },
        } };

        const auto name = readName();
        const auto found = std::find_if (predefined.begin(), predefined.end(), [name] (const auto& entity) { return entity.first == name; });

        if (found == predefined.end() || ! consume (";"))
            return false;

        // The appended character is not read again: "&amp;lt;" gives the text "&lt;".
        destination += found->second;
        return true;
    }
};
} // namespace

std::optional<StateDocument> readStateText (std::string_view utf8Text)
{
    // A fresh reader for each text, because read() moves its document out and leaves pos where it
    // stopped.
    return XmlReader (utf8Text).read();
}

} // namespace korvane
