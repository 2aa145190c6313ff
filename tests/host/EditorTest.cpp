#include "ChildProcessRunner.h"
#include "HostTestSupport.h"

#include "korvane/host/EditorHost.h"
#include "korvane/host/PluginSession.h"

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
    auto session = PluginSession::load (builtBundle(), {});
    ASSERT_TRUE (session.ok()) << session.error();
    auto& plugin = (*session)->plugin();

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

        for (int y = 0; y < picture->getHeight(); y += 4)
            for (int x = 0; x < picture->getWidth(); x += 4)
                colours.insert (picture->getPixelAt (x, y).getARGB());

        EXPECT_GT (colours.size(), 2u) << "the editor painted nothing";

        window->reset();
        EditorWindow::runMessageLoop (20);
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
    }

    // The plug-in still works after its editor has come and gone.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    EXPECT_TRUE ((*session)->processBlock (block));
}

TEST (EditorTest, CommandLineOpensClosesAndSavesAScreenshot)
{
    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvane-editor", ".png");
    const auto result = runChild (KORVANE_HOST_EXECUTABLE, { "editor", builtBundlePath(), "--cycles", "2", "--show-ms", "200",
                                                            "--screenshot", shot.getFullPathName().toStdString() });
    ASSERT_TRUE (result.exitedNormally);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto expectedSize = "editor: " + std::to_string (expectedEditorWidth) + " x " + std::to_string (expectedEditorHeight) + "\n";
    EXPECT_NE (result.out.find (expectedSize), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("opened and closed 2 time(s)"), std::string::npos) << result.out;

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    shot.deleteFile();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), expectedEditorWidth);
    EXPECT_EQ (image.getHeight(), expectedEditorHeight);
}

} // namespace
} // namespace korvane::host::test
