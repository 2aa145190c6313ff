// Coefficients of the band sections and the cut filters: designed values
// checked against the textbook formulas, and responses measured on tones
// rendered through processBlock.

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane::test;

namespace
{
// Compares all six coefficients as designed, with a0 kept separate, so both sides must leave them
// undivided by a0.
void expectCoefficientsNear (const korvane::PeakingBiquad& section, const BiquadCoefficients& expected, const char* what)
{
    // The reference uses ln 2 / 2 and 2 pi to full precision; the design writes them to 14 decimals.
    constexpr double tolerance = 1e-12;
    EXPECT_NEAR (section.b0, expected.b0, tolerance) << what;
    EXPECT_NEAR (section.b1, expected.b1, tolerance) << what;
    EXPECT_NEAR (section.b2, expected.b2, tolerance) << what;
    EXPECT_NEAR (section.a0, expected.a0, tolerance) << what;
    EXPECT_NEAR (section.a1, expected.a1, tolerance) << what;
    EXPECT_NEAR (section.a2, expected.a2, tolerance) << what;
}

/** Runs one frame so that the pending PreCalculate happens. */
void runOneFrame (ProcessorHarness& harness)
{
    // A single frame is enough because PreCalculate runs ahead of the frame it is due at. The
    // frame is silent, so the filters and running gains stay at rest while the new coefficients
    // can be read.
    std::vector<float> left (1, 0.0f), right (1, 0.0f);
    harness.process (left, right);
}
} // namespace

//==============================================================================
struct ResponseCase
{
    // Becomes the last part of the test name, so it must be unique in the suite and consist of
    // letters and digits.
    const char* name;
    int band;
    float frequency; // normalised
    float bandwidth; // normalised
    double levelDb;
    // Each probe lies below 24000 Hz, half the 48000 Hz rate, even where the band centre itself
    // does not.
    std::vector<double> probes; // Hz
};

class SectionResponse : public testing::TestWithParam<ResponseCase>
{
};

// The expected value covers the whole chain, cut filters included, and is computed from the
// settings the processor reports, so absolute gains can be compared without a flat reference run.
TEST_P (SectionResponse, MeasuredToneGainMatchesTheFormula)
{
    const auto& c = GetParam();
    ProcessorHarness harness;
    harness.set (bandId ("freq", c.band), c.frequency);
    harness.set (bandId ("bandw", c.band), c.bandwidth);
    harness.set (bandId ("level", c.band), levelNormalised (c.levelDb));
    harness.settle();

    for (const double probe : c.probes)
    {
        const double expectedDb = toDb (std::abs (expectedChainResponse (harness.processor, probe, 48000.0)));
        const auto measured = measureToneGain (harness, probe);
        EXPECT_NEAR (measured.leftDb, expectedDb, 0.01) << probe << " Hz";
        EXPECT_NEAR (measured.rightDb, expectedDb, 0.01) << probe << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Bands, SectionResponse,
    testing::Values (
        // +12 dB: the gain section is off, the isolation section alone shapes the band.
        ResponseCase { "TrebleAtPlus12", 3, 0.5f, 0.678f, 12.0, { 6708.2, 3000.0, 13000.0 } },
        ResponseCase { "LowMidWideAtPlus5", 1, 0.3f, 1.0f, 5.0, { 175.0, 60.0, 900.0 } },
        ResponseCase { "HighMidNarrowDip", 2, 0.5f, 0.0f, -12.0, { 1417.7, 1350.0, 1500.0 } },
        // Bandwidth 3 octaves at 16 Hz: the sinh argument is limited to 0.99.
        ResponseCase { "BassWidestAtLowest", 0, 0.0f, 1.0f, 12.0, { 16.0, 40.0, 120.0 } },
        // 30000 Hz at 48000 Hz: the centre is held at 3.12 rad per sample.
        ResponseCase { "TrebleAboveNyquist", 3, 1.0f, 0.678f, 12.0, { 23800.0, 20000.0, 12000.0 } }),
    [] (const testing::TestParamInfo<ResponseCase>& param) { return std::string (param.param.name); });

//==============================================================================
TEST (SectionDesign, CentreAboveNyquistIsHeldAt312)
{
    ProcessorHarness harness;
    harness.set ("freq4", 1.0f);
    runOneFrame (harness);

    const double f = plainValueOf (harness.processor, "freq4");
    // 30000 Hz gives 2 pi * 30000 / 48000 = 3.93 rad, beyond pi. The limit of 3.12 rad corresponds
    // to about 23835 Hz.
    ASSERT_GT (twoPi * f / 48000.0, 3.9) << "the case must lie beyond the limit";

    const auto& isolation = *harness.processor.isolationFilters[3];
    // -2 cos(3.12) is about 1.9995. This check does not rely on the reference formula, which is
    // given the unlimited frequency below and has to apply the limit itself.
    EXPECT_NEAR (isolation.b1, -2.0 * std::cos (3.12), 1e-12);
    expectCoefficientsNear (isolation, cookbookPeaking (f, plainValueOf (harness.processor, "bandw4"), 48000.0, 12.0),
                            "isolation");
}

TEST (SectionDesign, WidestBassBandHoldsTheSinhArgumentAt099)
{
    ProcessorHarness harness;
    harness.set ("freq1", 0.0f);
    harness.set ("bandw1", 1.0f);
    harness.set ("level1", levelNormalised (-6.0));
    runOneFrame (harness);

    const double f = plainValueOf (harness.processor, "freq1");
    const double octaves = plainValueOf (harness.processor, "bandw1");
    const double w0 = twoPi * f / 48000.0;
    ASSERT_NEAR (f, 16.0, 1e-4);
    ASSERT_NEAR (octaves, 3.0, 1e-5);
    // At 16 Hz w0 / sin(w0) is practically 1, so three octaves give 0.3466 * 3 = 1.04, above the
    // limit of 0.99.
    ASSERT_GT (std::log (2.0) / 2.0 * octaves * w0 / std::sin (w0), 1.0) << "the case must lie beyond the limit";

    // alpha = sin(w0) sinh(0.99); b0 = 1 + alpha A and a0 = 1 + alpha / A.
    const double alpha = std::sin (w0) * std::sinh (0.99);
    // The exponent is dB / 40 and not dB / 20, because the peaking formula uses the square root of
    // the linear gain: 12 dB gives 1.995. With alpha about 0.002429, b0 is about 1.00485 and a0
    // about 1.00122.
    const double amplitude12 = std::pow (10.0, 12.0 / 40.0);
    const auto& isolation = *harness.processor.isolationFilters[0];
    EXPECT_NEAR (isolation.b0, 1.0 + alpha * amplitude12, 1e-13);
    EXPECT_NEAR (isolation.a0, 1.0 + alpha / amplitude12, 1e-13);

    // The gain section is designed for the level minus the 12 dB of the isolation section, so a
    // level of -6 dB means -18 dB here.
    const auto& gain = *harness.processor.gainFilters[0];
    EXPECT_NEAR (gain.a0, 1.0 + alpha / std::pow (10.0, -18.0 / 40.0), 1e-13);
}

TEST (SectionDesign, GainSectionIsInactiveWithin002DbOfPlus12)
{
    struct Case
    {
        double levelDb;
        bool active;
    };

    // The gain section gets the level minus 12 dB: 11.985 leaves -0.015 dB and switches it off,
    // 11.97 leaves -0.03 dB and keeps it on.
    const Case cases[] = { { 12.0, false }, { 11.99, false }, { 11.985, false }, { 11.97, true }, { 0.0, true }, { -12.0, true } };

    for (const auto& c : cases)
    {
        ProcessorHarness harness;
        harness.set ("level3", levelNormalised (c.levelDb));
        runOneFrame (harness);

        EXPECT_EQ (harness.processor.gainFilters[2]->active, c.active) << c.levelDb << " dB";
        // The isolation section has a fixed 12 dB and does not depend on the level, so it stays on
        // in each case.
        EXPECT_TRUE (harness.processor.isolationFilters[2]->active);

        // Coefficients are compared for an active section only. The expected gain is subtracted in
        // single precision and then widened, because a subtraction in double could differ by more
        // than the 1e-12 tolerance.
        if (c.active)
            expectCoefficientsNear (*harness.processor.gainFilters[2],
                                    cookbookPeaking (plainValueOf (harness.processor, "freq3"),
                                                     plainValueOf (harness.processor, "bandw3"), 48000.0,
                                                     static_cast<double> (static_cast<float> (plainValueOf (harness.processor, "level3")) - 12.0f)),
                                    "gain");
    }
}

//==============================================================================
TEST (ProcessingRate, InvalidHostRatesKeepThePreviousOne)
{
    // Read through the high cut at 1000 Hz, whose coefficient is 4000 / P.
    ProcessorHarness harness (0.0);
    // The lowest setting keeps the coefficient below 1 at the usual rates, so a change of rate is
    // visible in it.
    harness.set ("highcut", 0.0f);
    const double highCut = plainValueOf (harness.processor, "highcut");

    struct Step
    {
        double hostRate, processingRate;
    };

    // The order matters: all steps run on one harness, and a rejected rate must leave the result
    // of the step before. 0 at the start yields 96000, the rate in use until a valid one arrives;
    // 999 is refused while 1000 is accepted, and 2e10 is refused as too high.
    const Step steps[] = { { 0.0, 96000.0 },   { 44100.0, 44100.0 }, { 0.0, 44100.0 },  { 999.0, 44100.0 },
                           { 1000.0, 1000.0 }, { 2e10, 1000.0 },     { 192000.0, 192000.0 } };

    for (const auto& step : steps)
    {
        harness.setRate (step.hostRate);
        runOneFrame (harness);

        EXPECT_EQ (harness.processor.getProcessingRate(), step.processingRate) << "host " << step.hostRate;
        // At 96000 the coefficient is 0.0417; at 1000 the quotient would be 4, so it is capped at
        // 1.
        EXPECT_NEAR (harness.processor.highCutFilter->coefficient, std::min (1.0, highCut * 4.0 / step.processingRate), 1e-15);
        // Shows that the band sections were designed for the same rate as the cut filter.
        EXPECT_EQ (harness.processor.isolationFilters[0]->cachedRate, step.processingRate);
    }
}

TEST (ProcessingRate, ARateChangeRedesignsAllEightSections)
{
    ProcessorHarness harness (48000.0);
    // One band differs from the default level, so that its gain section must be redesigned with -8
    // dB and not with its neighbours' value.
    harness.set ("level2", levelNormalised (4.0));
    runOneFrame (harness);
    // Nothing but the rate changes here, so a section that looked only at its own parameters would
    // keep the 48000 Hz design. The redesign happens ahead of the next frame, which is why one has
    // to run.
    harness.setRate (44100.0);
    runOneFrame (harness);

    for (int band = 0; band < 4; ++band)
    {
        const double f = plainValueOf (harness.processor, bandId ("freq", band));
        const double octaves = plainValueOf (harness.processor, bandId ("bandw", band));
        const float gainDb = static_cast<float> (plainValueOf (harness.processor, bandId ("level", band))) - 12.0f;

        expectCoefficientsNear (*harness.processor.isolationFilters[static_cast<size_t> (band)],
                                cookbookPeaking (f, octaves, 44100.0, 12.0), "isolation");
        expectCoefficientsNear (*harness.processor.gainFilters[static_cast<size_t> (band)],
                                cookbookPeaking (f, octaves, 44100.0, static_cast<double> (gainDb)), "gain");
        EXPECT_EQ (harness.processor.gainFilters[static_cast<size_t> (band)]->cachedRate, 44100.0);
    }
}

//==============================================================================
TEST (CutFilters, HighCutCoefficient)
{
    // The coefficient is four times the cut frequency over the rate, capped at 1, and the
    // complement is the rest up to 1. At the top setting, 30000 * 4 / 48000 = 2.5 is capped, while
    // 120000 / 192000 = 0.625 is not.
    struct Case
    {
        float highCut; // normalised
        // A tolerance of 0 demands exactly 1 and 0, since any remainder would let the previous
        // output leak into a signal that should pass unchanged.
        double rate, coefficient, complement, tolerance;
    };

    const Case cases[] = {
        { 0.0f, 48000.0, 1000.0 * 4.0 / 48000.0, 1.0 - 1000.0 * 4.0 / 48000.0, 1e-6 }, // 0.0833
        { 1.0f, 48000.0, 1.0, 0.0, 0.0 },                                              // passes unchanged
        { 1.0f, 192000.0, 0.625, 0.375, 1e-6 },                                        // smooths even at 30 kHz
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (c.rate);
        harness.set ("highcut", c.highCut);
        runOneFrame (harness);

        EXPECT_NEAR (harness.processor.highCutFilter->coefficient, c.coefficient, c.tolerance) << c.rate;
        EXPECT_NEAR (harness.processor.highCutFilter->complement, c.complement, c.tolerance) << c.rate;
    }
}

TEST (CutFilters, LowCutIsTheBilinearFirstOrderHighPass)
{
    for (const float lowCut : { 0.0f, 0.5f, 1.0f })
    {
        // Uses 44100 so that a design with a fixed 48000 would miss the expected values.
        ProcessorHarness harness (44100.0);
        harness.set ("lowcut", lowCut);
        runOneFrame (harness);

        const auto expected = bilinearHighPass (plainValueOf (harness.processor, "lowcut"), 44100.0);
        const auto& filter = *harness.processor.lowCutFilter;
        EXPECT_NEAR (filter.b0, expected.b0, 1e-15) << lowCut;
        EXPECT_NEAR (filter.b1, expected.b1, 1e-15) << lowCut;
        EXPECT_NEAR (filter.feedback, expected.feedback, 1e-15) << lowCut;
    }
}

TEST (CutFilters, LowCutResponseMeasured)
{
    ProcessorHarness harness;
    harness.set ("lowcut", 1.0f); // 500 Hz
    harness.settle();

    // One probe below the cut frequency, one on it and one well above, so both the slope and the
    // pass band are covered.
    for (const double probe : { 100.0, 500.0, 4000.0 })
    {
        const double expectedDb = toDb (std::abs (expectedChainResponse (harness.processor, probe, 48000.0)));
        EXPECT_NEAR (measureToneGain (harness, probe).leftDb, expectedDb, 0.01) << probe << " Hz";
    }
}

//==============================================================================
TEST (CompressorSettings, ConstantsPerBandAndRate)
{
    struct Row
    {
        float fastThreshold, fastAttack, fastRelease, slowThreshold, slowAttack, slowRelease; // exponents
    };

    // One row per band, bass first. From row to row the thresholds halve and the exponents drop by
    // 0.06.
    const Row table[] = { { 0.1f, 0.75f, 0.65f, 0.05f, 0.85f, 0.6f },
                          { 0.05f, 0.69f, 0.59f, 0.025f, 0.79f, 0.54f },
                          { 0.025f, 0.63f, 0.53f, 0.0125f, 0.73f, 0.48f },
                          { 0.0125f, 0.57f, 0.47f, 0.00625f, 0.67f, 0.42f } };

    // Dividing by the rate keeps the speed per second the same at any rate. A lower exponent gives
    // a larger step per frame: from bass to treble the fast attack goes from 0.75 to 0.57 and
    // grows about fivefold.
    const auto attackOf = [] (float exponent, double rate) { return 288.0 / rate / std::exp (exponent * 127.0 * 0.07); };
    const auto releaseOf = [] (float exponent, double rate) { return 192.0 / rate / std::exp (exponent * 127.0 * 0.0761); };

    for (const double rate : { 48000.0, 44100.0 })
    {
        ProcessorHarness harness (rate);
        runOneFrame (harness);

        for (size_t band = 0; band < 4; ++band)
        {
            const auto& row = table[band];
            const auto& fast = *harness.processor.fastCompressors[band];
            const auto& slow = *harness.processor.slowCompressors[band];

            // Compared exactly, because halving a float only changes its binary exponent and adds
            // no rounding.
            EXPECT_EQ (fast.threshold, row.fastThreshold) << band;
            EXPECT_EQ (slow.threshold, row.slowThreshold) << band;
            // The exponents come from repeated single-precision subtraction, a few
            // ulps away from the decimal values in the table.
            EXPECT_NEAR (fast.attack, attackOf (row.fastAttack, rate), attackOf (row.fastAttack, rate) * 5e-6) << band;
            EXPECT_NEAR (fast.release, releaseOf (row.fastRelease, rate), releaseOf (row.fastRelease, rate) * 5e-6) << band;
            EXPECT_NEAR (slow.attack, attackOf (row.slowAttack, rate), attackOf (row.slowAttack, rate) * 5e-6) << band;
            EXPECT_NEAR (slow.release, releaseOf (row.slowRelease, rate), releaseOf (row.slowRelease, rate) * 5e-6) << band;

            for (const auto* state : { &fast, &slow })
            {
                EXPECT_EQ (state->gainScale, 1.0f);
                EXPECT_EQ (state->gainOffset, 0.0f);
                EXPECT_EQ (state->makeUp, 5.0f);
                // PreCalculate has already run, so finding 0.5 shows that it writes the settings
                // without touching the gains. Overwriting them would make the level jump at each
                // recalculation.
                EXPECT_EQ (state->gainLeft, 0.5f) << "the running gains are not settings";
                EXPECT_EQ (state->gainRight, 0.5f);
            }
        }
    }
}

TEST (CompressorSettings, BassValuesAt48000)
{
    ProcessorHarness harness (48000.0);
    runOneFrame (harness);
    // Written-out values guard the formulas used in the table test. For the fast attack, 288 /
    // 48000 = 0.006 divided by exp(0.75 * 8.89), about 786, gives 7.63e-6.
    const auto& fast = *harness.processor.fastCompressors[0];
    const auto& slow = *harness.processor.slowCompressors[0];

    EXPECT_NEAR (fast.attack, 7.6294e-6, 0.0001e-6);
    EXPECT_NEAR (fast.release, 7.4782e-6, 0.0001e-6);
    EXPECT_NEAR (slow.attack, 3.1362e-6, 0.0001e-6);
    EXPECT_NEAR (slow.release, 1.2125e-5, 0.0001e-5);

    // The treble's fast release exponent, three single-precision steps of 0.06 below 0.65.
    EXPECT_EQ (harness.processor.fastCompressors[3]->release,
               static_cast<float> (192.0 / 48000.0 / std::exp (0.4699999690055847 * 127.0 * 0.0761)));
}
