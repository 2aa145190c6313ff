// The four drive models: the two curves, the compressor step, and how a band's
// compressors keep their gains across mode changes.

#include "plugin/SignalTestSupport.h"

#include "dsp/DriveModels.h"
#include "dsp/EqualiserCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane::test;

namespace
{
constexpr double halfPi13 = 1.5707963267949; // pi / 2 to 13 decimals
constexpr double sqrt2To8 = 1.41421356;
constexpr double infinity = std::numeric_limits<double>::infinity();

/** A compressor as the processor configures it: unit gain scale, no offset, make-up 5. */
korvane::CompressorState compressor (float gain, float threshold, float attack, float release)
{
    korvane::CompressorState state;
    state.threshold = threshold;
    state.attack = attack;
    state.release = release;
    state.gainLeft = state.gainRight = gain;
    state.gainScale = 1.0f;
    state.gainOffset = 0.0f;
    state.makeUp = 5.0f;
    return state;
}

/** Runs one frame, (left, right), through a compressor. */
void shape (korvane::CompressorState& state, double inLeft, double inRight, float w, double& outLeft, double& outRight)
{
    const auto out = state.process (korvane::makePair (inLeft, inRight), w);
    outLeft = out[0];
    outRight = out[1];
}

/** One step of the gain rider, written from its description: attack when the
    level after the gain is above the threshold, release otherwise. */
float expectedGainStep (float g, float x, const korvane::CompressorState& settings)
{
    if (std::fabs (g * x) > settings.threshold)
    {
        const float q = std::fabs (x / settings.threshold) * settings.attack;
        return static_cast<float> (static_cast<double> (g) / (1.0 + static_cast<double> (q)));
    }

    const auto next = static_cast<float> (g + static_cast<double> (settings.release) * (1.0 - g));
    return std::min (next, 1.0f);
}
} // namespace

//==============================================================================
TEST (TransistorCurve, SineClipperHoldsBeyondTheClamp)
{
    struct Case
    {
        double in, out;
    };

    const Case cases[] = {
        { 0.5, sqrt2To8 * std::sin (0.5) },
        { -0.5, -sqrt2To8 * std::sin (0.5) },
        { 1.2, sqrt2To8 * std::sin (1.2) },
        { halfPi13, sqrt2To8 },
        { -halfPi13, -sqrt2To8 },
        { 1.6, sqrt2To8 },
        { 250.0, sqrt2To8 },
        { infinity, sqrt2To8 },
        { -1.6, -sqrt2To8 },
        { -infinity, -sqrt2To8 },
        { 0.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (korvane::drive::transistor (c.in), c.out) << c.in;

    EXPECT_NEAR (korvane::drive::transistor (0.5), 0.6780, 0.00005);
    EXPECT_EQ (korvane::drive::transistor (2.0), 1.41421356) << "the 8-decimal root of 2, not the double one";

    // The vector kernels clamp a lane's magnitude and give it the lane's sign;
    // for values neither 0 nor NaN, equal is the same bits.
    EXPECT_EQ (korvane::drive::transistorFloor, -korvane::drive::transistorCeiling);
}

TEST (TubeCurve, ShiftedArctangentIsAsymmetric)
{
    EXPECT_EQ (korvane::drive::tube (1.0), 1.5707963267949);
    EXPECT_EQ (korvane::drive::tube (0.0), 3.552713678800501e-15) << "the pi/4 constant is not exact";
    EXPECT_EQ (korvane::drive::tube (-0.0), 3.552713678800501e-15);

    struct Case
    {
        double in, out;
    };

    const Case cases[] = { { 0.3, 2.0 * (std::atan (-0.7) + 0.78539816339745) },
                           { -2.0, 2.0 * (std::atan (-3.0) + 0.78539816339745) },
                           { 1e12, 4.712388980384693 },
                           { -1e12, -1.570796326794893 } };

    for (const auto& c : cases)
        EXPECT_NEAR (korvane::drive::tube (c.in), c.out, 1e-11) << c.in;

    // Slope 1 at zero.
    EXPECT_NEAR ((korvane::drive::tube (1e-6) - korvane::drive::tube (-1e-6)) / 2e-6, 1.0, 1e-9);
}

//==============================================================================
TEST (CompressorModel, ReleasesWhenTheLevelAfterTheGainIsNotAboveTheThreshold)
{
    // |0.5 x 0.1| = 0.05 is below 0.1: release by a quarter of the way to 1.
    auto state = compressor (0.5f, 0.1f, 0.001f, 0.25f);
    double left = 0.0, right = 0.0;
    shape (state, 0.1, -0.1, 0.5f, left, right);

    EXPECT_EQ (state.gainLeft, 0.625f);
    EXPECT_EQ (state.gainRight, 0.625f);
    EXPECT_EQ (left, static_cast<double> (0.625f * 0.1f * 5.0f * 1.25f));
    EXPECT_EQ (right, -left);
}

TEST (CompressorModel, AttackStepAndItsOutput)
{
    auto state = compressor (1.0f, 0.1f, 0.001f, 0.5f);
    const float w = 0.6f;
    double left = 0.0, right = 0.0;
    shape (state, 1.0, 0.05, w, left, right);

    // 1 / (1 + |1 / 0.1| x 0.001) on the left; the right channel is below the threshold.
    EXPECT_NEAR (state.gainLeft, 0.990099, 1e-6);
    EXPECT_EQ (state.gainLeft, static_cast<float> (1.0 / (1.0 + static_cast<double> (10.0f * 0.001f))));
    EXPECT_NEAR (left, 0.990099 * 5.0 * (1.0 + 0.36), 1e-5);
    EXPECT_EQ (state.gainRight, 1.0f);
    EXPECT_NEAR (right, 0.05 * 5.0 * 1.36, 1e-7);
}

TEST (CompressorModel, ReleaseEndsAtExactlyOne)
{
    auto state = compressor (0.5f, 0.1f, 0.001f, 0.5f);
    double left = 0.0, right = 0.0;
    float previous = state.gainLeft;

    for (int i = 0; i < 60; ++i)
    {
        shape (state, 0.01, 0.0, 0.0f, left, right);
        ASSERT_GE (state.gainLeft, previous);
        previous = state.gainLeft;
    }

    EXPECT_EQ (state.gainLeft, 1.0f);
    EXPECT_EQ (state.gainRight, 1.0f);

    // A release factor above 1 would overshoot; the gain is held at 1.
    auto overshoot = compressor (0.5f, 0.1f, 0.001f, 1.5f);
    shape (overshoot, 0.01, 0.01, 0.0f, left, right);
    EXPECT_EQ (overshoot.gainLeft, 1.0f);
    EXPECT_EQ (left, static_cast<double> (1.0f * 0.01f * 5.0f));
}

TEST (CompressorModel, InputIsRoundedToSinglePrecisionFirst)
{
    // A drive input that only differs from 0.1f beyond float precision is 0.1f.
    auto a = compressor (1.0f, 0.1f, 0.001f, 0.5f);
    auto b = compressor (1.0f, 0.1f, 0.001f, 0.5f);
    double fromDouble = 0.0, fromFloat = 0.0, unused = 0.0;
    shape (a, 0.1 + 1e-12, 0.0, 0.3f, fromDouble, unused);
    shape (b, static_cast<double> (0.1f), 0.0, 0.3f, fromFloat, unused);

    EXPECT_EQ (fromDouble, fromFloat);
    EXPECT_EQ (a.gainLeft, b.gainLeft);
}

//==============================================================================
TEST (CompressorModel, SwitchingModesResumesTheFastCompressorWithItsGains)
{
    constexpr size_t treble = 3;
    constexpr double rate = 48000.0, centre = 6708.2, octaves = 1.0;
    constexpr float drive = 0.8f;

    korvane::EqualiserSettings settings;
    settings.bands[treble] = { centre, octaves, 0.0f, korvane::fastCompressorMode, drive, false };

    korvane::EqualiserCore core;
    core.prepare (rate);
    core.update (settings);

    // The internal gain at 0 dB drives the bands 4 times hotter.
    const korvane::FrameGain gain { 4.0, 0.25 };
    const auto driveNow = [] (size_t) { return drive; };

    const auto left = sine (centre, 0.5, 40001, rate);
    const auto right = sine (centre, 0.3, 40001, rate, 0.5);

    auto renderFrames = [&] (size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            core.process (korvane::makePair (left[i], right[i]), gain, driveNow);
    };

    const auto& fast = core.getFastCompressor (treble);
    const auto& slow = core.getSlowCompressor (treble);

    renderFrames (0, 20000);
    const float fastLeft = fast.gainLeft, fastRight = fast.gainRight;
    ASSERT_LT (fastLeft, 0.1f) << "the tone must drive the compressor hard";

    settings.bands[treble].mode = korvane::slowCompressorMode;
    core.update (settings);
    renderFrames (20000, 40000);
    EXPECT_EQ (fast.gainLeft, fastLeft) << "an unselected compressor keeps its gains";
    EXPECT_EQ (fast.gainRight, fastRight);
    EXPECT_NE (slow.gainLeft, 0.5f) << "the slow one ran";
    const float slowLeft = slow.gainLeft;

    // Back to fast for one frame: one step from the gains it had. The treble band
    // is first in the chain, so its drive input follows from the input alone.
    settings.bands[treble].mode = korvane::fastCompressorMode;
    core.update (settings);
    renderFrames (40000, 40001);

    const auto section = cookbookPeaking (centre, octaves, rate, 12.0);
    ReferenceBiquad isolationLeft (section), isolationRight (section);
    const double driveSquared = static_cast<double> (drive) * static_cast<double> (drive);
    double driveLeft = 0.0, driveRight = 0.0;

    for (size_t i = 0; i < left.size(); ++i)
    {
        const double l = 4.0 * left[i], r = 4.0 * right[i];
        driveLeft = (isolationLeft (l) - l) * 10.0 * driveSquared;
        driveRight = (isolationRight (r) - r) * 10.0 * driveSquared;
    }

    EXPECT_FLOAT_EQ (fast.gainLeft, expectedGainStep (fastLeft, static_cast<float> (driveLeft), fast));
    EXPECT_FLOAT_EQ (fast.gainRight, expectedGainStep (fastRight, static_cast<float> (driveRight), fast));
    EXPECT_EQ (slow.gainLeft, slowLeft);
}

TEST (CompressorModel, AsksForTheDriveWhenItRunsAndOnlyThen)
{
    // The split into clean and driven share waits for the next update; the
    // compressor's make-up (1 + W squared) takes the drive as it stands.
    korvane::EqualiserSettings settings;
    settings.bands[3] = { 6708.2, 1.0, 12.0f, korvane::fastCompressorMode, 0.5f, false };
    settings.bands[1].mode = korvane::slowCompressorMode;

    const auto runWith = [&] (float drive, std::vector<size_t>& asked) {
        korvane::EqualiserCore core;
        core.prepare (48000.0);
        core.update (settings);
        korvane::StereoPair out {};

        for (int i = 0; i < 64; ++i)
            out = core.process (korvane::makePair (std::sin (0.9 * i), 0.0), {}, [&] (size_t band) {
                asked.push_back (band);
                return drive;
            });

        return out[0];
    };

    std::vector<size_t> askedAtHalf, askedAtFull;
    const double atHalf = runWith (0.5f, askedAtHalf);
    const double atFull = runWith (1.0f, askedAtFull);

    // Only the two compressor bands ask, once a frame each, treble first.
    ASSERT_EQ (askedAtHalf.size(), 128u);
    EXPECT_EQ (askedAtHalf[0], 3u);
    EXPECT_EQ (askedAtHalf[1], 1u);

    // With drive 0.5 in the settings, a drive of 1 at the frame raises the
    // treble compressor's make-up from 1.25 to 2, which the output must show.
    EXPECT_NE (atFull, atHalf);
}
