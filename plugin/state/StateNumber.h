#pragma once

// The number a saved value's text holds, as the plug-in has always read it
// (juce::String::getDoubleValue): the leading number in the C locale, 0 when
// there is none. Free of JUCE, so that host-free tests and tools can use it.

#include <string_view>

namespace korvane
{

/** The number juce::String::getDoubleValue reads from this UTF-8 text. */
double readStateNumber (std::string_view utf8Text);

} // namespace korvane
