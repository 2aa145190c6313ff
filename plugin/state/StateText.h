#pragma once

// The text of a saved state's block: the framing and the repair of bytes that
// are not UTF-8, both as the plug-in has always applied them. Free of JUCE.

#include <optional>
#include <string>
#include <string_view>

namespace korvane
{

/** The XML text of a state block, framed as juce::AudioProcessor::copyXmlToBinary
    frames it: longer than the header, the magic number, a length field above 0
    (read signed), then at most that many bytes, ending at the first zero byte.
    Nothing when the framing is wrong or the text is empty. */
std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes);

/** The text with every byte that does not belong to a well-formed UTF-8
    character (as juce::CharPointer_UTF8::isValidString judges it) replaced
    by U+FFFD. Text that is valid already comes back unchanged. */
std::string replaceInvalidUtf8 (std::string_view text);

} // namespace korvane
