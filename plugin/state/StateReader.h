#pragma once

// Reads the text of a saved state without JUCE: the framing, the repair of
// bytes that are not UTF-8, the XML and the numbers. States have always been
// read by JUCE 7.0.5's XmlDocument and String, so this reader gives exactly
// their results: it walks the text as that reader walks it (the same
// decoding of characters, the same escapes, the same errors), but builds
// nothing but the root element, keeps its nesting on a heap stack of bounded
// depth and answers every search for a terminator from a memo, so its time
// is linear in the text. Where JUCE's reader would misbehave (recurse
// without bound, expand declared entities, loop for ever, read past the end
// of its text), this one refuses the text and says why.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane
{

/** Longest text read; a saved state is about 1.3 KB. */
constexpr size_t maxStateTextBytes = 64 * 1024;

/** Deepest element nesting read; the root counts as 1. */
constexpr int maxStateNestingDepth = 256;

/** The root element of a readable document, names and values as UTF-8 bytes
    exactly as JUCE's XmlElement would hold them. */
struct StateDocument
{
    std::string rootName;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, duplicates kept
};

enum class StateTextVerdict
{
    document,            // readable: the document is set
    unreadable,          // no document, as JUCE's reader finds none
    declaresEntities,    // refused: an entity declaration, which JUCE would expand without limit
    tooDeep,             // refused: nested deeper than maxStateNestingDepth
    readerWouldLoop,     // refused: text after a processing instruction inside an element
    escapeRunsOffTheEnd, // refused: a hexadecimal escape that JUCE would follow past the end of its text
};

struct StateTextReading
{
    StateTextVerdict verdict = StateTextVerdict::unreadable;
    std::optional<StateDocument> document;
};

/** The XML text of a state block, framed as juce::AudioProcessor::copyXmlToBinary
    frames it: longer than the header, the magic number, a length field above 0
    (read signed), then at most that many bytes, ending at the first zero byte.
    Nothing when the framing is wrong or the text is empty. */
std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes);

/** The text with every byte that does not belong to a well-formed UTF-8
    character (as juce::CharPointer_UTF8::isValidString judges it) replaced
    by U+FFFD. Text that is valid already comes back unchanged. */
std::string replaceInvalidUtf8 (std::string_view text);

/** Reads a text that replaceInvalidUtf8 has repaired, as juce::parseXML reads it. */
StateTextReading readStateText (std::string_view utf8Text);

/** The number juce::String::getDoubleValue reads from this text. */
double readStateNumber (std::string_view utf8Text);

} // namespace korvane
