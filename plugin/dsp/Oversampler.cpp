#include "Oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane
{

namespace
{
/** Eight floats: four stereo frames. Two of them per step keep two sums apart. */
using Octet = float __attribute__ ((vector_size (32)));

/** The host band kept flat, as a fraction of the host rate (20 kHz at 44.1 kHz). */
constexpr double passFraction = 20000.0 / 44100.0;

/** The stopband the designs aim at, in dB; 10 dB beyond what they promise,
    for the rounding of single-precision taps and sums. */
constexpr double designAttenuationDb = 110.0;

constexpr int tapMultiple = 8; // frames: two octets

constexpr double pi = 3.14159265358979323846;

/** The width of a stage's transition band, as a fraction of its higher rate
    (the half-band is symmetric about a quarter of that rate). Stage 0 keeps
    the host band to passFraction; the later ones keep everything stage 0
    passes, up to the host rate less the host band. */
double transitionOf (int stage) noexcept
{
    if (stage == 0)
        return 0.5 - passFraction;

    const double pass = (1.0 - passFraction) / static_cast<double> (2 << stage);
    return 0.5 - 2.0 * pass;
}

/** M: the filtered branch has 2M taps and the whole filter 4M - 1 (Kaiser's estimate). */
int halfLengthOf (int stage) noexcept
{
    const double length = (designAttenuationDb - 7.95) / (2.285 * 2.0 * pi * transitionOf (stage)) + 1.0;
    return static_cast<int> (std::ceil ((length + 1.0) / 4.0));
}

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 64 && term > 1.0e-17 * sum; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }

    return sum;
}

int roundUp (int value, int multiple) noexcept
{
    return (value + multiple - 1) / multiple * multiple;
}

/** Sum of window[i] * taps[i] over frames interleaved (left, right): returns both channels' sums. */
inline void stereoDot (const float* window, const float* taps, int numFrames, float& left, float& right) noexcept
{
    Octet first {}, second {};

    for (int i = 0; i < numFrames * 2; i += 16)
    {
        Octet w0, w1, t0, t1;
        std::memcpy (&w0, window + i, sizeof (Octet));
        std::memcpy (&w1, window + i + 8, sizeof (Octet));
        std::memcpy (&t0, taps + i, sizeof (Octet));
        std::memcpy (&t1, taps + i + 8, sizeof (Octet));
        first += w0 * t0;
        second += w1 * t1;
    }

    const Octet sum = first + second;
    left = (sum[0] + sum[2]) + (sum[4] + sum[6]);
    right = (sum[1] + sum[3]) + (sum[5] + sum[7]);
}

/** The filtered branch's taps (even indices of the half-band) scaled, padded with
    zeros in front to paddedTaps frames, each duplicated for both channels. */
std::vector<float> branchTaps (const std::vector<double>& halfBand, int paddedTaps, double scale)
{
    const int branch = static_cast<int> (halfBand.size() + 1) / 2;
    std::vector<float> taps (static_cast<size_t> (paddedTaps) * 2, 0.0f);

    for (int j = 0; j < branch; ++j)
    {
        const auto value = static_cast<float> (halfBand[static_cast<size_t> (2 * j)] * scale);
        const auto frame = static_cast<size_t> (paddedTaps - branch + j);
        taps[frame * 2] = taps[frame * 2 + 1] = value;
    }

    return taps;
}

/** Moves the last `keep` frames of a buffer that holds `total` frames to its front. */
void keepTail (std::vector<float>& buffer, int total, int keep) noexcept
{
    std::memmove (buffer.data(), buffer.data() + static_cast<size_t> (total - keep) * 2,
                  static_cast<size_t> (keep) * 2 * sizeof (float));
}
} // namespace

//==============================================================================
std::vector<double> Oversampler::halfBandOf (int stage)
{
    const int m = halfLengthOf (stage);
    const int length = 4 * m - 1, centre = 2 * m - 1;
    const double beta = 0.1102 * (designAttenuationDb - 8.7);
    std::vector<double> taps (static_cast<size_t> (length), 0.0);

    for (int i = 0; i < length; ++i)
    {
        const int offset = i - centre;

        if (offset == 0)
        {
            taps[static_cast<size_t> (i)] = 0.5;
            continue;
        }

        if (offset % 2 == 0)
            continue; // a half-band's even offsets are exactly zero

        const double ratio = static_cast<double> (offset) / static_cast<double> (centre);
        const double window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
        const double x = 0.5 * pi * offset;
        taps[static_cast<size_t> (i)] = 0.5 * std::sin (x) / x * window;
    }

    return taps;
}

Oversampler::Oversampler()
{
    for (int s = 0; s < maxStages; ++s)
        designStage (s);

    lineLeft.assign (static_cast<size_t> (maxFrames * maxFactor), 0.0f);
    lineRight.assign (lineLeft.size(), 0.0f);
    scratch.assign (lineLeft.size() * 2, 0.0f);
}

void Oversampler::designStage (int index)
{
    auto& stage = stages[static_cast<size_t> (index)];
    const auto halfBand = halfBandOf (index);
    stage.halfLength = halfLengthOf (index);
    stage.paddedTaps = roundUp (2 * stage.halfLength, tapMultiple);
    stage.upTaps = branchTaps (halfBand, stage.paddedTaps, 2.0); // zero stuffing halves the level
    stage.downTaps = branchTaps (halfBand, stage.paddedTaps, 1.0);

    // Room for the delay this stage takes when it is the innermost (less than
    // one host frame: fewer frames than its lower rate has in one).
    const int lowRateFrames = maxFrames << index;
    const int maxDelay = (1 << index) - 1;
    stage.upHistory.assign (static_cast<size_t> (stage.paddedTaps - 1 + maxDelay + lowRateFrames) * 2, 0.0f);
    stage.evenHistory.assign (static_cast<size_t> (stage.downHistoryFrames() + lowRateFrames) * 2, 0.0f);
    stage.oddHistory.assign (stage.evenHistory.size(), 0.0f);
}

void Oversampler::Stage::clear() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (evenHistory.begin(), evenHistory.end(), 0.0f);
    std::fill (oddHistory.begin(), oddHistory.end(), 0.0f);
}

//==============================================================================
int Oversampler::validFactor (int wanted) noexcept
{
    return wanted == 2 || wanted == 4 || wanted == 8 ? wanted : 1;
}

int Oversampler::factorAtRate (int wanted, double hostRate) noexcept
{
    int result = validFactor (wanted);

    while (result > 1 && hostRate * result > maxInternalRate)
        result /= 2;

    return result;
}

namespace
{
/** Stages of a factor: 1, 2 or 3. */
int stagesOf (int factor) noexcept
{
    return factor >= 8 ? 3 : factor >= 4 ? 2
                         : factor >= 2   ? 1
                                         : 0;
}

/** The round trip's delay without padding, in frames of the innermost stage's lower rate. */
int unpaddedDelayOf (int numStages) noexcept
{
    int total = 0;

    // Stage s runs between 2^s and 2^(s + 1) times the host rate; its round trip
    // takes 2M - 1 frames of the lower rate, 2^(S - 1 - s) of the innermost's each.
    for (int s = 0; s < numStages; ++s)
        total += (2 * halfLengthOf (s) - 1) << (numStages - 1 - s);

    return total;
}
} // namespace

int Oversampler::latencyOf (int factorWanted) noexcept
{
    const int numStages = stagesOf (validFactor (factorWanted));

    if (numStages == 0)
        return 0;

    const int unit = 1 << (numStages - 1);
    return (unpaddedDelayOf (numStages) + unit - 1) / unit;
}

void Oversampler::setFactor (int factorWanted) noexcept
{
    factor = validFactor (factorWanted);
    numStages = stagesOf (factor);

    for (auto& stage : stages)
    {
        stage.delay = 0;
        stage.clear();
    }

    // The innermost stage's input waits the frames that make the latency whole.
    if (numStages > 0)
    {
        const int unit = 1 << (numStages - 1);
        stages[static_cast<size_t> (numStages - 1)].delay = latencyOf (factor) * unit - unpaddedDelayOf (numStages);
    }
}

//==============================================================================
void Oversampler::upStage (Stage& stage, int inFrames, float* out) noexcept
{
    const int history = stage.upHistoryFrames();
    const float* frames = stage.upHistory.data();

    for (int n = 0; n < inFrames; ++n)
    {
        const int newest = history + n - stage.delay;
        const float* pure = frames + static_cast<size_t> (newest - (stage.halfLength - 1)) * 2;
        float* o = out + static_cast<size_t> (n) * 4;
        stereoDot (frames + static_cast<size_t> (newest - (stage.paddedTaps - 1)) * 2, stage.upTaps.data(), stage.paddedTaps,
                   o[0], o[1]);
        o[2] = pure[0];
        o[3] = pure[1];
    }

    keepTail (stage.upHistory, history + inFrames, history);
}

void Oversampler::downStage (Stage& stage, int outFrames, float* out) noexcept
{
    const int history = stage.downHistoryFrames();

    for (int n = 0; n < outFrames; ++n)
    {
        const int newest = history + n;
        const float* odd = stage.oddHistory.data() + static_cast<size_t> (newest - stage.halfLength) * 2;
        float left = 0.0f, right = 0.0f;
        stereoDot (stage.evenHistory.data() + static_cast<size_t> (newest - (stage.paddedTaps - 1)) * 2,
                   stage.downTaps.data(), stage.paddedTaps, left, right);
        out[n * 2] = left + 0.5f * odd[0];
        out[n * 2 + 1] = right + 0.5f * odd[1];
    }

    keepTail (stage.evenHistory, history + outFrames, history);
    keepTail (stage.oddHistory, history + outFrames, history);
}

void Oversampler::upsample (const float* left, const float* right, int numFrames) noexcept
{
    auto& first = stages[0];
    float* in = first.upHistory.data() + static_cast<size_t> (first.upHistoryFrames()) * 2;

    for (int i = 0; i < numFrames; ++i)
    {
        in[i * 2] = left[i];
        in[i * 2 + 1] = right[i];
    }

    for (int s = 0; s < numStages; ++s)
    {
        const bool last = s + 1 == numStages;
        auto& next = stages[static_cast<size_t> (last ? s : s + 1)];
        float* out = last ? scratch.data() : next.upHistory.data() + static_cast<size_t> (next.upHistoryFrames()) * 2;
        upStage (stages[static_cast<size_t> (s)], numFrames << s, out);
    }

    const int total = numFrames * factor;

    for (int i = 0; i < total; ++i)
    {
        lineLeft[static_cast<size_t> (i)] = scratch[static_cast<size_t> (i) * 2];
        lineRight[static_cast<size_t> (i)] = scratch[static_cast<size_t> (i) * 2 + 1];
    }
}

void Oversampler::splitPhases (Stage& stage, const float* interleaved, int inFrames) noexcept
{
    const auto history = static_cast<size_t> (stage.downHistoryFrames()) * 2;
    float* even = stage.evenHistory.data() + history;
    float* odd = stage.oddHistory.data() + history;

    for (int k = 0; k < inFrames / 2; ++k)
    {
        even[k * 2] = interleaved[k * 4];
        even[k * 2 + 1] = interleaved[k * 4 + 1];
        odd[k * 2] = interleaved[k * 4 + 2];
        odd[k * 2 + 1] = interleaved[k * 4 + 3];
    }
}

void Oversampler::downsample (float* left, float* right, int numFrames) noexcept
{
    const int total = numFrames * factor;

    for (int i = 0; i < total; ++i)
    {
        scratch[static_cast<size_t> (i) * 2] = lineLeft[static_cast<size_t> (i)];
        scratch[static_cast<size_t> (i) * 2 + 1] = lineRight[static_cast<size_t> (i)];
    }

    for (int s = numStages - 1; s >= 0; --s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        splitPhases (stage, scratch.data(), (numFrames << s) * 2);
        downStage (stage, numFrames << s, scratch.data());
    }

    for (int i = 0; i < numFrames; ++i)
    {
        left[i] = scratch[static_cast<size_t> (i) * 2];

        if (right != nullptr)
            right[i] = scratch[static_cast<size_t> (i) * 2 + 1];
    }
}

} // namespace korvane
