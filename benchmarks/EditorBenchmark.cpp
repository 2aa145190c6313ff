// Editor costs: opening it (decoding what it draws of the filmstrip), the
// memory it holds, and its timer tick with the painting that tick asks for.
// Each figure comes beside a reference measured in the same run:
//   - decoding: the toolkit decoding the whole filmstrip, as the editor
//     once did, against the pieces the editor keeps;
//   - at rest: a tick that repaints the whole window, as the editor once
//     did, against the editor's tick, which paints only what changed.
// Painting goes to an offscreen image, as JUCE's software renderer does on
// Linux before the window's pixels are handed to X; scale 2 paints the
// window at twice the density, as on a HiDPI screen.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/EditorLayout.h"

#include <BinaryData.h>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <vector>
#include <unistd.h>

namespace
{
constexpr double tickRateHz = 60.0;

double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** Collects what the editor invalidates, as a window's peer does, so that
    exactly that can be painted. The component owns it. */
struct DirtyRegion : juce::CachedComponentImage
{
    explicit DirtyRegion (juce::RectangleList<int>& r) : region (r) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate ({ 0, 0, 1 << 20, 1 << 20 }); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        region.add (area);
        return true;
    }
    void releaseResources() override {}
    juce::RectangleList<int>& region;
};

/** An editor on screen in all but the screen: a canvas at the density of
    the scale, and the region its repaints ask for. */
struct PaintedEditor
{
    explicit PaintedEditor (float scaleIn)
        : scale (scaleIn),
          canvas (juce::Image::ARGB, juce::roundToInt (1280 * scale), juce::roundToInt (520 * scale), true)
    {
        editor->setVisible (true);
        editor->setCachedComponentImage (new DirtyRegion (dirty));
        paint (editor->getLocalBounds());
    }

    ~PaintedEditor() { editor->setCachedComponentImage (nullptr); }

    void paint (juce::Rectangle<int> area)
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);  // the top component paints itself, not its cached image
        dirty.clear();
    }

    void paintDirty()
    {
        if (! dirty.isEmpty())
            paint (dirty.getBounds());
    }

    OrisantoEqAudioProcessor processor;
    std::unique_ptr<OrisantoEqAudioProcessorEditor> editor = std::make_unique<OrisantoEqAudioProcessorEditor> (processor);
    float scale;
    juce::Image canvas;
    juce::RectangleList<int> dirty;
};

void reportShareAtTickRate (benchmark::State& state, std::clock_t started)
{
    const double cpuSecondsPerTick = (double) (std::clock() - started) / CLOCKS_PER_SEC / (double) state.iterations();
    state.counters["message_thread_percent_at_60Hz"] = 100.0 * cpuSecondsPerTick * tickRateHz;
}

//==============================================================================
void BM_DecodeWholeFilmstripWithTheToolkit (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (BinaryData::Orisanto_EQ_UI_jpg,
                                                                   (size_t) BinaryData::Orisanto_EQ_UI_jpgSize));
}

void BM_DecodeTheEditorsPiecesOfTheFilmstrip (benchmark::State& state)
{
    const auto wanted = KorvaneLookAndFeelBitmap::framesDrawn (101);
    for (auto _ : state)
        benchmark::DoNotOptimize (korvane::gui::FilmstripPieces::decode (
            BinaryData::Orisanto_EQ_UI_jpg, (size_t) BinaryData::Orisanto_EQ_UI_jpgSize, 101, wanted));
}

// createEditor to the end of the first paint, with no other editor open:
// the pieces are decoded.
void BM_EditorOpenToFirstPaint (benchmark::State& state)
{
    OrisantoEqAudioProcessor processor;
    juce::Image canvas (juce::Image::ARGB, 1280, 520, true);

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, false);

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

// Resident memory that one open editor adds to the process, at 1 and then
// a second at 2, beside what the whole filmstrip decoded by the toolkit takes.
void BM_EditorResidentMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::Image canvas (juce::Image::ARGB, 1280, 520, true), canvasAtTwo (juce::Image::ARGB, 2560, 1040, true);
        auto openAndPaint = [] (OrisantoEqAudioProcessor& processor, juce::Image& target, float scale)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor->paintEntireComponent (g, false);
            return editor;
        };

        OrisantoEqAudioProcessor processor, other;
        double before = residentMegabytes();
        const auto editor = openAndPaint (processor, canvas, 1.0f);
        state.counters["editor_MiB"] = residentMegabytes() - before;

        before = residentMegabytes();
        const auto editorAtTwo = openAndPaint (other, canvasAtTwo, 2.0f);
        state.counters["second_editor_at_2x_MiB"] = residentMegabytes() - before;

        before = residentMegabytes();
        const auto whole = juce::ImageFileFormat::loadFrom (BinaryData::Orisanto_EQ_UI_jpg,
                                                            (size_t) BinaryData::Orisanto_EQ_UI_jpgSize);
        state.counters["whole_filmstrip_MiB"] = residentMegabytes() - before;
    }
}

// The reference: every tick repaints the whole window.
void BM_EditorTickRepaintingEverything (benchmark::State& state)
{
    PaintedEditor painted ((float) state.range (0));
    const auto started = std::clock();
    for (auto _ : state)
    {
        painted.editor->timerCallback();
        painted.editor->repaint();
        painted.paintDirty();
    }
    reportShareAtTickRate (state, started);
}

// At rest: no parameter moves and no audio runs.
void BM_EditorTickAtRest (benchmark::State& state)
{
    PaintedEditor painted ((float) state.range (0));
    const auto started = std::clock();
    for (auto _ : state)
    {
        painted.editor->timerCallback();
        painted.paintDirty();
    }
    reportShareAtTickRate (state, started);
}

// Audio running: every band's meter takes another frame at every tick, the
// worst case of meters that move.
void BM_EditorTickWithMovingMeters (benchmark::State& state)
{
    PaintedEditor painted ((float) state.range (0));
    auto& meters = painted.processor.getDriveMeters();
    int tick = 0;
    const auto started = std::clock();
    for (auto _ : state)
    {
        const double level = 0.01 * (double) (1 + tick++ % 30);
        const auto deviation = korvane::makePair (level, level);
        meters.requestReset();
        meters.addFrame ({ deviation, deviation, deviation, deviation });
        painted.editor->timerCallback();
        painted.paintDirty();
    }
    reportShareAtTickRate (state, started);
}
} // namespace

// First: what the process holds resident before any other benchmark has
// grown its heap.
BENCHMARK (BM_EditorResidentMemory)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_DecodeWholeFilmstripWithTheToolkit)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_DecodeTheEditorsPiecesOfTheFilmstrip)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditorOpenToFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditorTickRepaintingEverything)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorTickAtRest)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorTickWithMovingMeters)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI messageManager;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
