// Editor costs: opening it (decoding the 67-megapixel filmstrip dominates),
// the memory it holds, and one timer tick with its full repaint.
// Painting goes to an offscreen image, as JUCE's software renderer does on
// Linux before the window's pixels are handed to X.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
constexpr double repaintRateHz = 60.0;

double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void paintWhole (juce::Component& editor, juce::Image& canvas)
{
    juce::Graphics g (canvas);
    editor.paintEntireComponent (g, false);
}

// createEditor to the end of the first paint; `cold` empties the image cache
// first, so the picture is decoded again as when the first editor opens.
void openToFirstPaint (benchmark::State& state, bool cold)
{
    OrisantoEqAudioProcessor processor;
    juce::Image canvas (juce::Image::ARGB, 1280, 520, true);

    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        paintWhole (*editor, canvas);

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

void BM_EditorOpenToFirstPaintDecoding (benchmark::State& state) { openToFirstPaint (state, true); }
void BM_EditorOpenToFirstPaintCached (benchmark::State& state) { openToFirstPaint (state, false); }

// Resident memory that one open editor adds to the process (decoded picture included).
void BM_EditorResidentMemory (benchmark::State& state)
{
    OrisantoEqAudioProcessor processor;
    juce::Image canvas (juce::Image::ARGB, 1280, 520, true);

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        const double before = residentMegabytes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        paintWhole (*editor, canvas);
        state.counters["resident_MiB"] = residentMegabytes() - before;
    }
}

// One timer tick: every control follows its parameter, then the whole
// window is repainted. The share is this cost times 60 ticks a second.
void BM_EditorTimerTickAndRepaint (benchmark::State& state)
{
    OrisantoEqAudioProcessor processor;
    auto editor = std::make_unique<OrisantoEqAudioProcessorEditor> (processor);
    juce::Image canvas (juce::Image::ARGB, 1280, 520, true);

    const auto started = std::clock();
    for (auto _ : state)
    {
        editor->timerCallback();
        paintWhole (*editor, canvas);
    }
    const double cpuSecondsPerTick = (double) (std::clock() - started) / CLOCKS_PER_SEC / (double) state.iterations();

    state.counters["message_thread_percent_at_60Hz"] = 100.0 * cpuSecondsPerTick * repaintRateHz;
}
} // namespace

BENCHMARK (BM_EditorOpenToFirstPaintDecoding)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditorOpenToFirstPaintCached)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorResidentMemory)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_EditorTimerTickAndRepaint)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI messageManager;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
