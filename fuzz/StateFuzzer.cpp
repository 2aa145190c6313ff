// libFuzzer target: arbitrary bytes as a saved state. Loading must never
// crash, hang or read out of bounds, and what it leaves behind must save and
// load back cleanly.

#include "StateProperties.h"

#include <cstdint>
#include <limits>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One instance for the whole run keeps the rate high; every input starts
    // from whatever the last one left, which is a state a host could produce too.
    static const auto processor = std::make_unique<OrisantoEqAudioProcessor>();

    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    processor->setStateInformation (data, static_cast<int> (size));
    korvane::fuzz::checkStateProperties (*processor);
    return 0;
}
