#pragma once

// One band as the core keeps it: its two designed sections, its compressors
// and its drive, decoded at each update. The frame-by-frame path runs on these
// objects, and the pipelined chain lays its lanes out straight from them.

#include "BandFilters.h"
#include "DriveModels.h"

#include <cstdint>

namespace korvane
{

struct EqualiserBand
{
    PeakingBiquad isolation, gain;
    CompressorState fastCompressor, slowCompressor;
    int32_t mode = 0; // drive mode index; past the named modes the band is clean
    bool soloed = false;
    double driveSquared = 0.0, driveComplement = 0.0;
};

} // namespace korvane
