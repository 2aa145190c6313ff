// The bundle on processors with fewer instruction sets than the build
// machine's, emulated by qemu's x86-64 user-mode emulator: Nehalem (SSE4.2, no
// AVX) and Haswell (AVX2, no AVX-512). Nothing the plug-in runs before it
// chooses a kernel (its libraries' static initialisers, the choice itself)
// may use an instruction the processor lacks, and the kernel it chooses there
// must give what the same kernel gives natively.

#include "ChildProcessRunner.h"
#include "HostTestSupport.h"

#include "korvane/host/measurement/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::host::test
{
namespace
{

/** Every drive model driven at once, and a band soloed: the kernels' shapes
    for drive curves, compressors and solo all run. */
const std::vector<std::string> everyModel {
    "--set", "level1=0.75", "--set", "drive1=0.5", "--set", "mode1=0",
    "--set", "level2=0.9",  "--set", "drive2=0.7", "--set", "mode2=0.1111",
    "--set", "level3=0.2",  "--set", "drive3=0.3", "--set", "mode3=0.2222",
    "--set", "level4=0.6",  "--set", "drive4=0.9", "--set", "mode4=0.3333",
};

std::vector<std::string> renderArgs (const std::string& out, const std::string& channels,
                                     const std::vector<std::string>& settings)
{
    std::vector<std::string> args { KORVANE_HOST_EXECUTABLE, "process", builtBundlePath(), "--signal", "noise",
                                    "--seconds", "0.2", "--channels", channels, "--out", out };
    args.insert (args.end(), settings.begin(), settings.end());
    return args;
}

void expectRendered (const ChildOutcome& outcome)
{
    EXPECT_TRUE (outcome.exitedNormally) << outcome.err;
    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
}

/** The largest difference between two renders' samples; infinity when their shapes differ. */
double largestDifference (const juce::File& a, const juce::File& b)
{
    const auto first = readWavFile (a), second = readWavFile (b);

    if (! first || ! second || first->samples.getNumChannels() != second->samples.getNumChannels()
        || first->samples.getNumSamples() != second->samples.getNumSamples() || first->samples.getNumSamples() == 0)
        return INFINITY;

    double largest = 0.0;

    for (int channel = 0; channel < first->samples.getNumChannels(); ++channel)
        for (int i = 0; i < first->samples.getNumSamples(); ++i)
        {
            const double d = std::abs (static_cast<double> (first->samples.getSample (channel, i))
                                       - static_cast<double> (second->samples.getSample (channel, i)));
            largest = std::isnan (d) ? INFINITY : std::max (largest, d);
        }

    return largest;
}

TEST (ProcessorModelTest, TheBundleRunsWithoutTheInstructionSetsItDoesNotChoose)
{
#if ! defined(__x86_64__)
    GTEST_SKIP() << "x86-64 processor models";
#else
    struct Model
    {
        const char* qemuCpu;
        const char* nativeKernel; // what the plug-in must choose on it
    };

    const Model models[] = { { "Nehalem", "sse2" }, { "Haswell", "avx2" } };

    struct Render
    {
        const char* channels;
        std::vector<std::string> settings;
        // A mono run shapes the drive curves with libm, which picks its own
        // code for the processor (with fused multiply-add or without), whose
        // last bit may differ; the kernels' own curves are exact everywhere.
        double tolerance;
    };

    const Render renders[] = {
        { "2", everyModel, 0.0 },
        { "1", everyModel, 1.0e-6 },
        { "2", { "--set", "solo3=1", "--set", "level3=0.8" }, 0.0 },
    };

    const ScratchFolder scratch { "korvane-models" };

    for (const auto& model : models)
    {
        for (size_t r = 0; r < std::size (renders); ++r)
        {
            SCOPED_TRACE (std::string (model.qemuCpu) + ", render " + std::to_string (r));
            const auto emulated = scratch.file ("emulated.wav"), native = scratch.file ("native.wav");
            const auto& render = renders[r];

            auto args = renderArgs (emulated.getFullPathName().toStdString(), render.channels, render.settings);
            args.insert (args.begin(), { "-cpu", model.qemuCpu });
            expectRendered (runChild ("/usr/bin/qemu-x86_64", args));

            args = renderArgs (native.getFullPathName().toStdString(), render.channels, render.settings);
            args.insert (args.begin(), std::string ("KORVANE_KERNEL=") + model.nativeKernel);
            expectRendered (runChild ("/usr/bin/env", args));

            EXPECT_LE (largestDifference (emulated, native), render.tolerance);
        }
    }
#endif
}

} // namespace
} // namespace korvane::host::test
