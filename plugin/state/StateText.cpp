#include "StateText.h"

#include "StateBlockLayout.h"

#include <algorithm>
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
        // A run of ASCII in one piece: byte by byte, the repair took longer than the reading.
        const auto ascii = std::find_if (text.begin() + static_cast<std::ptrdiff_t> (i), text.end(),
                                         [] (char c) { return static_cast<unsigned char> (c) >= 0x80; });
        const auto asciiEnd = static_cast<size_t> (ascii - text.begin());
        result.append (text.substr (i, asciiEnd - i));
        i = asciiEnd;

        if (i == text.size())
            break;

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

} // namespace korvane
