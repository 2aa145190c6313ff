#pragma once

// The drive modes and the constants of the two curves, written once for the
// frame-by-frame models (DriveModels.h) and the pipelined chain and kernel.
// No includes and no intrinsics: every kernel, whatever its instruction set,
// takes this header.

namespace korvane
{

enum DriveMode : int
{
    transistorMode = 0,
    tubeMode = 1,
    fastCompressorMode = 2,
    slowCompressorMode = 3
    // the mode steps past the named modes leave the band clean
};

namespace drive
{
constexpr double transistorLimit = 1.5707963267949; // pi / 2 to 13 decimals
constexpr double transistorScale = 1.41421356;      // root 2 to 8 decimals
constexpr double tubeOffset = 0.78539816339745;     // pi / 4 to 14 decimals

constexpr bool isCompressor (int mode) noexcept { return mode == fastCompressorMode || mode == slowCompressorMode; }
} // namespace drive

} // namespace korvane
