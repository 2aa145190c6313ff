// Coefficients of the band sections and the cut filters: designed values
// checked against the textbook formulas, and responses measured on tones
// rendered through processBlock.

#include "plugin/SignalTestSupport.h"

#include "dsp/EqualiserCore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane::test;

namespace
{
// Compares all six coefficients as stored, a0 included, so a section that divided its coefficients
// by a0 would fail here even though it filters identically. `what` names the section in the
// failure text, since the callers check two kinds of section per band.
void expectCoefficientsNear (const korvane::PeakingBiquad& section, const BiquadCoefficients& expected, const char* what)
{
    // The reference uses ln 2 / 2 and 2 pi to full precision; the design writes them to 14 decimals.
    constexpr double tolerance = 1e-12;
    const auto& k = section.getCoefficients();
    EXPECT_NEAR (k.b0, expected.b0, tolerance) << what;
    EXPECT_NEAR (k.b1, expected.b1, tolerance) << what;
    EXPECT_NEAR (k.b2, expected.b2, tolerance) << what;
    EXPECT_NEAR (k.a0, expected.a0, tolerance) << what;
    EXPECT_NEAR (k.a1, expected.a1, tolerance) << what;
    EXPECT_NEAR (k.a2, expected.a2, tolerance) << what;
}

/** Runs one frame so that the pending PreCalculate happens. */
void runOneFrame (ProcessorHarness& harness)
{
    std::vector<float> left (1, 0.0f), right (1, 0.0f);
    harness.process (left, right);
}

/** A signal path designed for these settings at this rate. */
struct DesignedCore
{
    explicit DesignedCore (const korvane::EqualiserSettings& settings, double rate = 48000.0)
    {
        // The rate goes in before the settings because the coefficients depend on both: update is
        // expected to leave sections designed for the rate that prepare was given.
        core.prepare (rate);
        core.update (settings);
    }

    korvane::EqualiserCore core;
};

// Bands count from 0 (bass) to 3 (treble), and the index is used unchecked. The other bands and
// both cuts keep the defaults of EqualiserSettings, so a test should only look at the sections of
// the band it names.
korvane::EqualiserSettings withBand (size_t band, double frequency, double octaves, float levelDb)
{
    korvane::EqualiserSettings settings;
    settings.bands[band].frequency = frequency;
    settings.bands[band].bandwidth = octaves;
    settings.bands[band].levelDb = levelDb;
    return settings;
}
} // namespace

//==============================================================================
struct ResponseCase
{
    const char* name;
    // Counted from 0, as in withBand: 0 is the bass, 3 the treble.
    int band;
    // Position from 0 to 1 on the band's logarithmic range. Band 2 runs from 300 to 6700 Hz, so
    // 0.5 gives sqrt (300 * 6700) = 1417.7 Hz.
    float frequency; // normalised
    // Position on the logarithmic range of 0.1 to 3 octaves: 0.678 gives 0.1 * 30^0.678 = 1.0034
    // octaves.
    float bandwidth; // normalised
    // Unlike the two fields above, in plain decibels; levelNormalised converts it. On the range of
    // -12 to +12 dB, 5 dB becomes 17 / 24 = 0.708.
    double levelDb;
    // The first probe sits at or close to the band's effective centre and the others away from it,
    // so a wrong gain and a wrong width both show.
    std::vector<double> probes; // Hz
};

class SectionResponse : public testing::TestWithParam<ResponseCase>
{
};

// The reference is the response of the processor's whole chain, not of the band alone, because a
// tone through processBlock passes the cut filters and the other bands too.
TEST_P (SectionResponse, MeasuredToneGainMatchesTheFormula)
{
    const auto& c = GetParam();
    ProcessorHarness harness;
    harness.set (bandId ("freq", c.band), c.frequency);
    harness.set (bandId ("bandw", c.band), c.bandwidth);
    harness.set (bandId ("level", c.band), levelNormalised (c.levelDb));
    // Has to follow the last set, so that the tones are measured on the new settings and not on
    // the change towards them.
    harness.settle();

    for (const double probe : c.probes)
    {
        const double expectedDb = toDb (std::abs (expectedChainResponse (harness.processor, probe, 48000.0)));
        const auto measured = measureToneGain (harness, probe);
        // 0.01 dB is about 0.12 % in amplitude. This allows for measuring a rendered tone; the
        // SectionDesign tests hold the coefficients themselves far tighter.
        EXPECT_NEAR (measured.leftDb, expectedDb, 0.01) << probe << " Hz";
        EXPECT_NEAR (measured.rightDb, expectedDb, 0.01) << probe << " Hz";
    }
}

// The lambda makes each case's name the suffix of its test name, so names must be unique and made
// of letters, digits and underscores, as GoogleTest requires.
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
    // 30000 Hz at 48000 Hz would be 3.93 rad per sample.
    const DesignedCore designed (withBand (3, 30000.0, 1.0, 0.0f));
    const auto& isolation = designed.core.getIsolationSection (3);

    // b1 is -2 cos (w0), free of gain and bandwidth, so it shows the centre directly. Held at 3.12
    // it is 1.9995; at the unlimited 3.93 it would be 1.4142.
    EXPECT_NEAR (isolation.getCoefficients().b1, -2.0 * std::cos (3.12), 1e-12);
    expectCoefficientsNear (isolation, cookbookPeaking (30000.0, 1.0, 48000.0, 12.0), "isolation");
}

TEST (SectionDesign, WidestBassBandHoldsTheSinhArgumentAt099)
{
    const double w0 = twoPi * 16.0 / 48000.0;
    // Guards the test's own premise. At so low a frequency w0 / sin (w0) is practically 1, so the
    // argument is 0.3466 * 3 = 1.04. Limiting it lowers the sinh from 1.237 to 1.160, a difference
    // the checks below can see; with a narrower band they would pass without the limit ever
    // acting.
    ASSERT_GT (std::log (2.0) / 2.0 * 3.0 * w0 / std::sin (w0), 1.0) << "the case must lie beyond the limit";

    const DesignedCore designed (withBand (0, 16.0, 3.0, -6.0f));

    // alpha = sin(w0) sinh(0.99); b0 = 1 + alpha A and a0 = 1 + alpha / A.
    const double alpha = std::sin (w0) * std::sinh (0.99);
    // The amplitude in these formulas is 10^(dB / 40), the square root of the gain at the centre:
    // about 1.995 for +12 dB. The isolation section has this boost whatever the band's level.
    const double amplitude12 = std::pow (10.0, 12.0 / 40.0);
    const auto& isolation = designed.core.getIsolationSection (0).getCoefficients();
    EXPECT_NEAR (isolation.b0, 1.0 + alpha * amplitude12, 1e-13);
    EXPECT_NEAR (isolation.a0, 1.0 + alpha / amplitude12, 1e-13);

    const auto& gain = designed.core.getGainSection (0).getCoefficients();
    // The gain section makes up the difference from the isolation section's +12 dB to the band's
    // level: -6 - 12 = -18 dB, and the two in series give -6 dB at the centre. Both share
    // frequency and bandwidth, hence the same alpha and the same limit.
    EXPECT_NEAR (gain.a0, 1.0 + alpha / std::pow (10.0, -18.0 / 40.0), 1e-13);
}

TEST (SectionDesign, GainSectionIsInactiveWithin002DbOfPlus12)
{
    struct Case
    {
        float levelDb;
        bool active;
    };

    // 11.985 is 0.015 dB away from +12 and counts as equal, 11.97 is 0.03 dB away and does not.
    // The edge itself, 11.98, is left out, as its rounding in single precision would decide the
    // outcome.
    const Case cases[] = { { 12.0f, false }, { 11.99f, false }, { 11.985f, false }, { 11.97f, true }, { 0.0f, true }, { -12.0f, true } };

    for (const auto& c : cases)
    {
        const DesignedCore designed (withBand (2, 1417.74, 1.0, c.levelDb));

        EXPECT_EQ (designed.core.getGainSection (2).isActive(), c.active) << c.levelDb << " dB";
        // The isolation section has to stay on even where the gain section is off, since it alone
        // then supplies the +12 dB.
        EXPECT_TRUE (designed.core.getIsolationSection (2).isActive());

        if (c.active)
            expectCoefficientsNear (designed.core.getGainSection (2),
                                    cookbookPeaking (1417.74, 1.0, 48000.0, static_cast<double> (c.levelDb - 12.0f)), "gain");
    }
}

//==============================================================================
TEST (ProcessingRate, InvalidHostRatesKeepThePreviousOne)
{
    ProcessorHarness harness (0.0);

    struct Step
    {
        double hostRate, processingRate;
    };

    // The steps build on each other, so their order matters: each rejected rate must leave the
    // result of the step before. The first finds no earlier valid rate and shows the initial
    // 96000. 999 and 1000 lie on either side of the lower limit, which is itself accepted; 2e10 is
    // beyond the upper one.
    const Step steps[] = { { 0.0, 96000.0 },   { 44100.0, 44100.0 }, { 0.0, 44100.0 },  { 999.0, 44100.0 },
                           { 1000.0, 1000.0 }, { 2e10, 1000.0 },     { 192000.0, 192000.0 } };

    for (const auto& step : steps)
    {
        harness.setRate (step.hostRate);
        // The new rate is taken up while processing, so the getter is read only after a frame has
        // run.
        runOneFrame (harness);

        EXPECT_EQ (harness.processor.getProcessingRate(), step.processingRate) << "host " << step.hostRate;
    }
}

TEST (ProcessingRate, ARateChangeRedesignsAllEightSections)
{
    korvane::EqualiserSettings settings;
    // The middle of each band's range, for instance sqrt (16 * 300) = 69.28 Hz for the bass.
    const double frequencies[] = { 69.28, 324.04, 1417.74, 6708.2 };

    for (size_t band = 0; band < 4; ++band)
    {
        settings.bands[band].frequency = frequencies[band];
        settings.bands[band].bandwidth = 1.0034;
        // All levels stay well below +12 dB, so every gain section is active and has coefficients
        // to compare: -8 dB for band 1, -12 dB for the others.
        settings.bands[band].levelDb = band == 1 ? 4.0f : 0.0f;
    }

    DesignedCore designed (settings, 48000.0);
    designed.core.prepare (44100.0);
    // The settings are the same as in the first design. Only the rate differs, so an update that
    // skipped unchanged settings would leave the 48000 Hz coefficients and fail below.
    designed.core.update (settings);

    for (size_t band = 0; band < 4; ++band)
    {
        expectCoefficientsNear (designed.core.getIsolationSection (band),
                                cookbookPeaking (frequencies[band], 1.0034, 44100.0, 12.0), "isolation");
        expectCoefficientsNear (designed.core.getGainSection (band),
                                cookbookPeaking (frequencies[band], 1.0034, 44100.0, static_cast<double> (settings.bands[band].levelDb - 12.0f)),
                                "gain");
    }
}

//==============================================================================
TEST (CutFilters, HighCutCoefficient)
{
    struct Case
    {
        double highCut, rate, coefficient, complement;
    };

    // The coefficient is 4 * highCut / rate limited to 0..1, and the complement is 1 minus it.
    // 30000 Hz at 48000 gives 2.5, limited to 1; at 192000 it gives 0.625. The negative cut lies
    // outside the parameter's range and can be tried only by filling the settings directly.
    const Case cases[] = {
        { 1000.0, 48000.0, 0.083333333333333329, 0.91666666666666663 }, // 4000 / 48000
        { 30000.0, 48000.0, 1.0, 0.0 },                                  // passes unchanged
        { 30000.0, 192000.0, 0.625, 0.375 },                             // smooths even at 30 kHz
        { 5000.0, 20000.0, 1.0, 0.0 },                                   // exactly 1: no smoothing
        { -10.0, 48000.0, 0.0, 1.0 },                                    // below 0: holds its output
    };

    for (const auto& c : cases)
    {
        korvane::EqualiserSettings settings;
        settings.highCut = c.highCut;
        const DesignedCore designed (settings, c.rate);

        // Compared exactly: the table lists full double precision, so even a reordering of the
        // arithmetic that changes the last bit shows up.
        EXPECT_EQ (designed.core.getHighCut().coefficient, c.coefficient) << c.highCut << " Hz at " << c.rate;
        EXPECT_EQ (designed.core.getHighCut().complement, c.complement) << c.highCut << " Hz at " << c.rate;
    }
}

TEST (CutFilters, LowCutIsTheBilinearFirstOrderHighPass)
{
    // The bottom, middle and top of the parameter's logarithmic range.
    for (const double lowCut : { 5.0, 50.0, 500.0 })
    {
        korvane::EqualiserSettings settings;
        settings.lowCut = lowCut;
        const DesignedCore designed (settings, 44100.0);

        const auto expected = bilinearHighPass (lowCut, 44100.0);
        const auto& filter = designed.core.getLowCut();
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

    // Below, at and above the corner, where a first-order high-pass alone gives roughly -14, -3
    // and 0 dB. The expected values also include the rest of the chain.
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
        // The thresholds do not depend on the rate. They halve from band to band, and the slow one
        // is half the fast one.
        float fastThreshold, fastAttack, fastRelease, slowThreshold, slowAttack, slowRelease;
    };

    struct RateTable
    {
        double rate;
        Row bands[4];
    };

    // Worked out once, outside the plug-in, from the attack and release formulas
    // with single-precision exponents (0.75, 0.65, 0.85, 0.6 less 0.06 per band)
    // and single-precision results.
    const RateTable tables[] = {
        { 48000.0,
          { { 0.1f, 7.62944273e-06f, 7.4782206e-06f, 0.05f, 3.13620831e-06f, 1.21245148e-05f },
            { 0.05f, 1.30060516e-05f, 1.33548137e-05f, 0.025f, 5.34635274e-06f, 2.16522949e-05f },
            { 0.025f, 2.21716582e-05f, 2.38493958e-05f, 0.0125f, 9.1140264e-06f, 3.86672691e-05f },
            { 0.0125f, 3.77964352e-05f, 4.25909129e-05f, 0.00625f, 1.55368489e-05f, 6.90530796e-05f } } },
        { 44100.0,
          { { 0.1f, 8.30415502e-06f, 8.13956012e-06f, 0.05f, 3.41356008e-06f, 1.31967508e-05f },
            { 0.05f, 1.41562468e-05f, 1.45358517e-05f, 0.025f, 5.81915901e-06f, 2.35671232e-05f },
            { 0.025f, 2.4132416e-05f, 2.59585267e-05f, 0.0125f, 9.92002879e-06f, 4.20868237e-05f },
            { 0.0125f, 4.11389774e-05f, 4.63574579e-05f, 0.00625f, 1.69108571e-05f, 7.51598127e-05f } } },
    };

    for (const auto& table : tables)
    {
        // Default settings suffice, because these constants vary with band and rate only.
        const DesignedCore designed ({}, table.rate);

        for (size_t band = 0; band < 4; ++band)
        {
            const auto& row = table.bands[band];
            const auto& fast = designed.core.getFastCompressor (band);
            const auto& slow = designed.core.getSlowCompressor (band);

            EXPECT_EQ (fast.threshold, row.fastThreshold) << band;
            EXPECT_EQ (slow.threshold, row.slowThreshold) << band;
            // Attack and release come out of an exponential, whose last bits may differ between
            // maths libraries, so they get GoogleTest's four-ulp margin. The thresholds above are
            // plain constants and must match exactly.
            EXPECT_FLOAT_EQ (fast.attack, row.fastAttack) << band << " at " << table.rate;
            EXPECT_FLOAT_EQ (fast.release, row.fastRelease) << band << " at " << table.rate;
            EXPECT_FLOAT_EQ (slow.attack, row.slowAttack) << band << " at " << table.rate;
            EXPECT_FLOAT_EQ (slow.release, row.slowRelease) << band << " at " << table.rate;

            for (const auto* state : { &fast, &slow })
            {
                EXPECT_EQ (state->gainScale, 1.0f);
                EXPECT_EQ (state->gainOffset, 0.0f);
                EXPECT_EQ (state->makeUp, 5.0f);
                EXPECT_EQ (state->gainLeft, 0.5f) << "the running gains are not settings";
                EXPECT_EQ (state->gainRight, 0.5f);
            }
        }
    }
}

// Checks the bass against rounded decimals, to one unit in their last digit, and then one treble
// value exactly: 0.004 / exp (4.5424) = 4.259e-5. The exact comparison matters there, as an
// exponent of 0.47 in double precision would land about three float steps lower, within the margin
// of EXPECT_FLOAT_EQ.
TEST (CompressorSettings, BassValuesAt48000)
{
    const DesignedCore designed ({}, 48000.0);
    const auto& fast = designed.core.getFastCompressor (0);
    const auto& slow = designed.core.getSlowCompressor (0);

    EXPECT_NEAR (fast.attack, 7.6294e-6, 0.0001e-6);
    EXPECT_NEAR (fast.release, 7.4782e-6, 0.0001e-6);
    EXPECT_NEAR (slow.attack, 3.1362e-6, 0.0001e-6);
    EXPECT_NEAR (slow.release, 1.2125e-5, 0.0001e-5);

    // The treble's fast release exponent, three single-precision steps of 0.06 below 0.65.
    EXPECT_EQ (designed.core.getFastCompressor (3).release,
               static_cast<float> (192.0 / 48000.0 / std::exp (0.4699999690055847 * 127.0 * 0.0761)));
}
