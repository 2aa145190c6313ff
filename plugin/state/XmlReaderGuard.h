#pragma once

// Untrusted text meets the framework's XML reader only through these checks:
// the reader recurses once per nested element, expands entities declared in a
// DTD without end, reads past the end of its text on some malformed escapes
// and slows down quadratically on some long inputs.

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace korvane
{

/** Longest text handed to the reader; a saved state is about 1.3 KB. */
constexpr size_t maxXmlTextBytes = 64 * 1024;

/** Deepest element nesting handed to the reader; the root counts as 1. */
constexpr int maxXmlNestingDepth = 256;

/** The text with every byte that does not belong to a well-formed UTF-8
    character (as juce::CharPointer_UTF8::isValidString judges it) replaced
    by U+FFFD. Text that is valid already comes back unchanged. */
std::string replaceInvalidUtf8 (std::string_view text);

/** True when the framework's reader can be given this text: no longer than
    maxXmlTextBytes, valid UTF-8, no entity declaration, no element nested
    deeper than maxXmlNestingDepth and no escape that runs off its end. */
bool isSafeForXmlReader (std::string_view text);

} // namespace korvane
