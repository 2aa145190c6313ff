/*
 * Keeps a plug-in processing noise at real-time pace on a separate thread, counting blocks and
 * non-finite output samples, and reads the resident memory of this process. The thread starts with
 * the object and runs until stop() clears the flag and joins it; the counters can be read
 * meanwhile.
 */
#include "korvane/host/session/BackgroundProcessing.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

namespace korvane::host
{

// The settings are copied into the thread but the plug-in is only referenced, so it must outlive
// the join in stop(). The thread may run before construction ends, so the flag and counters must
// be initialised before `thread`.
BackgroundProcessing::BackgroundProcessing (juce::AudioPluginInstance& plugin, const ProcessSettings& settings)
    : thread ([this, &plugin, settings] { run (plugin, settings); })
{
}

BackgroundProcessing::~BackgroundProcessing()
{
    stop();
}

BackgroundProcessing::Figures BackgroundProcessing::figures() const noexcept
{
    return { blocks.load(), nonFiniteSamples.load() };
}

BackgroundProcessing::Figures BackgroundProcessing::stop()
{
    keepRunning = false;

    // The check lets the destructor call stop() again after an explicit call. Once joined, the
    // figures are final.
    if (thread.joinable())
        thread.join();

    return figures();
}

void BackgroundProcessing::run (juce::AudioPluginInstance& plugin, ProcessSettings settings)
{
    // Everything the loop needs is made before it starts.
    juce::AudioBuffer<float> buffer (settings.channels, settings.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    juce::Random noise (1);

    const auto rate = settings.sampleRate > 0.0 ? settings.sampleRate : 48000.0;
    const auto blockDuration = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
        std::chrono::duration<double> (settings.blockSize / rate));
    // Deadlines build on each other, so after a late block the next sleep is shorter or returns at
    // once. 480 frames at 48000 are due every 10 ms.
    auto due = std::chrono::steady_clock::now();

    while (keepRunning.load())
    {
        for (int ch = 0; ch < settings.channels; ++ch)
            for (int i = 0; i < settings.blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));

        plugin.processBlock (buffer, midi);
        midi.clear();

        std::int64_t bad = 0;

        for (int ch = 0; ch < settings.channels; ++ch)
            for (int i = 0; i < settings.blockSize; ++i)
                bad += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;

        nonFiniteSamples += bad;
        ++blocks;

        // Real-time pace, as a sound card would ask: the next block is due one
        // block's duration after this one was.
        due += blockDuration;
        std::this_thread::sleep_until (due);
    }
}

std::int64_t residentMemoryBytes()
{
    // Sizes in pages: the whole program, then the part resident in memory.
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), true);

    // An unreadable file yields too few fields and is reported as 0.
    if (fields.size() < 2 || ! fields[1].containsOnly ("0123456789"))
        return 0;

    return fields[1].getLargeIntValue() * static_cast<std::int64_t> (sysconf (_SC_PAGESIZE));
}

} // namespace korvane::host
