// Denormals: after a minute of audio that ends in silence, the recursive
// filters decay towards zero. Without flushing, their states would pass
// through denormal numbers and every sample would cost many times more.
// Compares the cost of a block of silence at that point with the cost of a
// block of signal; the ratio is printed after the run.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double silenceSeconds = 0.0, signalSeconds = 0.0;

std::unique_ptr<OrisantoEqAudioProcessor> makeProcessor()
{
    auto processor = std::make_unique<OrisantoEqAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    // Every band busy, with a compressor in one, so that every filter and state carries signal.
    for (auto* parameter : processor->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (withId->paramID.startsWith ("level")) parameter->setValueNotifyingHost (0.75f);
            if (withId->paramID.startsWith ("drive")) parameter->setValueNotifyingHost (0.5f);
        }

    processor->modeParams[1]->setValueNotifyingHost (2.0f / 9.0f);
    return processor;
}

void fillSignal (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
}

/** A minute of noise, then `silentSeconds` of silence. */
void playMinuteEndingInSilence (OrisantoEqAudioProcessor& processor, double silentSeconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (60);

    for (int block = 0; block < static_cast<int> (60.0 * sampleRate / blockSize); ++block)
    {
        fillSignal (buffer, random);
        processor.processBlock (buffer, midi);
    }

    for (int block = 0; block < static_cast<int> (silentSeconds * sampleRate / blockSize); ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

/** Times blocks copied from `source` (silence or signal), each case on a
    processor that has played a minute of noise and then `silentSeconds` of silence. */
void timeBlocks (benchmark::State& state, const juce::AudioBuffer<float>& source, double silentSeconds)
{
    auto processor = makeProcessor();
    playMinuteEndingInSilence (*processor, silentSeconds);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_SilenceAfterAMinute (benchmark::State& state)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    // Ten seconds of silence first: the filter states are deep in their decay by then.
    timeBlocks (state, silence, 10.0);
}

void BM_SignalAfterAMinute (benchmark::State& state)
{
    juce::AudioBuffer<float> signal (2, blockSize);
    juce::Random random (1);
    fillSignal (signal, random);
    timeBlocks (state, signal, 0.0);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const double perFrame = run.GetAdjustedRealTime() / blockSize;
            (run.benchmark_name().find ("Silence") != std::string::npos ? silenceSeconds : signalSeconds) = perFrame;
        }
    }
};
} // namespace

BENCHMARK (BM_SilenceAfterAMinute)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_SignalAfterAMinute)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    if (signalSeconds > 0.0)
        std::printf ("\nsilence after a minute of audio costs %.2f times a block of signal (goal: at most 1)\n",
                     silenceSeconds / signalSeconds);

    return 0;
}
