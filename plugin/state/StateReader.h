#pragma once

// Reads the XML text of a saved state without JUCE (StateText.h frames and
// repairs it first). It must be well-formed XML 1.0: a declaration, comments,
// processing instructions and one root element whose attributes are kept;
// child elements and text are checked and skipped. A document type
// declaration and everything else is unreadable.
// Three things are read as the plug-in has always read its own states, where
// XML 1.0 would refuse or change them: an attribute named twice keeps both, in
// order; a character reference may name any character but 0 (the framework's
// writer references control characters and surrogates that way, for user
// names that are not UTF-8); white space inside a value is kept as written.
// One pass, no recursion: time and memory are linear in the text.

#include "StateText.h"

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

/** The root element of a readable document, names and values as UTF-8. */
struct StateDocument
{
    std::string rootName;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, duplicates kept
};

/** The root element of a text that replaceInvalidUtf8 has repaired, or
    nothing when the text is not a document of the kinds described above. */
std::optional<StateDocument> readStateText (std::string_view utf8Text);

} // namespace korvane
