// libFuzzer target: the state reader against its oracles (see
// tests/support/JuceStateReading.h): a text is a document exactly when expat
// finds it well-formed without a document type, and then JUCE's reader finds
// the same root element with the same attributes, every value reading as the
// same number. An input with the state block's magic number is read as a
// block, any other as the text itself.

#include "../tests/support/JuceStateReading.h"
#include "state/StateBlockLayout.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
std::string textOfInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (size > korvane::stateBlockHeaderSize && size <= static_cast<size_t> (std::numeric_limits<int>::max()))
    {
        if (const auto text = korvane::stateBlockText (data, static_cast<int> (size)))
            return std::string (*text);
    }

    const std::string raw (bytes, size);
    return raw.substr (0, raw.find ('\0'));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Hosts run in a UTF-8 locale, by which JUCE's reader classes characters beyond ASCII.
    std::setlocale (LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto repaired = korvane::replaceInvalidUtf8 (textOfInput (data, size));

    if (const auto check = korvane::test::checkReading (repaired); ! check.failure.empty())
    {
        std::fprintf (stderr, "state reader differs from its oracles: %s\ntext: %s\n", check.failure.c_str(),
                      korvane::test::printable (repaired, 2000).c_str());
        std::abort();
    }

    return 0;
}
