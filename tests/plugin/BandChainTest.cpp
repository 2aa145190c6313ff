// The per-sample band chain, measured through processBlock.

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvane::test;

namespace
{
// The reference filters are designed for this rate, so it has to match the rate the harness runs
// at.
constexpr double rate = 48000.0;

/** The left and right lines of one rendering. */
struct Lines
{
    std::vector<float> left, right;
};

// Takes the lines by value because the harness overwrites them with the output; the caller's input
// stays intact for the comparison.
Lines render (ProcessorHarness& harness, Lines input)
{
    harness.process (input.left, input.right);
    return input;
}

// The sides get different noise, so exchanged channels or filter state shared between them would
// show up.
Lines noiseLines (int frames) { return { noise (frames, 0.5f, 1), noise (frames, 0.3f, 2) }; }

/** The part of the input a band's +12 dB isolation section lifts out, scaled
    as a solo sends it: 0.3162 (as a float) times (section output - input). */
std::vector<double> soloedRegion (ProcessorHarness& harness, int band, const std::vector<float>& input)
{
    // Reads the band's current settings from the processor, so parameters must be set before this
    // call. Bands count from 0 here and from 1 in the ids: band 3 belongs to "solo4". The
    // reference starts at rest, which the processor's own section must do as well for the samples
    // to line up.
    ReferenceBiquad isolation (cookbookPeaking (plainValueOf (harness.processor, bandId ("freq", band)),
                                                plainValueOf (harness.processor, bandId ("bandw", band)), rate, 12.0));
    std::vector<double> out (input.size());

    // Calling isolation advances its state, so each sample goes through it once and in order.
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = static_cast<double> (0.3162f) * (isolation (input[i]) - input[i]);

    return out;
}

// Reports the largest error and its frame once, instead of one failure per sample.
void expectSampleBySample (const std::vector<float>& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ (actual.size(), expected.size());
    double worst = 0.0;
    size_t worstAt = 0;

    for (size_t i = 0; i < actual.size(); ++i)
        if (const double error = std::abs (actual[i] - expected[i]); error > worst)
        {
            worst = error;
            worstAt = i;
        }

    EXPECT_LE (worst, tolerance) << "at frame " << worstAt;
}
} // namespace

//==============================================================================
TEST (BandChain, DefaultsAreFlatApartFromTheLowCut)
{
    ProcessorHarness harness;
    harness.settle();
    const auto input = noiseLines (60000);
    const auto output = render (harness, input);

    // The expected line is built from the low cut alone, so the bands and the high cut must leave
    // the signal unchanged within the tolerance at their defaults.
    const auto lowCut = bilinearHighPass (plainValueOf (harness.processor, "lowcut"), rate);
    ASSERT_NEAR (plainValueOf (harness.processor, "lowcut"), 5.0, 1e-5);

    for (const auto* lines : { &input.left, &input.right })
    {
        std::vector<double> expected (lines->size());
        // Declared inside the loop so that each side starts its recursion from silence.
        double x1 = 0.0, y1 = 0.0;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const double x = (*lines)[i];
            // The right side still reads the previous output from y1 before the chained assignment
            // replaces it; x1 follows one line later for the same reason.
            expected[i] = y1 = lowCut.b0 * x + lowCut.b1 * x1 + lowCut.feedback * y1;
            x1 = x;
        }

        expectSampleBySample (lines == &input.left ? output.left : output.right, expected, 2e-6);
    }
}

// Gains are taken relative to a processor with default levels, so whatever the cut filters do at
// the band centre cancels out and the remainder should be the level itself.
TEST (BandChain, LevelOfPlusAndMinus12DbAtEachBandCentre)
{
    for (int band = 0; band < 4; ++band)
    {
        ProcessorHarness flat;
        flat.settle();
        const double centre = plainValueOf (flat.processor, bandId ("freq", band));
        const double flatDb = measureToneGain (flat, centre).leftDb;

        for (const double levelDb : { 12.0, -12.0 })
        {
            // A new harness per level keeps filter state from the +12 dB run out of the -12 dB
            // run.
            ProcessorHarness harness;
            harness.set (bandId ("level", band), levelNormalised (levelDb));
            harness.settle();
            const auto measured = measureToneGain (harness, centre);

            EXPECT_NEAR (measured.leftDb - flatDb, levelDb, 0.1) << "band " << band;
            EXPECT_NEAR (measured.rightDb - flatDb, levelDb, 0.1) << "band " << band;
        }
    }
}

//==============================================================================
TEST (BandSolo, OneBandIsItsIsolatedRegionWithoutLevelOrCuts)
{
    for (const int band : { 3, 1 })
    {
        ProcessorHarness harness;
        harness.set (bandId ("solo", band), 1.0f);
        harness.set (bandId ("level", band), levelNormalised (-7.0)); // no effect on a solo
        // Both cuts are moved to where they would remove much of the noise, so a solo path that
        // still ran through them could not meet the tolerance below.
        harness.set ("lowcut", 1.0f);                                // 500 Hz
        harness.set ("highcut", 0.0f);                               // 1000 Hz
        harness.settle();
        const auto input = noiseLines (30000);
        const auto output = render (harness, input);

        expectSampleBySample (output.left, soloedRegion (harness, band, input.left), 2e-6);
        expectSampleBySample (output.right, soloedRegion (harness, band, input.right), 2e-6);
    }
}

// At its centre a 12 dB peak multiplies by 10^0.6 = 3.981, so output minus input is 2.981 times
// the tone. Times 0.3162 that is 0.943, or about -0.51 dB.
TEST (BandSolo, OneBandAtItsCentreIsAboutMinusHalfADb)
{
    ProcessorHarness harness;
    harness.set ("solo3", 1.0f);
    harness.settle();
    const double centre = plainValueOf (harness.processor, "freq3");

    // 0.3162 (10^0.6 - 1) at the centre.
    EXPECT_NEAR (measureToneGain (harness, centre).leftDb, toDb (0.3162 * (std::pow (10.0, 0.6) - 1.0)), 0.01);
}

TEST (BandSolo, TwoBandsSum)
{
    ProcessorHarness harness;
    harness.set ("solo1", 1.0f);
    harness.set ("solo4", 1.0f);
    harness.settle();
    const auto input = noiseLines (30000);
    const auto output = render (harness, input);

    for (const auto* line : { &input.left, &input.right })
    {
        // Both regions are computed from the same dry line, which pins the solos down as parallel:
        // band 3 must not receive what band 0 has already shaped.
        auto expected = soloedRegion (harness, 0, *line);
        const auto treble = soloedRegion (harness, 3, *line);

        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] += treble[i];

        expectSampleBySample (line == &input.left ? output.left : output.right, expected, 2e-6);
    }
}

//==============================================================================
TEST (BandChain, DisabledIsBitExactAndFreezesTheMeterCount)
{
    ProcessorHarness harness;
    harness.set ("drive2", 0.8f);
    harness.settle();
    const auto& meters = harness.processor.getDriveMeters();
    // Taken after settling, because frames processed while the plug-in is enabled raise the count.
    const auto countBefore = meters.getSampleCount();
    const float energyBefore = meters.getEnergy (1);

    harness.set ("enable", 0.0f);
    auto input = noiseLines (5000);
    // -29 also tells the sides apart, as the right line's lower bound of -20 would cut it. Staying
    // within bounds matters because a clamped sample could not come back bit for bit.
    input.left[10] = -29.0f; // within the left line's bounds
    input.right[11] = 19.5f;
    const auto output = render (harness, input);

    // Compares bit patterns, so even a zero with a changed sign would fail, which a float
    // comparison lets through.
    EXPECT_EQ (0, std::memcmp (output.left.data(), input.left.data(), input.left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (output.right.data(), input.right.data(), input.right.size() * sizeof (float)));
    EXPECT_EQ (meters.getSampleCount(), countBefore);
    EXPECT_EQ (meters.getEnergy (1), energyBefore);

    // Switched back on, the count moves again.
    harness.set ("enable", 1.0f);
    render (harness, noiseLines (100));
    // 100 stereo frames add 100, so the count goes by frames and not by samples of both sides.
    EXPECT_EQ (meters.getSampleCount(), countBefore + 100);
}

TEST (BandChain, ModeIndicesPastTheNamedModesAreClean)
{
    const auto input = noiseLines (20000);
    ProcessorHarness reference;
    // The same level as in the driven runs, so the drive and the mode are the only settings that
    // differ. Neither harness is settled, and the start-up they share cancels in the comparison.
    reference.set ("level3", levelNormalised (6.0));
    const auto clean = render (reference, input);

    for (int mode = 4; mode <= 9; ++mode)
    {
        ProcessorHarness harness;
        harness.set ("level3", levelNormalised (6.0));
        harness.set ("drive3", 0.9f);
        harness.set ("mode3", modeNormalised (mode));
        const auto output = render (harness, input);

        std::vector<double> expected (clean.left.begin(), clean.left.end());
        expectSampleBySample (output.left, expected, 1e-6);
        // Index 2 is the band whose ids end in 3.
        EXPECT_LT (harness.processor.getDriveMeters().getEnergy (2), 1e-20f) << "mode " << mode;
    }
}

TEST (BandMeters, DriveZeroLeavesEveryEnergyAtZeroInEveryMode)
{
    for (int mode = 0; mode <= 4; ++mode)
    {
        ProcessorHarness harness;

        for (int band = 0; band < 4; ++band)
        {
            harness.set (bandId ("mode", band), modeNormalised (mode));
            // Gives the bands -5, -2, 1 and 4 dB, so that the result does not depend on flat
            // levels. Drive is left at its default.
            harness.set (bandId ("level", band), levelNormalised (3.0 * band - 5.0));
        }

        // Loud noise, so that any deviation a curve added would stand far above the 1e-20 limit.
        render (harness, { noise (30000, 5.0f, 3), noise (30000, 5.0f, 4) });

        for (size_t band = 0; band < 4; ++band)
            EXPECT_LT (harness.processor.getDriveMeters().getEnergy (band), 1e-20f) << "mode " << mode << " band " << band;
    }
}

//==============================================================================
namespace
{
/** The treble band is first in the chain: its drive deviation per frame can be
    computed from the input alone. Transistor curve, drive 1, internal gain 4. */
double trebleTransistorDeviation (ReferenceBiquad& left, ReferenceBiquad& right, float inLeft, float inRight)
{
    // Isolates the band from the amplified input, shapes it and returns the scaled difference from
    // the unshaped band. The clamp stops the sine at its peak: for a band value of 2 the shaped
    // value is 1.4142 and the deviation 0.1 * (1.4142 - 2) = -0.0586.
    const auto deviation = [] (ReferenceBiquad& section, float in) {
        const double x = 4.0 * in;
        const double band = (section (x) - x) * 10.0;
        const double shaped = std::sin (std::clamp (band, -1.5707963267949, 1.5707963267949)) * 1.41421356;
        return 0.1 * (shaped - band);
    };
    // Each side has its own section because the call advances the filter state; one shared section
    // would mix the two lines.
    const double l = deviation (left, inLeft), r = deviation (right, inRight);
    return l * l + r * r;
}
} // namespace

TEST (BandMeters, EnergyIsTheSummedSquaredDeviationSinceTheReset)
{
    ProcessorHarness harness;
    harness.set ("mode4", modeNormalised (0));
    harness.set ("drive4", 1.0f);
    harness.set ("level3", levelNormalised (-12.0)); // after the treble: must not reach its input
    harness.settle(); // silence: the filters stay at rest

    const auto section = cookbookPeaking (plainValueOf (harness.processor, "freq4"), plainValueOf (harness.processor, "bandw4"), rate, 12.0);
    // Two copies of one design, each with its own state.
    ReferenceBiquad left (section), right (section);
    const auto input = Lines { sine (5000.0, 0.3, 400, rate), sine (7000.0, 0.2, 400, rate) };

    auto& meters = harness.processor.getDriveMeters();
    // Requested after settling and before the tones, so that the energy covers just the frames
    // rendered next.
    meters.requestReset();
    render (harness, input);

    double expected = 0.0;

    for (size_t i = 0; i < input.left.size(); ++i)
        expected += trebleTransistorDeviation (left, right, input.left[i], input.right[i]);

    // Without real drive both energies would be near zero and the comparison would prove nothing.
    ASSERT_GT (expected, 0.01) << "the tone must drive the curve";
    EXPECT_NEAR (meters.getEnergy (3), expected, expected * 1e-4);
    // The first frame serves the request and is numbered 0, so 400 frames end at 399.
    EXPECT_EQ (meters.getSampleCount(), 399u) << "restarted at 0 on the first frame";
    EXPECT_FALSE (meters.isResetRequested());
}
