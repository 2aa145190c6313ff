// The resampler on its own: flat, delayed by exactly its latency, and its own
// images and aliases far down, measured with a DFT computed here. Tones sit on
// whole bins of the analysis window, so a rectangular window leaks nothing.

#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using korvane::Oversampler;

constexpr double twoPi = 6.283185307179586;
constexpr int hostWindow = 4096;   // analysis frames at the host rate
constexpr int settleFrames = 1024; // past every history

std::vector<float> tone (double cyclesPerFrame, double amplitude, int frames, double phase = 0.0)
{
    std::vector<float> out (static_cast<size_t> (frames));

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float> (amplitude * std::sin (twoPi * cyclesPerFrame * static_cast<double> (i) + phase));

    return out;
}

/** One DFT bin of signal[start .. start + length), scaled so a full-scale sine reads 1. */
double binMagnitude (const std::vector<float>& signal, size_t start, int length, int bin)
{
    std::complex<double> sum = 0.0;

    for (int i = 0; i < length; ++i)
        sum += static_cast<double> (signal[start + static_cast<size_t> (i)])
               * std::polar (1.0, -twoPi * static_cast<double> (bin) * i / length);

    return 2.0 * std::abs (sum) / length;
}

double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Runs lines through upsample, an optional change at the internal rate, and downsample, in chunks. */
template <typename AtInternalRate>
void roundTrip (Oversampler& resampler, std::vector<float>& left, std::vector<float>& right, int chunk,
                AtInternalRate&& atInternalRate)
{
    for (size_t i = 0; i < left.size(); i += static_cast<size_t> (chunk))
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (chunk), left.size() - i));
        resampler.upsample (left.data() + i, right.data() + i, n);
        atInternalRate (i, n);
        resampler.downsample (left.data() + i, right.data() + i, n);
    }
}

void roundTrip (Oversampler& resampler, std::vector<float>& left, std::vector<float>& right, int chunk)
{
    roundTrip (resampler, left, right, chunk, [] (size_t, int) {});
}

constexpr int factors[] = { 2, 4, 8 };
constexpr double designRates[] = { 44100.0, 48000.0, 96000.0 };

/** The host bin of 20 kHz in the analysis window, and of the band's edge past it at 96 kHz. */
int passBinAt (double rate)
{
    return static_cast<int> (std::floor (20000.0 / std::min (rate, 48000.0) * hostWindow));
}

std::unique_ptr<Oversampler> resamplerAt (int factor, double rate)
{
    auto resampler = std::make_unique<Oversampler>();
    resampler->setFactor (factor, rate);
    return resampler;
}
} // namespace

TEST (Oversampler, FactorsInForceStayWithin384kHz)
{
    struct Case
    {
        int wanted;
        double rate;
        int expected;
    };

    for (const auto& c : { Case { 8, 44100.0, 8 }, Case { 8, 48000.0, 8 }, Case { 8, 88200.0, 4 }, Case { 8, 96000.0, 4 },
                           Case { 4, 96000.0, 4 }, Case { 8, 192000.0, 2 }, Case { 2, 192000.0, 2 }, Case { 2, 384000.0, 1 },
                           Case { 8, 768000.0, 1 }, Case { 3, 48000.0, 1 }, Case { 0, 48000.0, 1 }, Case { 16, 48000.0, 1 } })
        EXPECT_EQ (Oversampler::factorAtRate (c.wanted, c.rate), c.expected) << c.wanted << "x at " << c.rate;
}

TEST (Oversampler, AHostsValueRunsAsTheNearestFactor)
{
    // What a host's control may hand over: between the four (ties to the
    // cheaper), beyond them, or no number at all.
    struct Case
    {
        float value;
        int expected;
    };

    for (const auto& c : { Case { 1.0f, 1 }, Case { 2.0f, 2 }, Case { 4.0f, 4 }, Case { 8.0f, 8 }, Case { 1.49f, 1 },
                           Case { 1.5f, 1 }, Case { 1.51f, 2 }, Case { 3.0f, 2 }, Case { 3.01f, 4 }, Case { 6.0f, 4 },
                           Case { 6.01f, 8 }, Case { 0.0f, 1 }, Case { -4.0f, 1 }, Case { 9.0f, 8 }, Case { 1.0e30f, 8 },
                           Case { std::nanf (""), 1 }, Case { -INFINITY, 1 }, Case { INFINITY, 8 } })
        EXPECT_EQ (Oversampler::nearestFactor (c.value), c.expected) << c.value;
}

TEST (Oversampler, NoFactorAtAnyRateHasMoreThanTheMostLatency)
{
    // The most is the range the plug-in declares for its latency: every rate
    // a host may run, finely across 44.1 to 48 kHz where the designs change,
    // and within a frame of the longest that any of them has.
    int longest = 0;

    const auto check = [&] (double rate)
    {
        for (const int wanted : factors)
        {
            const int latency = Oversampler::latencyOf (Oversampler::factorAtRate (wanted, rate), rate);
            EXPECT_LE (latency, Oversampler::maxLatency()) << wanted << "x at " << rate;
            longest = std::max (longest, latency);
        }
    };

    for (double rate = 1000.0; rate < 1.0e6; rate *= 1.01)
        check (rate);

    for (double rate = 44100.0; rate <= 48000.0; rate += 10.0)
        check (rate);

    EXPECT_GE (longest + 1, Oversampler::maxLatency());
}

TEST (Oversampler, HalfBandsAreHalfBands)
{
    // Centre 0.5, every other even offset exactly 0, symmetric: one branch of each
    // stage is a pure delay, and the cascade is linear in phase.
    for (const double rate : designRates)
        for (int stage = 0; stage < Oversampler::maxStages; ++stage)
        {
            const auto taps = Oversampler::halfBandOf (stage, rate);
            const size_t centre = taps.size() / 2;
            ASSERT_EQ (taps.size() % 4, 3u) << "stage " << stage;
            EXPECT_EQ (taps[centre], 0.5);

            for (size_t i = 0; i < taps.size(); ++i)
            {
                EXPECT_EQ (taps[i], taps[taps.size() - 1 - i]) << "stage " << stage << " tap " << i;

                if (i != centre && (i - centre) % 2 == 0)
                {
                    EXPECT_EQ (taps[i], 0.0) << "stage " << stage << " tap " << i;
                }
            }
        }
}

TEST (Oversampler, ImpulsePeaksOnTheLatencyInBothChannels)
{
    for (const double rate : designRates)
        for (const int factor : factors)
        {
            auto resampler = resamplerAt (factor, rate);
            constexpr int at = 100; // more frames before the impulse than any half response
            std::vector<float> left (512, 0.0f), right (512, 0.0f);
            left[at] = 1.0f;
            right[at + 7] = -0.5f;
            roundTrip (*resampler, left, right, 64);

            const auto peakOf = [] (const std::vector<float>& line) { return std::max_element (line.begin(), line.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - line.begin(); };

            const int latency = Oversampler::latencyOf (factor, rate);
            EXPECT_GT (latency, 0);
            EXPECT_EQ (peakOf (left), at + latency) << factor << "x";
            EXPECT_EQ (peakOf (right), at + 7 + latency) << factor << "x";

            // Linear phase: the response is symmetric about its peak.
            for (int k = 1; k < 60; ++k)
                EXPECT_NEAR (left[static_cast<size_t> (at + latency - k)], left[static_cast<size_t> (at + latency + k)], 2e-6)
                    << factor << "x, " << k << " frames from the peak";
        }
}

TEST (Oversampler, RoundTripIsTheInputDelayedWithin0_05dBTo20kHz)
{
    // Against the input sine itself, shifted by the latency: magnitude and delay at once.
    const double tolerance = std::pow (10.0, 0.05 / 20.0) - 1.0;

    for (const double rate : { 44100.0, 48000.0 })
        for (const int factor : factors)
            for (const double frequency : { 20.0, 1000.0, 10000.0, 17000.0, 19000.0, 20000.0 })
            {
                auto resampler = resamplerAt (factor, rate);
                const int frames = 6000, latency = Oversampler::latencyOf (factor, rate);
                auto left = tone (frequency / rate, 0.5, frames), right = tone (frequency / rate, 0.25, frames, 1.0);
                roundTrip (*resampler, left, right, 256);

                double worst = 0.0;

                for (int i = settleFrames; i < frames; ++i)
                {
                    const double delayed = std::sin (twoPi * frequency / rate * (i - latency));
                    worst = std::max (worst, std::abs (left[static_cast<size_t> (i)] - 0.5 * delayed) / 0.5);
                    worst = std::max (worst, std::abs (right[static_cast<size_t> (i)] - 0.25 * std::sin (twoPi * frequency / rate * (i - latency) + 1.0)) / 0.25);
                }

                EXPECT_LT (worst, tolerance) << factor << "x at " << rate << " Hz, " << frequency << " Hz";
            }
}

TEST (Oversampler, UpsamplingImagesAreBelowMinus100dB)
{
    // A tone at host bin b has images at bins k * hostWindow +- b of the internal window.
    for (const double rate : designRates)
        for (const int factor : factors)
            for (const int bin : { 93, passBinAt (rate) / 2, passBinAt (rate) })
            {
                auto resampler = resamplerAt (factor, rate);
                const int frames = settleFrames + hostWindow;
                auto left = tone (static_cast<double> (bin) / hostWindow, 0.5, frames), right = left;
                std::vector<float> internal;

                roundTrip (*resampler, left, right, 128, [&] (size_t, int n) { internal.insert (internal.end(), resampler->internalLeft(), resampler->internalLeft() + n * factor); });

                const auto start = static_cast<size_t> (settleFrames * factor);
                const int window = hostWindow * factor;
                const double level = binMagnitude (internal, start, window, bin);
                EXPECT_NEAR (toDb (level / 0.5), 0.0, 0.05) << factor << "x at " << rate << ", bin " << bin;

                for (int k = 1; k < factor; ++k)
                    for (const int image : { k * hostWindow - bin, k * hostWindow + bin })
                        if (image < window / 2)
                        {
                            EXPECT_LT (toDb (binMagnitude (internal, start, window, image) / level), -100.0)
                                << factor << "x at " << rate << ", bin " << bin << ", image bin " << image;
                        }
            }
}

TEST (Oversampler, DownsamplingAliasesAreBelowMinus100dB)
{
    // Tones made at the internal rate wherever they would fold into the host
    // band 0 .. 20 kHz: after the decimation, their folded bins hold next to nothing.
    for (const double rate : designRates)
        for (const int factor : factors)
        {
            const int window = hostWindow * factor, edge = passBinAt (rate);

            for (int k = 1; k < factor; ++k)
                for (const int offset : { -edge, -1000, -50, 50, 1000, edge })
                {
                    const int internalBin = k * hostWindow + offset;

                    if (internalBin <= 0 || internalBin >= window / 2 || (k == 1 && offset < 0 && hostWindow + offset < hostWindow / 2))
                        continue; // below the host's Nyquist: a tone the host band keeps

                    auto resampler = resamplerAt (factor, rate);
                    const int frames = settleFrames + hostWindow;
                    std::vector<float> left (static_cast<size_t> (frames), 0.0f), right = left;
                    const auto internal = tone (static_cast<double> (internalBin) / window, 0.5, frames * factor);

                    roundTrip (*resampler, left, right, 128, [&] (size_t i, int n) {
                        std::copy_n (internal.begin() + static_cast<long> (i) * factor, n * factor, resampler->internalLeft());
                        std::copy_n (internal.begin() + static_cast<long> (i) * factor, n * factor, resampler->internalRight());
                    });

                    const int folded = std::abs (offset);
                    EXPECT_LT (toDb (binMagnitude (left, settleFrames, hostWindow, folded) / 0.5), -100.0)
                        << factor << "x at " << rate << ", internal bin " << internalBin;
                    EXPECT_LT (toDb (binMagnitude (right, settleFrames, hostWindow, folded) / 0.5), -100.0)
                        << factor << "x at " << rate << ", internal bin " << internalBin;
                }
        }
}

TEST (Oversampler, ChunkingChangesNothing)
{
    // The same lines in chunks of 1, 7 and 256 frames: the histories carry exactly.
    for (const int factor : factors)
    {
        std::vector<std::vector<float>> outputs;

        for (const int chunk : { 1, 7, 256 })
        {
            auto resampler = resamplerAt (factor, 44100.0);
            auto left = tone (0.0113, 0.5, 2000), right = tone (0.21, 0.3, 2000);
            roundTrip (*resampler, left, right, chunk);
            left.insert (left.end(), right.begin(), right.end());
            outputs.push_back (left);
        }

        EXPECT_EQ (outputs[0], outputs[1]) << factor << "x";
        EXPECT_EQ (outputs[0], outputs[2]) << factor << "x";
    }
}

TEST (Oversampler, ANewFactorStartsFromSilence)
{
    auto resampler = resamplerAt (4, 44100.0);
    auto left = tone (0.05, 0.5, 300), right = left;
    roundTrip (*resampler, left, right, 100);

    resampler->setFactor (2, 48000.0);
    std::vector<float> silentLeft (300, 0.0f), silentRight = silentLeft;
    roundTrip (*resampler, silentLeft, silentRight, 100);

    for (size_t i = 0; i < silentLeft.size(); ++i)
        ASSERT_EQ (silentLeft[i], 0.0f) << "frame " << i;
}

TEST (Oversampler, EveryInstructionSetGivesTheSameBits)
{
    // The loops read KORVANE_KERNEL when the resampler is made.
    std::vector<std::vector<float>> outputs;

    for (const char* kernel : { "", "avx2", "sse2" })
    {
        setenv ("KORVANE_KERNEL", kernel, 1);
        auto resampler = resamplerAt (8, 44100.0);
        unsetenv ("KORVANE_KERNEL");

        auto left = tone (0.0113, 0.5, 3000), right = tone (0.21, 0.3, 3000);
        roundTrip (*resampler, left, right, 200, [&] (size_t, int n) {
            for (int i = 0; i < n * 8; ++i) // something to bring back down
                resampler->internalLeft()[i] = std::tanh (3.0f * resampler->internalLeft()[i]);
        });
        left.insert (left.end(), right.begin(), right.end());
        outputs.push_back (left);
    }

    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);
}
