/*
 * Exercises the plug-in's editor by two routes: in this process through `EditorWindow`, and
 * through the host program started as a child. The in-process test opens a window on a loaded
 * session, compares its bounds and its captured picture with the expected size, closes it, repeats
 * that on the same session, then processes a block. The command-line test is a table of runs
 * judged from outside by exit code, output text and, where one is requested, the saved picture.
 * Both routes hold the editor to the same width and height constants.
 */
#include "ChildProcessRunner.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"
#include "ScratchFolder.h"

#include "korvane/host/window/EditorHost.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane::host::test
{
namespace
{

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
    // The closing newline pins the end of the height: "520" followed by more digits would not
    // match.
    const auto size = "editor: " + std::to_string (expectedEditorWidth) + " x " + std::to_string (expectedEditorHeight) + "\n";

    const EditorRun runs[] = {
        { { "--cycles", "2", "--show-ms", "200", "--screenshot", shot.getFullPathName().toStdString() }, 0,
          { size, "opened and closed 2 time(s)\n", "screenshot: " + shot.getFullPathName().toStdString() }, true },
        // With audio on a thread of its own, as a DAW runs it.
        { { "--cycles", "3", "--show-ms", "20", "--audio-block", "256" }, 0,
          { size, "opened and closed 3 time(s)\n", "resident memory: ",
            " blocks of 256 frames processed on another thread\n" }, false },
        { { "--audio-block", "-1" }, 2, {}, false },
    };

    for (const auto& run : runs)
    {
        std::vector<std::string> args { "editor", builtBundlePath() };
        args.insert (args.end(), run.options.begin(), run.options.end());
        SCOPED_TRACE (run.options.front() + " " + run.options[1]);
        // A picture left by an earlier run must not pass for this run's screenshot.
        shot.deleteFile();

        const auto result = runChild (KORVANE_HOST_EXECUTABLE, args);
        // An exit code means something only if the child ended by exiting, so this is settled
        // before the code is compared.
        ASSERT_TRUE (result.exitedNormally);
        ASSERT_EQ (result.exitCode, run.exitCode) << result.err;

        for (const auto& part : run.outputParts)
            EXPECT_NE (result.out.find (part), std::string::npos) << part << " missing from:\n" << result.out;

        if (run.screenshot)
        {
            const auto image = juce::ImageFileFormat::loadFrom (shot);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), expectedEditorWidth);
            EXPECT_EQ (image.getHeight(), expectedEditorHeight);
        }
    }
}

} // namespace
} // namespace korvane::host::test
