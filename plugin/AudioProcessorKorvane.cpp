#include "AudioProcessorKorvane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace juce
{

namespace
{
// NaN reads as silence: a NaN let into the recursive filters would stay
// there for ever. Infinities are caught by the bounds like any other value.
inline float clampInput (float x, float lower, float upper) noexcept
{
    if (x != x)
        return 0.0f;

    return x < lower ? lower : (x > upper ? upper : x);
}

/** clampInput on every sample of a line. */
void clampLine (float* samples, int numSamples, float lower, float upper) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    // Four at a time: the same values, in the instructions' own forms. maxps
    // and minps give their second operand where either is NaN, so a NaN
    // passes both bounds and the ordered mask then clears it. (GCC vectorised
    // the scalar form into 22 instructions for four samples; this takes 12.)
    const __m128 low = _mm_set1_ps (lower), high = _mm_set1_ps (upper);

    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 x = _mm_loadu_ps (samples + i);
        const __m128 bounded = _mm_min_ps (high, _mm_max_ps (low, x));
        _mm_storeu_ps (samples + i, _mm_and_ps (bounded, _mm_cmpord_ps (bounded, bounded)));
    }
#endif

    for (; i < numSamples; ++i)
        samples[i] = clampInput (samples[i], lower, upper);
}
} // namespace

AudioProcessorKorvane::AudioProcessorKorvane (const BusesProperties& buses)
    : AudioProcessor (buses)
{
}

AudioProcessorKorvane::~AudioProcessorKorvane() = default;

void AudioProcessorKorvane::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    const ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int numFrames = buffer.getNumSamples();
    const int available = buffer.getNumChannels();

    // Only channels the buffer really has are touched: a host may pass fewer
    // channels than the bus layout promises, or none at all.
    for (int channel = ins; channel < outs && channel < available; ++channel)
        buffer.clear (channel, 0, numFrames);

    if (numFrames <= 0 || available <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = (outs > 1 && available > 1) ? buffer.getWritePointer (1) : nullptr;

    clampLine (left, numFrames, -30.0f, 20.0f);

    if (right != nullptr)
        clampLine (right, numFrames, -20.0f, 20.0f);

    ProcessClampedFrames (left, right, numFrames);
}

bool AudioProcessorKorvane::IsRecalculationDue() noexcept
{
    recalcCounter = (recalcCounter + 1) % recalcPeriod;

    // Cleared before PreCalculate runs, so that a request raised meanwhile survives.
    if (recalcRequested.load (std::memory_order_relaxed) || recalcCounter == 0)
    {
        recalcCounter = 1;
        recalcRequested.store (false, std::memory_order_relaxed);
        return true;
    }

    return false;
}

void AudioProcessorKorvane::ProcessClampedFrames (float* left, float* right, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
    {
        if (IsRecalculationDue())
            PreCalculate();

        const float l = left[i];
        const StereoSample out = ProcessPerSample ({ l, right != nullptr ? right[i] : l });
        left[i] = out.left;

        if (right != nullptr)
            right[i] = out.right;
    }
}

} // namespace juce
