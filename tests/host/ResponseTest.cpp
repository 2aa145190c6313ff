// The response measurement through the built VST3, against the textbook
// responses of the filters the settings ask for, and the response command's
// CSV and PNG.

#include "ChildProcessRunner.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"
#include "ScratchFolder.h"
#include "support/FilterReference.h"

#include "korvane/host/measurement/ResponseMeasurement.h"
#include "korvane/host/measurement/ResponsePlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace korvane::host::test
{
namespace
{
constexpr double rate = 48000.0;

using Complex = std::complex<double>;

/** The cookbook peaking section: centre f0, bandwidth in octaves, gain in dB. */
Complex peakingAt (double frequency, double f0, double octaves, double gainDb)
{
    return korvane::test::responseAt (korvane::test::cookbookPeaking (f0, octaves, rate, gainDb), frequency, rate);
}

/** The first-order low cut, s / (s + wc) through the bilinear transform. */
Complex lowCutAt (double frequency, double cutoff)
{
    return korvane::test::responseAt (korvane::test::bilinearHighPass (cutoff, rate), frequency, rate);
}

/** A parameter's plain value on its logarithmic scale. */
double logarithmicValue (double normalised, double low, double high)
{
    return low * std::pow (high / low, normalised);
}

/** One band moved from its defaults; the rest stay flat (0 dB, no drive). */
struct BandCase
{
    const char* name;
    int band;          // 1 "Bass" .. 4 "Treble"
    double lowEdge, highEdge;
    float level, frequency, bandwidth; // normalised
};

/** Names the case in test listings instead of dumping its bytes. */
void PrintTo (const BandCase& c, std::ostream* os)
{
    *os << c.name;
}

/** The band lifts its region +12 dB and a second section takes it to the level:
    the product of the two sections, after the low cut at its 5 Hz default. */
double expectedDb (const BandCase& c, double frequency)
{
    const double f0 = logarithmicValue (c.frequency, c.lowEdge, c.highEdge);
    const double octaves = logarithmicValue (c.bandwidth, 0.1, 3.0);
    const double levelDb = -12.0 + 24.0 * c.level;
    auto h = peakingAt (frequency, f0, octaves, 12.0) * lowCutAt (frequency, 5.0);

    if (std::abs (levelDb - 12.0) > 0.02)
        h *= peakingAt (frequency, f0, octaves, levelDb - 12.0);

    return 20.0 * std::log10 (std::abs (h));
}

class BandResponse : public testing::TestWithParam<BandCase>
{
};

} // namespace

TEST_P (BandResponse, FollowsThePeakingSectionsFormula)
{
    const auto& c = GetParam();
    const auto session = loadOrFail (builtBundle(), { rate, 512, 2 });
    ASSERT_NE (session, nullptr);

    const auto id = [&c] (const char* stem) { return juce::String (stem) + juce::String (c.band); };
    ASSERT_TRUE (session->setParameter (id ("level"), c.level));
    ASSERT_TRUE (session->setParameter (id ("freq"), c.frequency));
    ASSERT_TRUE (session->setParameter (id ("bandw"), c.bandwidth));

    const auto points = measureResponse (*session);
    ASSERT_TRUE (points.ok()) << points.error();
    ASSERT_FALSE (points->empty());
    EXPECT_DOUBLE_EQ (points->front().frequency, 10.0);
    EXPECT_DOUBLE_EQ (points->back().frequency, 24000.0);

    const double f0 = logarithmicValue (c.frequency, c.lowEdge, c.highEdge);
    double worst = 0.0, worstAt = 0.0;

    for (const auto& p : *points)
    {
        const double error = std::abs (p.magnitudeDb - expectedDb (c, p.frequency));

        if (error > worst)
        {
            worst = error;
            worstAt = p.frequency;
        }

        // Flat three octaves and more away from the band (the low cut aside).
        if (std::abs (std::log2 (p.frequency / f0)) > 3.0 && p.frequency > 40.0)
        {
            EXPECT_NEAR (p.magnitudeDb, 0.0, 0.35) << "at " << p.frequency << " Hz";
        }
    }

    EXPECT_LT (worst, 0.2) << "worst at " << worstAt << " Hz";

    // The extreme of the band: at its centre (within a step of the grid), at its
    // level (less what the formula loses between the centre and that step).
    const double levelDb = -12.0 + 24.0 * c.level;
    const auto byLevel = [] (const auto& a, const auto& b) { return a.magnitudeDb < b.magnitudeDb; };
    const auto extreme = levelDb > 0.0 ? std::max_element (points->begin(), points->end(), byLevel)
                                       : std::min_element (points->begin(), points->end(), byLevel);
    EXPECT_NEAR (extreme->magnitudeDb, levelDb, 0.2 + std::abs (levelDb - expectedDb (c, extreme->frequency)));
    EXPECT_LT (std::abs (std::log2 (extreme->frequency / f0)), 1.0 / 24.0 + 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P (
    Bands, BandResponse,
    testing::Values (BandCase { "HighMidPlus12", 3, 300.0, 6700.0, 1.0f, 0.5f, 0.678f },
                     BandCase { "BassPlus12", 1, 16.0, 300.0, 1.0f, 0.5f, 0.678f },
                     BandCase { "LowMidMinus12Narrow", 2, 70.0, 1500.0, 0.0f, 0.6f, 0.3f },
                     BandCase { "TreblePlus6Wide", 4, 1500.0, 30000.0, 0.75f, 0.4f, 0.85f }),
    [] (const testing::TestParamInfo<BandCase>& testInfo) { return std::string (testInfo.param.name); });

TEST (ResponseCommand, WritesTheCsvAndThePlot)
{
    const ScratchFolder scratch { "korvane-response" };
    ASSERT_TRUE (scratch.exists());
    const auto csv = scratch.file ("response.csv"), png = scratch.file ("response.png");

    const auto run = runChild (KORVANE_HOST_EXECUTABLE, { "response", builtBundlePath(), "--set", "level3=1",
                                                          "--csv", csv.getFullPathName().toStdString(),
                                                          "--png", png.getFullPathName().toStdString() });
    ASSERT_TRUE (run.exitedNormally);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // The table: a header, then frequency and level, 24 points an octave from 10 Hz to 24 kHz.
    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString().trim());
    ASSERT_GT (lines.size(), 2);
    EXPECT_EQ (lines[0], "frequency_hz,magnitude_db");
    EXPECT_EQ (lines.size() - 1, static_cast<int> (std::ceil (24.0 * std::log2 (24000.0 / 10.0))) + 1);

    std::vector<ResponsePoint> points;

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
        ASSERT_EQ (fields.size(), 2) << lines[i];
        points.push_back ({ fields[0].getDoubleValue(), fields[1].getDoubleValue() });
    }

    EXPECT_NEAR (points.front().frequency, 10.0, 1.0e-3);
    EXPECT_NEAR (points.back().frequency, 24000.0, 1.0e-3);

    const double centre = std::sqrt (300.0 * 6700.0);
    const auto peak = std::max_element (points.begin(), points.end(),
                                        [] (const auto& a, const auto& b) { return a.magnitudeDb < b.magnitudeDb; });
    EXPECT_NEAR (peak->magnitudeDb, 12.0, 0.2);
    EXPECT_LT (std::abs (std::log2 (peak->frequency / centre)), 1.0 / 24.0 + 1.0e-6);

    // The plot: its size, and the curve drawn through the peak where the axes put it.
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    const auto geometry = plotGeometryFor (points);
    EXPECT_EQ (image.getWidth(), geometry.width);
    EXPECT_EQ (image.getHeight(), geometry.height);

    const int x = juce::roundToInt (geometry.xForFrequency (peak->frequency));
    const int y = juce::roundToInt (geometry.yForDb (peak->magnitudeDb));
    const auto isCurve = [] (juce::Colour c)
    {
        const auto curve = responseCurveColour();
        return std::abs (c.getRed() - curve.getRed()) < 40 && std::abs (c.getGreen() - curve.getGreen()) < 40
               && std::abs (c.getBlue() - curve.getBlue()) < 40;
    };
    EXPECT_TRUE (isCurve (image.getPixelAt (x, y))) << image.getPixelAt (x, y).toDisplayString (false);
    EXPECT_FALSE (isCurve (image.getPixelAt (x, juce::roundToInt (geometry.yForDb (0.0)) + 30)));
}

} // namespace korvane::host::test
