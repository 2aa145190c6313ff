// The band meters on their own: what one frame adds, the reset handshake with
// the editor, and the limit past which the energies stop growing.

#include "dsp/DriveMeters.h"

#include <gtest/gtest.h>

using korvane::DriveMeters;
using korvane::makePair;

namespace
{
using Deviations = std::array<korvane::StereoPair, DriveMeters::numBands>;

const Deviations silent {};

/** Band b deviates by (b + 1) x (0.5, -0.25). */
const Deviations graded { makePair (0.5, -0.25), makePair (1.0, -0.5), makePair (1.5, -0.75), makePair (2.0, -1.0) };

/** Adds silent frames until the count reaches `count` (no reset pending). */
void countUpTo (DriveMeters& meters, uint32_t count)
{
    while (meters.getSampleCount() < count)
        meters.addFrame (silent);
}
} // namespace

TEST (DriveMeters, StartWithAResetPendingAndAddBothChannelsSquared)
{
    DriveMeters meters;
    EXPECT_TRUE (meters.isResetRequested()) << "the first frame starts a measurement";

    meters.addFrame (graded);
    EXPECT_FALSE (meters.isResetRequested());
    EXPECT_EQ (meters.getSampleCount(), 0u);

    meters.addFrame (graded);
    EXPECT_EQ (meters.getSampleCount(), 1u);

    // Per frame 0.5^2 + 0.25^2 = 0.3125 times (b + 1)^2; two frames.
    const float expected[] = { 0.625f, 2.5f, 5.625f, 10.0f };

    for (size_t band = 0; band < DriveMeters::numBands; ++band)
        EXPECT_EQ (meters.getEnergy (band), expected[band]) << band;
}

TEST (DriveMeters, AResetClearsTheEnergiesAndCountsTheFrameThatServesIt)
{
    DriveMeters meters;

    for (int i = 0; i < 10; ++i)
        meters.addFrame (graded);

    meters.requestReset();
    meters.addFrame (silent);
    EXPECT_EQ (meters.getSampleCount(), 0u);

    for (size_t band = 0; band < DriveMeters::numBands; ++band)
        EXPECT_EQ (meters.getEnergy (band), 0.0f) << band;

    // After n further frames the energies hold n + 1 frames' worth.
    meters.requestReset();
    meters.addFrame (graded);
    meters.addFrame (graded);
    meters.addFrame (graded);
    EXPECT_EQ (meters.getSampleCount(), 2u);
    EXPECT_EQ (meters.getEnergy (3), 15.0f) << "three frames of 2^2 + 1^2";
}

TEST (DriveMeters, AccumulationStopsPastTheLimitWhileTheCountRuns)
{
    DriveMeters meters;
    meters.addFrame (silent); // serves the initial reset
    countUpTo (meters, 9999998u);
    ASSERT_EQ (meters.getEnergy (2), 0.0f);

    struct Expectation
    {
        uint32_t countAfter;
        bool energyMoves;
    };

    const Expectation frames[] = { { 9999999u, true }, { 10000000u, true }, { 10000001u, false }, { 10000002u, false } };
    float previous = 0.0f;

    for (const auto& frame : frames)
    {
        meters.addFrame (graded);
        EXPECT_EQ (meters.getSampleCount(), frame.countAfter);
        EXPECT_EQ (meters.getEnergy (2) != previous, frame.energyMoves) << frame.countAfter;
        previous = meters.getEnergy (2);
    }

    // A reset from the editor clears the energy; the count read with it was past
    // the limit, so that frame adds nothing. Accumulation resumes with the next.
    meters.requestReset();
    meters.addFrame (graded);
    EXPECT_EQ (meters.getSampleCount(), 0u);
    EXPECT_EQ (meters.getEnergy (2), 0.0f);
    EXPECT_FALSE (meters.isResetRequested());

    meters.addFrame (graded);
    EXPECT_EQ (meters.getSampleCount(), 1u);
    EXPECT_EQ (meters.getEnergy (2), 1.5f * 1.5f + 0.75f * 0.75f);
}
