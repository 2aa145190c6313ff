#include "ChildProcessRunner.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"
#include "ScratchFolder.h"
#include "support/PictureComparison.h"

#include "korvane/host/window/EditorHost.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace korvane::host::test
{
namespace
{
using korvane::test::farOff;
using korvane::test::halvedDifference;
using korvane::test::uniformBlockShare;

// The plug-in's editor is a fixed window of this size.
constexpr int expectedEditorWidth = 1280;
constexpr int expectedEditorHeight = 520;

TEST (EditorTest, OpensAtTheEditorsSizeAndClosesCleanlyTwiceInARow)
{
    ASSERT_TRUE (displayAvailable()) << "run under xvfb-run";
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);
    auto& plugin = session->plugin();

    // Both openings share one plug-in instance, so the second meets whatever state the first close
    // left behind.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE ("opening " + std::to_string (cycle + 1));
        auto window = EditorWindow::open (plugin);
        ASSERT_TRUE (window.ok()) << window.error();
        EXPECT_NE (plugin.getActiveEditor(), nullptr);

        const auto bounds = (*window)->bounds();
        EXPECT_EQ (bounds.getWidth(), expectedEditorWidth);
        EXPECT_EQ (bounds.getHeight(), expectedEditorHeight);

        // What is on screen is the plug-in's drawing at that size, not an empty frame.
        const auto picture = (*window)->capture();
        ASSERT_TRUE (picture.ok()) << picture.error();
        EXPECT_EQ (picture->getWidth(), bounds.getWidth());
        EXPECT_EQ (picture->getHeight(), bounds.getHeight());

        std::set<juce::uint32> colours;

        // Sampling each fourth pixel both ways reads 320 x 130 = 41600 points of a 1280 x 520
        // picture, and at least three different colours must turn up.
        for (int y = 0; y < picture->getHeight(); y += 4)
            for (int x = 0; x < picture->getWidth(); x += 4)
                colours.insert (picture->getPixelAt (x, y).getARGB());

        EXPECT_GT (colours.size(), 2u) << "the editor painted nothing";

        // The window goes first and the message loop then runs for 20 ms, so the editor check
        // below comes after closing work that was queued as messages.
        window->reset();
        EditorWindow::runMessageLoop (20);
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
    }

    // The plug-in still works after its editor has come and gone.
    juce::AudioBuffer<float> block (2, 512);
    // JUCE leaves a new buffer's samples uninitialised, so they are zeroed before processing.
    block.clear();
    EXPECT_TRUE (session->processBlock (block));
}

/** How far `large`, reduced by averaging 2 x 2 blocks, lies from `small`:
    the mean difference per colour channel (0 .. 255) over the whole picture,
    and, tile by tile, the largest share of pixels where a channel differs by
    more than farOff (a knob, lamp or text drawn otherwise shows there). */
struct Reduction
{
    double meanDifference = 0.0;
    double worstTileFarShare = 0.0;
};

Reduction compareHalved (const juce::Image& large, const juce::Image& small)
{
    constexpr int tile = 32;
    Reduction r;
    for (int top = 0; top < small.getHeight(); top += tile)
        for (int left = 0; left < small.getWidth(); left += tile)
        {
            int far = 0, pixels = 0;
            for (int y = top; y < std::min (top + tile, small.getHeight()); ++y)
                for (int x = left; x < std::min (left + tile, small.getWidth()); ++x, ++pixels)
                {
                    const auto d = halvedDifference (large, x, y, small.getPixelAt (x, y));
                    r.meanDifference += d.sum;
                    far += d.worst > farOff;
                }
            r.worstTileFarShare = std::max (r.worstTileFarShare, (double) far / pixels);
        }
    r.meanDifference /= 3.0 * small.getWidth() * small.getHeight();
    return r;
}

juce::Image captureAt (PluginSession& session, float scale)
{
    auto window = EditorWindow::open (session.plugin(), scale);
    if (! window.ok())
        return {};
    auto picture = (*window)->capture();
    return picture.ok() ? *picture : juce::Image();
}

// As a host on a HiDPI screen sends it: the window grows by the scale, and at
// 2 the panel is drawn at the screen's density, not enlarged from the 1x
// picture (which leaves 98.9 % of the blocks uniform), while it stays the
// same picture as at 1x.
TEST (EditorTest, AtAHostScaleTheWindowGrowsAndIsDrawnAtTheScreensDensity)
{
    ASSERT_TRUE (displayAvailable()) << "run under xvfb-run";
    const auto session = loadOrFail (builtBundle());
    ASSERT_NE (session, nullptr);
    for (const auto& [id, value] : { std::pair { "level1", 0.8f }, { "drive4", 0.7f }, { "mode2", 0.2222f },
                                     { "solo3", 1.0f }, { "highcut", 0.3f } })
        ASSERT_TRUE (session->setParameter (id, value).ok()) << id;

    for (float scale : { 1.25f, 1.5f, 1.75f, 2.0f })
    {
        auto window = EditorWindow::open (session->plugin(), scale);
        ASSERT_TRUE (window.ok()) << window.error();
        EXPECT_EQ ((*window)->bounds().getWidth(), juce::roundToInt (expectedEditorWidth * scale)) << scale;
        EXPECT_EQ ((*window)->bounds().getHeight(), juce::roundToInt (expectedEditorHeight * scale)) << scale;
    }

    const auto atOne = captureAt (*session, 1.0f);
    const auto atTwo = captureAt (*session, 2.0f);
    ASSERT_TRUE (atOne.isValid() && atTwo.isValid());
    ASSERT_EQ (atTwo.getWidth(), 2 * atOne.getWidth());
    ASSERT_EQ (atTwo.getHeight(), 2 * atOne.getHeight());

    EXPECT_LT (uniformBlockShare (atTwo), 0.93);

    const auto reduced = compareHalved (atTwo, atOne);
    // Anti-aliasing differs at every edge, so a little difference is allowed
    // everywhere; a bandwidth knob moved by 5 % of its travel (its arc,
    // pointer and read-out) puts more than 12 % of its tiles' pixels far off.
    EXPECT_LT (reduced.meanDifference, 2.0);
    EXPECT_LT (reduced.worstTileFarShare, 0.12);
}

/** One `korvane-host editor` run: its options, its exit code, what its
    output must contain, and whether it saves a screenshot. */
struct EditorRun
{
    // Needs at least two entries, because the trace message reads the first two.
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> outputParts;
    bool screenshot;
};

TEST (EditorTest, CommandLineCyclesTheEditor)
{
    const ScratchFolder scratch { "korvane-editor" };
    const auto shot = scratch.file ("editor.png");
    const auto size = "editor: " + std::to_string (expectedEditorWidth) + " x " + std::to_string (expectedEditorHeight) + "\n";

    const EditorRun runs[] = {
        { { "--cycles", "2", "--show-ms", "200", "--screenshot", shot.getFullPathName().toStdString() }, 0,
          { size, "opened and closed 2 time(s)\n", "screenshot: " + shot.getFullPathName().toStdString() }, true },
        // With audio on a thread of its own, as a DAW runs it.
        { { "--cycles", "3", "--show-ms", "20", "--audio-block", "256" }, 0,
          { size, "opened and closed 3 time(s)\n", "resident memory: ",
            " blocks of 256 frames processed on another thread\n" }, false },
        { { "--audio-block", "-1" }, 2, {}, false },
        // As a host on a HiDPI screen: the content scale goes to the plug-in, whose view doubles.
        { { "--scale", "2", "--screenshot", shot.getFullPathName().toStdString() }, 0, { "editor: 2560 x 1040\n" }, true },
        { { "--scale", "0" }, 2, {}, false },
    };

    for (const auto& run : runs)
    {
        std::vector<std::string> args { "editor", builtBundlePath() };
        args.insert (args.end(), run.options.begin(), run.options.end());
        SCOPED_TRACE (run.options.front() + " " + run.options[1]);
        shot.deleteFile();

        const auto result = runChild (KORVANE_HOST_EXECUTABLE, args);
        ASSERT_TRUE (result.exitedNormally);
        ASSERT_EQ (result.exitCode, run.exitCode) << result.err;

        for (const auto& part : run.outputParts)
            EXPECT_NE (result.out.find (part), std::string::npos) << part << " missing from:\n" << result.out;

        if (run.screenshot)
        {
            const auto image = juce::ImageFileFormat::loadFrom (shot);
            ASSERT_TRUE (image.isValid());
            const int scale = run.options.front() == "--scale" ? 2 : 1;
            EXPECT_EQ (image.getWidth(), scale * expectedEditorWidth);
            EXPECT_EQ (image.getHeight(), scale * expectedEditorHeight);
        }
    }
}

} // namespace
} // namespace korvane::host::test
