#include "AudioProcessorKorvane.h"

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

    for (int i = 0; i < numFrames; ++i)
        left[i] = clampInput (left[i], -30.0f, 20.0f);

    if (right != nullptr)
        for (int i = 0; i < numFrames; ++i)
            right[i] = clampInput (right[i], -20.0f, 20.0f);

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
