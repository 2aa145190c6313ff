#include "StateReader.h"

#include "StateBlockLayout.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvane
{

namespace
{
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

    const size_t length = lead >= 0xf8 ? 0 : (lead >= 0xf0 ? 4 : (lead >= 0xe0 ? 3 : (lead >= 0xc0 ? 2 : 0)));

    if (length == 0 || length > text.size() - p)
        return { notACharacter, 1 };

    char32_t c = lead & (0x7fu >> length);

    for (size_t i = 1; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char> (text[p + i]);

        if ((byte & 0xc0) != 0x80)
            return { notACharacter, 1 };

        c = (c << 6) | (byte & 0x3fu);
    }

    static constexpr std::array<char32_t, 5> shortest { 0, 0, 0x80, 0x800, 0x10000 };

    if (c < shortest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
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
    std::vector<std::string_view> openElements;
    std::string skippedValue;

    bool startsWith (std::string_view s) const noexcept { return text.compare (pos, s.size(), s) == 0; }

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
        while (from < to)
        {
            const auto [c, length] = decodeAt (text, from);

            if (! isXmlCharacter (c))
                return false;

            from += length;
        }

        return true;
    }

    std::string_view readName() noexcept
    {
        const auto start = pos;

        for (auto next = decodeAt (text, pos); pos == start ? isNameStartCharacter (next.character) : isNameCharacter (next.character);
             next = decodeAt (text, pos))
            pos += next.length;

        return text.substr (start, pos - start);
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
            const auto found = std::find (names.begin() + static_cast<std::ptrdiff_t> (nextName), names.end(), name);

            if (! spaced || found == names.end() || (nextName == 0 && found != names.begin()))
                return false;

            nextName = static_cast<size_t> (found - names.begin()) + 1;
            skipSpaces();

            if (! consume ("="))
                return false;

            skipSpaces();
            const char quote = pos < text.size() ? text[pos] : 0;
            const auto end = text.find (quote, pos + 1);

            if ((quote != '"' && quote != '\'') || end == std::string_view::npos
                || ! isDeclarationValue (nextName - 1, text.substr (pos + 1, end - pos - 1)))
                return false;

            pos = end + 1;
        }
    }

    // A version of letters, digits and ".:_-", as expat takes it (XML 1.0
    // before its fifth edition); an encoding's name, which starts with a letter.
    static bool isDeclarationValue (size_t nameIndex, std::string_view value) noexcept
    {
        if (nameIndex == 2)
            return value == "yes" || value == "no";

        const auto isValueCharacter = [nameIndex] (char c) {
            const auto u = static_cast<unsigned char> (c);
            return isAsciiLetter (u) || isDigit (u) || c == '.' || c == '_' || c == '-' || (c == ':' && nameIndex == 0);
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

            if (startsWith ("<!--"))
            {
                if (! skipComment())
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipInstruction())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // "<!--" ... "-->" with no "--" inside.
    bool skipComment()
    {
        pos += 4;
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

        while (! openElements.empty())
        {
            if (! skipCharacterData())
                return false;

            bool ok = false;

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
            const bool spaced = skipSpaces();

            if (consume ("/>"))
                return true;

            if (consume (">"))
            {
                openElements.push_back (name);
                return true;
            }

            const auto attributeName = readName();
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
        if (readName() != openElements.back())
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

        for (++pos; pos < text.size() && text[pos] != quote;)
        {
            if (text[pos] == '&')
            {
                if (! readReference (value))
                    return false;

                continue;
            }

            const auto [c, length] = decodeAt (text, pos);

            if (c == '<' || ! isXmlCharacter (c))
                return false;

            value.append (text.substr (pos, length));
            pos += length;
        }

        return consume (std::string_view (&quote, 1));
    }

    // Text up to the next '<', its references checked, with no "]]>" in it.
    bool skipCharacterData()
    {
        while (pos < text.size() && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
                skippedValue.clear();

                if (! readReference (skippedValue))
                    return false;

                continue;
            }

            const auto [c, length] = decodeAt (text, pos);

            if (! isXmlCharacter (c) || startsWith ("]]>"))
                return false;

            pos += length;
        }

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
            const int base = consume ("x") ? 16 : 10;
            char32_t code = 0;
            const auto start = pos;

            // Saturates just beyond Unicode, so that long runs of digits cannot wrap round.
            for (int digit; pos < text.size() && (digit = digitValue (text[pos], base)) >= 0; ++pos)
                code = std::min<char32_t> (code * static_cast<char32_t> (base) + static_cast<char32_t> (digit), 0x110000);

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

        destination += found->second;
        return true;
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
std::optional<StateDocument> readStateText (std::string_view utf8Text)
{
    return XmlReader (utf8Text).read();
}

} // namespace korvane
