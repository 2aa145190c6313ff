// Real-time safety of the built plug-in where a DAW meets it: inside its
// IAudioProcessor::process, called by the host directly (JUCE's hosting layer
// is left out: it allocates and locks on the host's account, not the plug-in's).
//
// This executable links ThreadActivityCounter.cpp, which replaces the
// allocator and the pthread lock functions; counting happens only on the
// audio thread, only between the start and the end of each process call.
//
// What runs inside that window is the plug-in's: JUCE's VST3 client (the
// module's glue) and, under the client's locks, the plug-in's own processor
// and parameter listeners. The client takes one lock of its own around the
// processor's processBlock, and one per parameter change it passes on; both
// are outermost acquisitions. Anything the processor does runs under one of
// them, so a lock taken by the processor counts as a nested acquisition.

#include "HostTestSupport.h"
#include "ThreadActivityCounter.h"

#include "korvane/host/session/PluginSession.h"
#include "korvane/host/vst3/Vst3Instance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <thread>

namespace korvane::host::test
{
namespace
{
constexpr int blockSize = 512;
constexpr int countedBlocks = 24;

/** Opens the counting window around every process call. */
class CountingWindow final : public ProcessCallObserver
{
public:
    void processCallStarting() noexcept override { openCountingWindow(); }
    void processCallEnded() noexcept override { closeCountingWindow(); }
};

template <typename Work>
void runOnAThreadOfItsOwn (Work&& work)
{
    std::thread thread (std::forward<Work> (work));
    thread.join();
}

/** White noise from a fixed seed, made without allocating. */
class Noise
{
public:
    float next (float amplitude) noexcept
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }

private:
    std::uint32_t state = 12345u;
};

std::uint32_t idOf (const char* stem, int band)
{
    return expectedVstParameterId (stem + std::to_string (band));
}

//==============================================================================
TEST (ThreadActivityCounter, SeesALoadedModulesCallsInsideTheWindowOnItsOwnThreadOnly)
{
    if (! activityCountingAvailable())
        GTEST_SKIP() << "built with a sanitizer, which intercepts the allocator and locks itself";

    void* probe = dlopen (KORVANE_INTERPOSITION_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (probe, nullptr) << dlerror();
    using ProbeFunction = void (*)();
    auto* allocateAndLock = reinterpret_cast<ProbeFunction> (dlsym (probe, "korvaneProbeAllocateAndLock"));
    ASSERT_NE (allocateAndLock, nullptr);

    ThreadActivity inside, outside, otherThread;

    runOnAThreadOfItsOwn ([&] {
        openCountingWindow();
        allocateAndLock();
        closeCountingWindow();
        inside = takeThreadActivity();

        allocateAndLock();
        outside = takeThreadActivity();

        // The window belongs to this thread: another thread's calls do not count.
        openCountingWindow();
        std::thread other (allocateAndLock);
        other.join();
        closeCountingWindow();
        otherThread = takeThreadActivity();
    });

    dlclose (probe);

    // The probe's known work, counted from its source.
    EXPECT_EQ (inside.allocations, 2);
    EXPECT_EQ (inside.releases, 2);
    EXPECT_EQ (inside.lockAcquisitions, 4);
    EXPECT_EQ (inside.nestedLockAcquisitions, 1);
    EXPECT_EQ (inside.distinctOuterLockObjects, 2u);

    EXPECT_EQ (outside.allocations + outside.releases + outside.lockAcquisitions, 0);

    // Starting the other thread allocates on this one; the probe's own work is not counted.
    EXPECT_EQ (otherThread.lockAcquisitions, 0);
}

//==============================================================================
struct RealtimeCase
{
    int channels;
    int mode;       // 0 "Transistor", 1 "Tube", 2 "Comp. fast", 3 "Comp. slow"
    bool solo;
};

std::string describe (const RealtimeCase& c)
{
    static const char* modes[] = { "Transistor", "Tube", "CompFast", "CompSlow" };
    return std::string (c.channels == 1 ? "mono" : "stereo") + "_" + modes[c.mode] + (c.solo ? "_solo" : "");
}

struct Figures
{
    ThreadActivity firstCall, plain, withChanges;
    long firstCallChanges = 0, plainCalls = 0, callsWithChanges = 0, changesDelivered = 0;
    long failedCalls = 0, nonFiniteSamples = 0;
};

/** The case's settings, as automation arriving with a block: every band
    driven fully in the case's mode, levels spread, one band soloed or none. */
long queueCaseSettings (Vst3Instance& plugin, const RealtimeCase& c)
{
    long queued = 0;

    for (int band = 1; band <= 4; ++band)
    {
        queued += plugin.queueParameterChange (idOf ("mode", band), c.mode / 9.0);
        queued += plugin.queueParameterChange (idOf ("drive", band), 1.0);
        queued += plugin.queueParameterChange (idOf ("level", band), band % 2 == 0 ? 0.85 : 0.2);
        queued += plugin.queueParameterChange (idOf ("solo", band), c.solo && band == 2 ? 1.0 : 0.0);
    }

    return queued;
}

/** Automation of every continuous parameter at once; mode, solo and enable keep the case's values. */
long queueAutomation (Vst3Instance& plugin, Noise& random)
{
    const auto value = [&random] { return 0.5 + static_cast<double> (random.next (0.5f)); };
    long queued = 0;

    for (const char* id : { "lowcut", "highcut", "int.gain" })
        queued += plugin.queueParameterChange (expectedVstParameterId (id), value());

    for (int band = 1; band <= 4; ++band)
        for (const char* stem : { "level", "drive", "freq", "bandw" })
            queued += plugin.queueParameterChange (idOf (stem, band), value());

    return queued;
}

Figures measure (Vst3Instance& plugin, const RealtimeCase& c)
{
    std::array<std::array<float, blockSize>, 2> audio {};
    std::array<float*, 2> channels { audio[0].data(), audio[1].data() };
    CountingWindow window;
    plugin.setProcessCallObserver (&window);
    Figures f;

    runOnAThreadOfItsOwn ([&] {
        Noise noise;

        const auto processOneBlock = [&] {
            for (int ch = 0; ch < c.channels; ++ch)
                for (auto& sample : audio[static_cast<size_t> (ch)])
                    sample = noise.next (0.5f);

            f.failedCalls += plugin.process (channels.data(), blockSize) ? 0 : 1;

            for (int ch = 0; ch < c.channels; ++ch)
                for (const auto sample : audio[static_cast<size_t> (ch)])
                    f.nonFiniteSamples += std::isfinite (sample) ? 0 : 1;
        };

        // The case's settings arrive with the first block. The first parameter
        // change on a thread makes the C library set up the module's
        // thread-local storage (the client keeps a thread_local flag while it
        // passes changes on): a one-time allocation per thread, so this call
        // is reported apart from the steady state.
        f.firstCallChanges = queueCaseSettings (plugin, c);
        processOneBlock();
        f.firstCall = takeThreadActivity();

        for (int block = 0; block < countedBlocks; ++block, ++f.plainCalls)
            processOneBlock();

        f.plain = takeThreadActivity();

        for (int block = 0; block < countedBlocks; ++block, ++f.callsWithChanges)
        {
            f.changesDelivered += queueAutomation (plugin, noise);
            processOneBlock();
        }

        f.withChanges = takeThreadActivity();
    });

    plugin.setProcessCallObserver (nullptr);
    return f;
}

void report (const RealtimeCase& c, const Figures& f)
{
    std::ostringstream line;
    line << "[ figures  ] " << describe (c) << ": first call (with the case's 16 changes) " << f.firstCall.allocations
         << " allocations, " << f.firstCall.lockAcquisitions << " locks; plain " << f.plainCalls << " calls: " << f.plain.allocations
         << " allocations, " << f.plain.releases << " releases, " << f.plain.lockAcquisitions << " locks ("
         << f.plain.distinctOuterLockObjects << " distinct outermost), " << f.plain.nestedLockAcquisitions
         << " under the client's locks; with changes " << f.callsWithChanges << " calls, " << f.changesDelivered
         << " changes: " << f.withChanges.allocations << " allocations, " << f.withChanges.releases << " releases, "
         << f.withChanges.lockAcquisitions << " locks, " << f.withChanges.nestedLockAcquisitions
         << " under the client's locks\n";
    std::cout << line.str();

    testing::Test::RecordProperty ("plainLocksPerCall", std::to_string (f.plain.lockAcquisitions / std::max (1L, f.plainCalls)));
    testing::Test::RecordProperty ("changeLocks", std::to_string (f.withChanges.lockAcquisitions));
}

/** Every call went through with finite output, and neither the plain calls
    nor those with automation allocated, freed or locked in the plug-in. */
void expectRealtimeSafe (const Figures& f)
{
    EXPECT_EQ (f.failedCalls, 0);
    EXPECT_EQ (f.nonFiniteSamples, 0);

    // Plain processing: nothing allocated or freed anywhere in the call, and
    // no lock taken by the processor.
    EXPECT_EQ (f.plain.allocations, 0);
    EXPECT_EQ (f.plain.releases, 0);
    EXPECT_EQ (f.plain.nestedLockAcquisitions, 0);

    // With automation in every call, once the thread is set up: the same for
    // everything the changes set off in the plug-in (the client's own lock per
    // change is reported above).
    EXPECT_EQ (f.withChanges.allocations, 0);
    EXPECT_EQ (f.withChanges.releases, 0);
    EXPECT_EQ (f.withChanges.nestedLockAcquisitions, 0);
}

class HostRealtimeSafety : public testing::TestWithParam<std::tuple<int, int, bool>>
{
};

TEST_P (HostRealtimeSafety, ProcessCallsNeitherAllocateNorLockInThePluginsCode)
{
    if (! activityCountingAvailable())
        GTEST_SKIP() << "built with a sanitizer, which intercepts the allocator and locks itself";

    const RealtimeCase c { std::get<0> (GetParam()), std::get<1> (GetParam()), std::get<2> (GetParam()) };

    auto plugin = Vst3Instance::load (builtBundle());
    ASSERT_TRUE (plugin.ok()) << plugin.error();
    ASSERT_TRUE ((*plugin)->prepare ({ 48000.0, blockSize, c.channels }));

    const auto f = measure (**plugin, c);
    report (c, f);

    EXPECT_EQ (f.firstCallChanges, 16);
    EXPECT_EQ (f.changesDelivered, countedBlocks * 19L) << "every queued change went out";
    expectRealtimeSafe (f);
}

INSTANTIATE_TEST_SUITE_P (EveryModeSoloAndLayout, HostRealtimeSafety,
                          testing::Combine (testing::Values (1, 2), testing::Values (0, 1, 2, 3), testing::Bool()),
                          [] (const auto& testInfo)
                          {
                              return describe ({ std::get<0> (testInfo.param), std::get<1> (testInfo.param), std::get<2> (testInfo.param) });
                          });

class OversampledHostRealtimeSafety : public testing::TestWithParam<std::tuple<int, int>> // channels, factor
{
};

TEST_P (OversampledHostRealtimeSafety, ProcessCallsNeitherAllocateNorLockInThePluginsCode)
{
    if (! activityCountingAvailable())
        GTEST_SKIP() << "built with a sanitizer, which intercepts the allocator and locks itself";

    const auto [channels, factor] = GetParam();
    auto plugin = Vst3Instance::load (builtBundle());
    ASSERT_TRUE (plugin.ok()) << plugin.error();

    // The factor arrives as a DAW restores a session: in the component's state.
    auto state = (*plugin)->componentState();
    ASSERT_TRUE (state.ok()) << state.error();
    ASSERT_TRUE (setOwnStateAttribute (*state, "oversampling", juce::String (factor)));
    ASSERT_TRUE ((*plugin)->setComponentState (*state));
    ASSERT_TRUE ((*plugin)->prepare ({ 48000.0, blockSize, channels }));
    EXPECT_GT ((*plugin)->latencySamples(), 0) << "oversampling in force";

    const RealtimeCase c { channels, 1, false }; // "Tube" in every band
    const auto f = measure (**plugin, c);
    report (c, f);

    expectRealtimeSafe (f);
}

INSTANTIATE_TEST_SUITE_P (LayoutsAndFactors, OversampledHostRealtimeSafety,
                          testing::Combine (testing::Values (1, 2), testing::Values (2, 8)),
                          [] (const auto& testInfo) {
                              return std::string (std::get<0> (testInfo.param) == 1 ? "Mono" : "Stereo") + "At"
                                     + std::to_string (std::get<1> (testInfo.param)) + "x";
                          });

} // namespace
} // namespace korvane::host::test
