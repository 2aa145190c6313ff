// libFuzzer target: the state reader against JUCE's XML reader and number
// conversion. An input with the state block's magic number is read as a
// block, any other as the text itself. Wherever the reader does not refuse
// the text for JUCE's sake, both must find the same root element with the
// same attributes, and every value must read as the same number.

#include "../tests/support/JuceStateReading.h"
#include "state/StateBlockLayout.h"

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

[[noreturn]] void fail (const char* what, const std::string& text)
{
    std::fprintf (stderr, "state reader differs from JUCE: %s\ntext: %s\n", what, korvane::test::printable (text, 2000).c_str());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto repaired = korvane::replaceInvalidUtf8 (textOfInput (data, size));
    const auto ours = korvane::readStateText (repaired);

    if (korvane::test::juceWouldMisbehave (ours.verdict))
        return 0;

    if (! (korvane::test::ourReading (ours) == korvane::test::juceReading (repaired)))
        fail ("document", repaired);

    if (ours.document && korvane::test::valueReadDifferently (*ours.document) != nullptr)
        fail ("number", repaired);

    return 0;
}
