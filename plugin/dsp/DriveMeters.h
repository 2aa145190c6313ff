#pragma once

// How much each band's drive model changes the signal, accumulated on the audio
// thread and read by the editor. Nothing is locked: every field is a relaxed
// atomic, and a frame's worth that lands between the editor's read and its
// reset request is lost, which a meter tolerates.

#include "StereoPair.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane
{

class DriveMeters
{
public:
    static constexpr size_t numBands = 4;

    /** Past this count the energies stop growing while the count runs on. */
    static constexpr uint32_t sampleLimit = 9999999u;

    //==============================================================================
    /** Band's summed squared deviation (both channels) since the last reset. */
    float getEnergy (size_t band) const noexcept { return energy[band].load (std::memory_order_relaxed); }

    /** Frames since the last reset. */
    uint32_t getSampleCount() const noexcept { return sampleCount.load (std::memory_order_relaxed); }

    /** Asks the audio thread to restart the measurement at its next frame. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_relaxed); }

    bool isResetRequested() const noexcept { return resetRequested.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Audio thread, once per processed frame: each band's deviation, (left, right).
        A pending reset clears the energies first and restarts the count at 0. */
    void addFrame (const std::array<StereoPair, numBands>& deviations) noexcept
    {
        const bool reset = resetRequested.load (std::memory_order_relaxed);
        const uint32_t count = sampleCount.load (std::memory_order_relaxed);

        if (count <= sampleLimit)
            accumulate (deviations, reset);
        else if (reset)
            for (auto& e : energy)
                e.store (0.0f, std::memory_order_relaxed);

        if (reset)
        {
            sampleCount.store (0, std::memory_order_relaxed);
            resetRequested.store (false, std::memory_order_relaxed);
        }
        else
        {
            sampleCount.store (count + 1u, std::memory_order_relaxed);
        }
    }

    //==============================================================================
    /** A run of frames that a pipelined signal path processes together: the
        reset request is taken at the run's first frame, and a run never spans a
        change of whether frames add to the energies. */
    struct Run
    {
        bool reset = false, accumulates = false;
        uint32_t count = 0;
        uint32_t maxFrames = 0;             // frames that count alike from the first
        std::array<float, numBands> energy {}; // where the run adds, by band
    };

    /** Audio thread, before a run. */
    Run beginRun() const noexcept
    {
        Run run;
        run.reset = resetRequested.load (std::memory_order_relaxed);
        run.count = sampleCount.load (std::memory_order_relaxed);
        run.accumulates = run.count <= sampleLimit;

        // After a reset the count restarts at 0 with the second frame; without
        // one it runs on, past the limit and round at 2^32.
        if (run.reset)
            run.maxFrames = run.accumulates ? sampleLimit + 2u : 1u;
        else
            run.maxFrames = run.accumulates ? sampleLimit - run.count + 1u : 0u - run.count;

        for (size_t b = 0; b < numBands; ++b)
            run.energy[b] = run.reset ? 0.0f : getEnergy (b);

        return run;
    }

    /** Audio thread, after a run of `frames` frames (at least 1). */
    void endRun (const Run& run, uint32_t frames) noexcept
    {
        for (size_t b = 0; b < numBands; ++b)
            energy[b].store (run.energy[b], std::memory_order_relaxed);

        if (run.reset)
        {
            sampleCount.store (frames - 1u, std::memory_order_relaxed);
            resetRequested.store (false, std::memory_order_relaxed);
        }
        else
        {
            sampleCount.store (run.count + frames, std::memory_order_relaxed);
        }
    }

private:
    std::array<std::atomic<float>, numBands> energy {};
    std::atomic<uint32_t> sampleCount { 0 };
    std::atomic<bool> resetRequested { true };

    void accumulate (const std::array<StereoPair, numBands>& deviations, bool reset) noexcept
    {
        // Two bands per pair: lane k holds band first + k. Each lane adds the squared
        // left deviation and then the squared right one, in double precision.
        for (size_t first = 0; first < numBands; first += 2)
        {
            const StereoPair a = deviations[first] * deviations[first];
            const StereoPair b = deviations[first + 1] * deviations[first + 1];

            StereoPair sum {};

            if (! reset)
                sum = toStereoPair (FloatLanes { energy[first].load (std::memory_order_relaxed),
                                                 energy[first + 1].load (std::memory_order_relaxed) });

            const FloatLanes stored = toFloatLanes (sum + leftLanes (a, b) + rightLanes (a, b));
            energy[first].store (stored[0], std::memory_order_relaxed);
            energy[first + 1].store (stored[1], std::memory_order_relaxed);
        }
    }
};

} // namespace korvane
