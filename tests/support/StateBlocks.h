#pragma once

// Saved-state blocks built byte by byte as the format lays them out (magic,
// length, text, zero byte), well-formed or damaged on purpose. Shared by the
// state tests, the fuzzer's seeds and the format tests; free of JUCE.

#include "../../plugin/state/StateBlockLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test
{

using Bytes = std::vector<uint8_t>;

/** How a block departs from a well-formed one; the defaults build a good block. */
struct BlockFraming
{
    uint32_t magic = stateBlockMagic;

    /** Written in place of the text's length; a negative number as its two's complement. */
    std::optional<int64_t> declaredLength;

    bool trailingZero = true;
};

inline void putLittleEndian (Bytes& block, size_t at, uint32_t value)
{
    if (block.size() < at + 4)
        return;

    for (size_t i = 0; i < 4; ++i)
        block[at + i] = static_cast<uint8_t> (value >> (8 * i));
}

inline uint32_t lengthField (const Bytes& block)
{
    uint32_t length = 0;

    for (size_t i = 0; i < 4; ++i)
        length |= static_cast<uint32_t> (block[4 + i]) << (8 * i);

    return length;
}

inline void putLength (Bytes& block, int64_t length)
{
    putLittleEndian (block, 4, static_cast<uint32_t> (length));
}

inline Bytes stateBlock (std::string_view text, const BlockFraming& framing = {})
{
    Bytes block (stateBlockHeaderSize + text.size() + (framing.trailingZero ? 1 : 0), 0);
    putLittleEndian (block, 0, framing.magic);
    putLength (block, framing.declaredLength.value_or (static_cast<int64_t> (text.size())));
    std::copy (text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t> (stateBlockHeaderSize));
    return block;
}

/** The declaration and one "settings" element carrying these attributes
    (each written as ` name="value"`), as the plug-in lays out its text. */
inline std::string settingsText (std::string_view attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings" + std::string (attributes) + "/>";
}

inline Bytes settingsBlock (std::string_view attributes, const BlockFraming& framing = {})
{
    return stateBlock (settingsText (attributes), framing);
}

/** The text of a well-formed block: between the header and the zero byte. */
inline std::string textOf (const Bytes& block)
{
    if (block.size() < stateBlockHeaderSize + 1)
        return {};

    return std::string (block.begin() + static_cast<std::ptrdiff_t> (stateBlockHeaderSize), block.end() - 1);
}

/** The first count bytes of a block, as a file cut short holds them. */
inline Bytes firstBytes (const Bytes& block, size_t count)
{
    return Bytes (block.begin(), block.begin() + static_cast<std::ptrdiff_t> (count < block.size() ? count : block.size()));
}

/** A text whose elements are nested depth deep, the outermost a "settings"
    element that carries these attributes. */
inline std::string nestedText (int depth, std::string_view rootAttributes = " enable=\"0.0000\"")
{
    std::string text = "<settings" + std::string (rootAttributes) + ">";

    for (int i = 1; i < depth; ++i)
        text += "<a>";

    for (int i = 1; i < depth; ++i)
        text += "</a>";

    return text + "</settings>";
}

/** 300 elements opened inside an entity reference ("&<a><a>...;"), which
    JUCE's reader parses as elements, under a "settings" root. */
inline std::string nestedThroughAnEntity()
{
    std::string text = "<settings level1=\"0.5000\">&";

    for (int i = 0; i < 300; ++i)
        text += "<a>";

    return text + ";</settings>";
}

/** 300 elements opened with '<' written as the overlong two bytes \xc0\xbc,
    which JUCE counts as valid UTF-8 and decodes as '<'. */
inline std::string nestedWithOverlongLessThans()
{
    std::string text = "<settings level1=\"0.5000\">";

    for (int i = 0; i < 300; ++i)
        text += "\xc0\xbc" "a>";

    return text;
}

} // namespace korvane::test
