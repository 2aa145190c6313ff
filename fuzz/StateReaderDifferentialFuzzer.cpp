// libFuzzer target: the state reader against its oracles (see
// tests/support/JuceStateReading.h): a text is a document exactly when expat
// finds it well-formed without a document type, and then JUCE's reader finds
// the same root element with the same attributes, every value reading as the
// same number. An input with the state block's magic number is read as a
// block, any other as the text itself.

#include "../tests/support/JuceStateReading.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Hosts run in a UTF-8 locale, by which JUCE's reader classes characters beyond ASCII.
    std::setlocale (LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto repaired = korvane::replaceInvalidUtf8 (korvane::test::textOfInput (data, size));

    if (const auto check = korvane::test::checkReading (repaired); ! check.failure.empty())
    {
        std::fprintf (stderr, "state reader differs from its oracles: %s\ntext: %s\n", check.failure.c_str(),
                      korvane::test::printable (repaired, 2000).c_str());
        std::abort();
    }

    return 0;
}
