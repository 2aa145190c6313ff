#pragma once

#include "VST3Sdk.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <string>

namespace korvane::host
{

/** UTF-8 from one of the SDK's fixed-size UTF-16 fields (a class name, a
    String128), which need not be zero-terminated. JUCE decodes it; the copy
    only adds the terminator that JUCE's reader needs. */
template <size_t N>
std::string fromUtf16Field (const Steinberg::char16 (&field)[N])
{
    using Unit = juce::CharPointer_UTF16::CharType;
    std::array<Unit, N + 1> terminated {};
    std::transform (field, field + N, terminated.begin(), [] (Steinberg::char16 c) { return static_cast<Unit> (c); });
    return juce::String (juce::CharPointer_UTF16 (terminated.data())).toStdString();
}

} // namespace korvane::host
