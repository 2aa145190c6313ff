#pragma once

#include "korvane/host/Result.h"

namespace korvane::host
{

/** How the audio is run: rate, largest block, and 1 (mono) or 2 (stereo)
    channels in and out. Both hosting paths take it. */
struct ProcessSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
};

/** Checks a rate, block size and channel count, for the command line and the API. */
Status validateSettings (const ProcessSettings& settings);

} // namespace korvane::host
