// Cost per stereo frame of processBlock on 512-frame blocks at 48000 Hz,
// against the floor: the same filters as a plain double-precision loop.
//
// The machine is shared, so each case times the floor itself, block for block
// in turn with its own work on the same input: both see the same conditions.
// The per-block medians give nanoseconds per frame and the ratio to the floor;
// a summary after the run lists them against the goals.

#include "FilterFloor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numInputBlocks = 64;
constexpr int warmUpFrames = 2 * 48000; // past the internal gain's ramp, compressors settled

//==============================================================================
/** The same input for every case: reproducible noise, cycled block by block. */
class Input
{
public:
    Input()
    {
        juce::Random random (2024);

        for (auto& line : lines)
        {
            line.resize (static_cast<size_t> (blockSize * numInputBlocks));

            for (auto& x : line)
                x = 0.25f * (2.0f * random.nextFloat() - 1.0f);
        }
    }

    /** Copies input block `index` into the buffer. */
    void load (juce::AudioBuffer<float>& buffer, int index) const noexcept
    {
        const auto offset = static_cast<size_t> ((index % numInputBlocks) * blockSize);

        for (int channel = 0; channel < 2; ++channel)
            std::memcpy (buffer.getWritePointer (channel), lines[static_cast<size_t> (channel)].data() + offset,
                         blockSize * sizeof (float));
    }

private:
    std::array<std::vector<float>, 2> lines;
};

const Input& input()
{
    static const Input shared;
    return shared;
}

//==============================================================================
void setNormalised (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (value);
}

using SignalPath = OrisantoEqAudioProcessor::SignalPath;

/** A processor at 48000 Hz, played long enough to be settled. mode < 0: all defaults;
    otherwise every band at +6 dB, drive 0.5, in that drive mode. */
std::unique_ptr<OrisantoEqAudioProcessor> makeProcessor (int mode, SignalPath path)
{
    auto processor = std::make_unique<OrisantoEqAudioProcessor>();
    processor->setSignalPath (path);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    if (mode >= 0)
        for (int band = 1; band <= OrisantoEqAudioProcessor::numBands; ++band)
        {
            setNormalised (*processor, "level" + juce::String (band), 0.75f); // +6 dB
            setNormalised (*processor, "drive" + juce::String (band), 0.5f);
            setNormalised (*processor, "mode" + juce::String (band), static_cast<float> (mode) / 9.0f);
        }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < warmUpFrames / blockSize; ++block)
    {
        input().load (buffer, block);
        processor->processBlock (buffer, midi);
    }

    return processor;
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + static_cast<long> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

/** Times `work` (one block of input) and the floor on the same block, in turn. */
template <typename Work>
void timeAgainstFloor (benchmark::State& state, FilterFloor& floor, Work&& work)
{
    using Clock = std::chrono::steady_clock;
    juce::AudioBuffer<float> workBuffer (2, blockSize), floorBuffer (2, blockSize);
    std::vector<double> workTimes, floorTimes;
    int block = 0;

    for (auto _ : state)
    {
        input().load (workBuffer, block);
        input().load (floorBuffer, block);
        ++block;

        const auto start = Clock::now();
        work (workBuffer);
        benchmark::ClobberMemory();
        const auto workDone = Clock::now();

        for (int channel = 0; channel < 2; ++channel)
            floor.process (floorBuffer.getWritePointer (channel), blockSize, channel);

        benchmark::ClobberMemory();
        const auto floorDone = Clock::now();

        const std::chrono::duration<double> workTime = workDone - start, floorTime = floorDone - workDone;
        state.SetIterationTime (workTime.count());
        workTimes.push_back (workTime.count());
        floorTimes.push_back (floorTime.count());
        benchmark::DoNotOptimize (workBuffer.getReadPointer (0));
        benchmark::DoNotOptimize (floorBuffer.getReadPointer (0));
    }

    const double workMedian = median (workTimes), floorMedian = median (floorTimes);
    state.counters["ns/frame"] = workMedian * 1e9 / blockSize;
    state.counters["floor ns/frame"] = floorMedian * 1e9 / blockSize;
    state.counters["x floor"] = workMedian / floorMedian;
}

/** The floor for the sections that a processor's settings give at the benchmark's rate. */
FilterFloor floorFor (const OrisantoEqAudioProcessor& processor)
{
    korvane::EqualiserCore core;
    core.prepare (sampleRate);
    core.update (processor.currentSettings());
    return FilterFloor (core);
}

void processBlockCase (benchmark::State& state, int mode, SignalPath path)
{
    auto processor = makeProcessor (mode, path);
    FilterFloor floor = floorFor (*processor); // the very sections this case runs
    juce::MidiBuffer midi;

    timeAgainstFloor (state, floor, [&] (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); });
}

/** What the curves cost by themselves: the eight libm calls a frame makes (four
    bands, two channels), on inputs spread like a band's drive input. */
template <double (*function) (double)>
void libmCase (benchmark::State& state, double offset)
{
    std::vector<double> inputs (static_cast<size_t> (blockSize * 8));
    juce::Random random (7);

    for (auto& x : inputs)
        x = 3.0 * (2.0 * random.nextDouble() - 1.0) + offset;

    FilterFloor floor = floorFor (*makeProcessor (-1, SignalPath::frameByFrame));

    timeAgainstFloor (state, floor, [&] (juce::AudioBuffer<float>&) {
        double sum = 0.0;

        for (const double x : inputs)
            sum += function (x);

        benchmark::DoNotOptimize (sum);
    });
}

//==============================================================================
/** The console report, then a summary: per case the median over the repetitions
    of nanoseconds per frame, of the floor's, and of the ratio, against the goal. */
class FloorRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.counters.count ("x floor") == 0)
                continue;

            const auto name = run.run_name.function_name;

            if (results.count (name) == 0)
                order.push_back (name);

            auto& result = results[name];
            result.nsPerFrame.push_back (run.counters.at ("ns/frame"));
            result.floorNsPerFrame.push_back (run.counters.at ("floor ns/frame"));
            result.ratio.push_back (run.counters.at ("x floor"));
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%-26s %10s %16s %9s %7s\n", "case (median)", "ns/frame", "floor ns/frame", "x floor", "goal");

        for (const auto& name : order)
        {
            const auto& result = results[name];
            const double goal = goalOf (name), ratio = median (result.ratio);
            const std::string verdict = goal == 0.0 ? "" : (ratio <= goal ? "ok" : "MISSED") + std::string (" <= ") + juce::String (goal, 1).toStdString();
            std::printf ("%-26s %10.2f %16.2f %9.2f   %s\n", name.c_str(), median (result.nsPerFrame),
                         median (result.floorNsPerFrame), ratio, verdict.c_str());
        }

        std::fflush (stdout);
    }

private:
    struct Result
    {
        std::vector<double> nsPerFrame, floorNsPerFrame, ratio;
    };

    static double goalOf (const std::string& name)
    {
        if (name.rfind ("processBlock/", 0) != 0)
            return 0.0; // for reference only

        return name == "processBlock/defaults" ? 1.3 : 2.5;
    }

    std::map<std::string, Result> results;
    std::vector<std::string> order;
};

void registerCases()
{
    struct Case
    {
        const char* name;
        int mode;
    };

    const Case cases[] = { { "defaults", -1 },   { "Transistor", 0 }, { "Tube", 1 },
                           { "Comp. fast", 2 }, { "Comp. slow", 3 } };

    // The processor's own choice (the widest kernel), then each path by itself for comparison.
    struct Path
    {
        const char* prefix;
        SignalPath path;
        bool available;
    };

    OrisantoEqAudioProcessor probe;
    const SignalPath widest = probe.getSignalPath();
    const Path paths[] = { { "processBlock/", widest, true },
                           { "frame by frame/", SignalPath::frameByFrame, true },
                           { "pipelined SSE2/", SignalPath::pipelinedSse2, true },
                           { "pipelined AVX2/", SignalPath::pipelinedAvx2, korvane::PipelinedChain::isSupported (korvane::PipelinedChain::Isa::avx2) },
                           { "pipelined AVX-512/", SignalPath::pipelinedAvx512, korvane::PipelinedChain::isSupported (korvane::PipelinedChain::Isa::avx512) } };

    for (const auto& p : paths)
        if (p.available)
            for (const auto& c : cases)
                benchmark::RegisterBenchmark ((std::string (p.prefix) + c.name).c_str(), processBlockCase, c.mode, p.path)
                    ->UseManualTime()
                    ->Unit (benchmark::kMicrosecond)
                    ->Repetitions (5);

    // For reference: the part of the two curve modes that is libm's alone.
    benchmark::RegisterBenchmark ("libm/8 x sin", libmCase<std::sin>, 0.0)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5);
    benchmark::RegisterBenchmark ("libm/8 x atan", libmCase<std::atan>, -1.0)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    registerCases();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    FloorRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
