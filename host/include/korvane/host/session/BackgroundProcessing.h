#pragma once

#include "korvane/host/session/PluginSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace korvane::host
{

/** A DAW's audio thread in miniature: from construction to stop(), a thread
    of its own feeds a prepared plug-in block after block of quiet noise
    through processBlock, at about the pace of real time, while the message
    thread is free to open and close the editor.

    The plug-in must already be prepared for `settings` (a PluginSession
    does that) and must not be reconfigured or have parameters set through
    the session while this runs: those belong to the message thread's side
    of the plug-in, processBlock to this thread. */
class BackgroundProcessing
{
public:
    BackgroundProcessing (juce::AudioPluginInstance& plugin, const ProcessSettings& settings);
    ~BackgroundProcessing();
    BackgroundProcessing (const BackgroundProcessing&) = delete;
    BackgroundProcessing& operator= (const BackgroundProcessing&) = delete;

    struct Figures
    {
        std::int64_t blocks = 0;
        std::int64_t nonFiniteSamples = 0;
    };

    /** What the thread has done so far; any thread. */
    Figures figures() const noexcept;

    /** Stops the thread (waits for its current block) and returns the final figures. */
    Figures stop();

private:
    void run (juce::AudioPluginInstance& plugin, ProcessSettings settings);

    std::atomic<bool> keepRunning { true };
    std::atomic<std::int64_t> blocks { 0 }, nonFiniteSamples { 0 };
    std::thread thread;
};

/** The resident memory of this process, in bytes (from /proc/self/statm); 0 if unknown. */
std::int64_t residentMemoryBytes();

} // namespace korvane::host
