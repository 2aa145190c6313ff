#include "AudioProcessorKorvane.h"

#include "dsp/StereoPair.h"

namespace juce
{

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

    korvane::clampSamples (left, numFrames, -30.0f, 20.0f);

    if (right != nullptr)
        korvane::clampSamples (right, numFrames, -20.0f, 20.0f);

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
