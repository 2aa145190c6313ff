#include "Oversampler.h"

#include "PipelinedChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane
{

namespace
{
/** Four floats, two stereo frames: one SSE2 or NEON register. */
using Quad = float __attribute__ ((vector_size (16)));

/** Eight floats, four stereo frames: one AVX register. */
using Octet = float __attribute__ ((vector_size (32)));

/** Sixteen floats, eight stereo frames: one AVX-512 register. */
using Hexadecet = float __attribute__ ((vector_size (64)));

/** The host band kept flat, as a fraction of the host rate: to 20 kHz at
    44.1 and 48 kHz, the same share of a rate between, and of 48 kHz's above
    (the band there reaches past 20 kHz, the stages stay short), of 44.1 kHz's
    below. */
double passFractionAt (double hostRate) noexcept
{
    return 20000.0 / std::clamp (hostRate, 44100.0, 48000.0);
}

/** The stopband the designs aim at, in dB; 10 dB beyond what they promise,
    for the rounding of single-precision taps and sums. */
constexpr double designAttenuationDb = 110.0;

constexpr double pi = 3.14159265358979323846;

/** The width of a stage's transition band, as a fraction of its higher rate
    (the half-band is symmetric about a quarter of that rate). Stage 0 keeps
    the host band; the later ones keep everything stage 0 passes, up to the
    host rate less the host band. */
double transitionOf (int stage, double pass) noexcept
{
    if (stage == 0)
        return 0.5 - pass;

    return 0.5 - 2.0 * (1.0 - pass) / static_cast<double> (2 << stage);
}

/** M: the filtered branch has 2M taps and the whole filter 4M - 1 (Kaiser's estimate). */
int halfLengthOf (int stage, double hostRate) noexcept
{
    const double transition = transitionOf (stage, passFractionAt (hostRate));
    const double length = (designAttenuationDb - 7.95) / (2.285 * 2.0 * pi * transition) + 1.0;
    return static_cast<int> (std::ceil ((length + 1.0) / 4.0));
}

/** The longest design of a stage at any rate: the first stage's at 44.1 kHz,
    the later ones' at 48 kHz (the band they keep beyond the host's is wider there). */
int longestHalfLengthOf (int stage) noexcept
{
    return std::max (halfLengthOf (stage, 44100.0), halfLengthOf (stage, 48000.0));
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

/** One stage's filtered branch: its 2M taps, symmetric, so that tap j
    weighs frame j of a window of 2M frames either way round. */
struct Branch
{
    const float* taps;
    int numTaps;
};

/** Output frame k (interleaved left, right) = sum over j of taps[j] * input
    frame k + j. Consecutive outputs side by side in the lanes, four registers
    of them at once: no lanes to fold, and each lane sums its taps in tap
    order, so that every register width gives the same bits. The taps are
    symmetric (2M of them), so each multiplies the sum of its two frames. */
template <typename Vector>
[[gnu::always_inline]] inline void filterRun (const float* input, Branch branch, int numOutputs, float* out) noexcept
{
    constexpr int lanes = static_cast<int> (sizeof (Vector) / sizeof (float)), group = 4, step = group * lanes / 2;
    int k = 0;

    for (; k + step <= numOutputs; k += step)
    {
        Vector sums[group] {};

        // The taps are symmetric: frames j and 2M - 1 - j share one.
        for (int j = 0; j < branch.numTaps / 2; ++j)
        {
            const Vector tap = Vector {} + branch.taps[j];
            const int mirror = branch.numTaps - 1 - j;

            for (int g = 0; g < group; ++g)
            {
                Vector early, late;
                std::memcpy (&early, input + (k + j) * 2 + g * lanes, sizeof (Vector));
                std::memcpy (&late, input + (k + mirror) * 2 + g * lanes, sizeof (Vector));
                sums[g] += (early + late) * tap;
            }
        }

        std::memcpy (out + k * 2, sums, sizeof (sums));
    }

    for (; k < numOutputs; ++k)
    {
        float left = 0.0f, right = 0.0f;

        for (int j = 0; j < branch.numTaps / 2; ++j)
        {
            const int mirror = branch.numTaps - 1 - j;
            left += (input[(k + j) * 2] + input[(k + mirror) * 2]) * branch.taps[j];
            right += (input[(k + j) * 2 + 1] + input[(k + mirror) * 2 + 1]) * branch.taps[j];
        }

        out[k * 2] = left;
        out[k * 2 + 1] = right;
    }
}

void filterRunBaseline (const float* input, Branch branch, int numOutputs, float* out) noexcept
{
    filterRun<Quad> (input, branch, numOutputs, out);
}

#if defined(__x86_64__)
// Two and four times the lanes where the processor has AVX2 or AVX-512.
[[gnu::target ("avx2")]] void filterRunAvx2 (const float* input, Branch branch, int numOutputs, float* out) noexcept
{
    filterRun<Octet> (input, branch, numOutputs, out);
}

[[gnu::target ("avx512f")]] void filterRunAvx512 (const float* input, Branch branch, int numOutputs, float* out) noexcept
{
    filterRun<Hexadecet> (input, branch, numOutputs, out);
}
#endif

/** Tap `offset` from the centre of the half-band whose centre is at `centre`:
    a Kaiser-windowed sinc, 0.5 at the centre and exactly 0 at the other even offsets. */
double halfBandTap (int offset, int centre) noexcept
{
    if (offset == 0)
        return 0.5;

    if (offset % 2 == 0)
        return 0.0;

    const double beta = 0.1102 * (designAttenuationDb - 8.7);
    const double ratio = static_cast<double> (offset) / static_cast<double> (centre);
    const double window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
    const double x = 0.5 * pi * offset;
    return 0.5 * std::sin (x) / x * window;
}

/** The filtered branch's 2M taps (the half-band's odd offsets), scaled. */
void writeBranchTaps (float* taps, int halfLength, double scale) noexcept
{
    const int centre = 2 * halfLength - 1;

    for (int j = 0; j < 2 * halfLength; ++j)
        taps[j] = static_cast<float> (halfBandTap (2 * j - centre, centre) * scale);
}

/** Moves the last `keep` frames of a buffer that holds `total` frames to its front. */
void keepTail (std::vector<float>& buffer, int total, int keep) noexcept
{
    std::memmove (buffer.data(), buffer.data() + static_cast<size_t> (total - keep) * 2,
                  static_cast<size_t> (keep) * 2 * sizeof (float));
}
} // namespace

//==============================================================================
std::vector<double> Oversampler::halfBandOf (int stage, double hostRate)
{
    const int m = halfLengthOf (stage, hostRate), centre = 2 * m - 1;
    std::vector<double> taps (static_cast<size_t> (4 * m - 1));

    for (int i = 0; i < 4 * m - 1; ++i)
        taps[static_cast<size_t> (i)] = halfBandTap (i - centre, centre);

    return taps;
}

Oversampler::Oversampler()
{
    // The widest the processor has, or a narrower one named in KORVANE_KERNEL:
    // the bits are the same.
    isa = PipelinedChain::preferred();

    // Room for the longest designs.
    for (int index = 0; index < maxStages; ++index)
    {
        auto& stage = stages[static_cast<size_t> (index)];
        const int taps = 2 * longestHalfLengthOf (index);
        const int lowRateFrames = maxFrames << index;
        const int maxDelay = (1 << index) - 1; // less than one host frame at the stage's lower rate

        stage.upTaps.assign (static_cast<size_t> (taps), 0.0f);
        stage.downTaps.assign (stage.upTaps.size(), 0.0f);
        stage.upHistory.assign (static_cast<size_t> (taps - 1 + maxDelay + lowRateFrames) * 2, 0.0f);
        stage.evenHistory.assign (static_cast<size_t> (taps - 1 + lowRateFrames) * 2, 0.0f);
        stage.oddHistory.assign (stage.evenHistory.size(), 0.0f);
    }

    lineLeft.assign (static_cast<size_t> (maxFrames * maxFactor), 0.0f);
    lineRight.assign (lineLeft.size(), 0.0f);
    scratch.assign (lineLeft.size() * 2, 0.0f);
    filtered.assign (lineLeft.size(), 0.0f); // the innermost stage's input frames, interleaved
    setFactor (1, 44100.0);
}

void Oversampler::designStage (int index, double hostRate) noexcept
{
    auto& stage = stages[static_cast<size_t> (index)];
    stage.halfLength = halfLengthOf (index, hostRate);
    writeBranchTaps (stage.upTaps.data(), stage.halfLength, 2.0); // zero stuffing halves the level
    writeBranchTaps (stage.downTaps.data(), stage.halfLength, 1.0);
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

int Oversampler::nearestFactor (float value) noexcept
{
    if (! (value > 1.0f))
        return 1;

    int nearest = 1;

    for (const int factor : { 2, 4, 8 })
        if (value - static_cast<float> (nearest) > static_cast<float> (factor) - value)
            nearest = factor;

    return nearest;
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

/** The round trip's delay without padding, in frames of the innermost stage's
    lower rate, for stages of the given half lengths. */
template <typename HalfLength>
int unpaddedDelayOf (int numStages, HalfLength&& halfLength) noexcept
{
    int total = 0;

    // Stage s runs between 2^s and 2^(s + 1) times the host rate; its round trip
    // takes 2M - 1 frames of the lower rate, 2^(S - 1 - s) of the innermost's each.
    for (int s = 0; s < numStages; ++s)
        total += (2 * halfLength (s) - 1) << (numStages - 1 - s);

    return total;
}

int unpaddedDelayOf (int numStages, double hostRate) noexcept
{
    return unpaddedDelayOf (numStages, [hostRate] (int stage) { return halfLengthOf (stage, hostRate); });
}

/** Host frames that hold a delay in frames of the innermost stage's lower rate, rounded up. */
int hostFramesOf (int unpaddedDelay, int numStages) noexcept
{
    const int unit = 1 << (numStages - 1);
    return (unpaddedDelay + unit - 1) / unit;
}
} // namespace

int Oversampler::latencyOf (int factorWanted, double hostRate) noexcept
{
    const int numStages = stagesOf (validFactor (factorWanted));
    return numStages == 0 ? 0 : hostFramesOf (unpaddedDelayOf (numStages, hostRate), numStages);
}

int Oversampler::maxLatency() noexcept
{
    // Every design is at most the longest of its stage, and the delay grows with each.
    int most = 0;

    for (int numStages = 1; numStages <= maxStages; ++numStages)
        most = std::max (most, hostFramesOf (unpaddedDelayOf (numStages, longestHalfLengthOf), numStages));

    return most;
}

void Oversampler::setFactor (int factorWanted, double hostRate) noexcept
{
    factor = validFactor (factorWanted);
    numStages = stagesOf (factor);

    for (int index = 0; index < maxStages; ++index)
    {
        auto& stage = stages[static_cast<size_t> (index)];
        designStage (index, hostRate);
        stage.delay = 0;
        stage.clear();
    }

    // The innermost stage's input waits the frames that make the latency whole.
    if (numStages > 0)
    {
        const int unit = 1 << (numStages - 1);
        stages[static_cast<size_t> (numStages - 1)].delay = latencyOf (factor, hostRate) * unit - unpaddedDelayOf (numStages, hostRate);
    }
}

//==============================================================================
void Oversampler::filter (const float* input, const float* taps, int numTaps, int numOutputs, float* out) const noexcept
{
    const Branch branch { taps, numTaps };
#if defined(__x86_64__)
    if (isa == PipelinedChain::Isa::avx512)
        return filterRunAvx512 (input, branch, numOutputs, out);

    if (isa == PipelinedChain::Isa::avx2)
        return filterRunAvx2 (input, branch, numOutputs, out);
#endif
    filterRunBaseline (input, branch, numOutputs, out);
}

void Oversampler::upStage (Stage& stage, int inFrames, float* out) noexcept
{
    // Output 2n is input frame n through the filtered branch, 2n + 1 the frame M - 1 before it.
    const int history = stage.upHistoryFrames(), taps = 2 * stage.halfLength;
    const float* oldest = stage.upHistory.data() + static_cast<size_t> (history - stage.delay - (taps - 1)) * 2;
    const float* pure = oldest + static_cast<size_t> (taps - stage.halfLength) * 2;
    filter (oldest, stage.upTaps.data(), taps, inFrames, filtered.data());

    for (int n = 0; n < inFrames; ++n)
    {
        out[n * 4] = filtered[static_cast<size_t> (n) * 2];
        out[n * 4 + 1] = filtered[static_cast<size_t> (n) * 2 + 1];
        out[n * 4 + 2] = pure[n * 2];
        out[n * 4 + 3] = pure[n * 2 + 1];
    }

    keepTail (stage.upHistory, history + inFrames, history);
}

void Oversampler::downStage (Stage& stage, int outFrames, float* out) noexcept
{
    // The even input frames through the filtered branch, plus half the odd frame M before.
    const int history = stage.downHistoryFrames(), taps = 2 * stage.halfLength;
    filter (stage.evenHistory.data(), stage.downTaps.data(), taps, outFrames, out);
    const float* odd = stage.oddHistory.data() + static_cast<size_t> (history - stage.halfLength) * 2;

    for (int i = 0; i < outFrames * 2; ++i)
        out[i] += 0.5f * odd[i];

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
