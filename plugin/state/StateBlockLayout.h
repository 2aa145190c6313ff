#pragma once

// The framing of a saved state, as the framework writes it: a marker, the
// length of the text, the XML text and a zero byte. Free of JUCE, so that
// tests and tools that never link the plug-in can build and find blocks.

#include <cstddef>
#include <cstdint>

namespace korvane
{

/** The first four bytes of every state block: 56 43 32 21 ("VC2!"), read little-endian. */
constexpr uint32_t stateBlockMagic = 0x21324356;

/** Magic and length field, each four bytes little-endian, before the text. */
constexpr size_t stateBlockHeaderSize = 8;

} // namespace korvane
