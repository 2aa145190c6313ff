/*
 * Checks the channel count, block size and sample rate in that order and returns the first problem
 * as a failed Status, so later fields are not examined once one is refused.
 */
#include "korvane/host/ProcessSettings.h"

#include <cmath>
#include <string>

namespace korvane::host
{

Status validateSettings (const ProcessSettings& settings)
{
    if (settings.channels != 1 && settings.channels != 2)
        return Status::failure ("channel count must be 1 or 2, not " + std::to_string (settings.channels));

    if (settings.blockSize < 1)
        return Status::failure ("block size must be at least 1, not " + std::to_string (settings.blockSize));

    // NaN compares false with every number, so an ordinary range comparison could not single it
    // out.
    if (std::isnan (settings.sampleRate))
        return Status::failure ("sample rate is not a number");

    return Status::success();
}

} // namespace korvane::host
