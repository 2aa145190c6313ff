// The editor opened and closed a hundred times while a thread of its own
// processes audio, as in a DAW: nothing crashes or hangs, the audio stays
// finite, and resident memory comes back to where it stood after the first
// opening (which decodes the filmstrip that JUCE's image cache then keeps).
// The command line's `editor --cycles` runs are in EditorTest.

#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/session/BackgroundProcessing.h"
#include "korvane/host/window/EditorHost.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
 #define KORVANE_RESIDENT_MEMORY_MEANINGFUL 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define KORVANE_RESIDENT_MEMORY_MEANINGFUL 0
 #endif
#endif

#ifndef KORVANE_RESIDENT_MEMORY_MEANINGFUL
 #define KORVANE_RESIDENT_MEMORY_MEANINGFUL 1   // AddressSanitizer holds freed memory back in quarantine
#endif

namespace korvane::host::test
{
namespace
{
constexpr int cycles = 100;
constexpr int showMs = 40;

// A hundred editors leaking even their window's backing image (1280 x 520
// pixels, 2.5 MiB each) would add 250 MiB; ordinary heap churn stays far
// below this.
constexpr std::int64_t residentTolerance = 8 * 1024 * 1024;

void openAndClose (juce::AudioPluginInstance& plugin)
{
    auto window = EditorWindow::open (plugin);
    ASSERT_TRUE (window.ok()) << window.error();
    EditorWindow::runMessageLoop (showMs);
    window->reset();
    EditorWindow::runMessageLoop (10);
    ASSERT_EQ (plugin.getActiveEditor(), nullptr);
}

TEST (EditorCycleTest, AHundredOpeningsWhileAudioRunsLeaveNoCrashAndNoGrowth)
{
    ASSERT_TRUE (displayAvailable()) << "run under xvfb-run";

    const ProcessSettings settings { 48000.0, 512, 2 };
    const auto session = loadOrFail (builtBundle(), settings);
    ASSERT_NE (session, nullptr);
    auto& plugin = session->plugin();

    BackgroundProcessing audio (plugin, settings);

    ASSERT_NO_FATAL_FAILURE (openAndClose (plugin));
    const auto residentBefore = residentMemoryBytes();
    const auto blocksBefore = audio.figures().blocks;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle + 1));
        ASSERT_NO_FATAL_FAILURE (openAndClose (plugin));
    }

    const auto residentAfter = residentMemoryBytes();
    const auto figures = audio.stop();

    std::ostringstream line;
    line << "[ figures  ] editor: " << cycles << " cycles after one warm-up; resident " << residentBefore
         << " bytes before, " << residentAfter << " after (" << (residentAfter - residentBefore) << "); audio "
         << figures.blocks << " blocks (" << (figures.blocks - blocksBefore) << " during the cycles), "
         << figures.nonFiniteSamples << " non-finite samples\n";
    std::cout << line.str();

    EXPECT_EQ (figures.nonFiniteSamples, 0);
    EXPECT_GT (figures.blocks, blocksBefore) << "the audio thread stopped while the editor came and went";
    ASSERT_GT (residentBefore, 0) << "/proc/self/statm unreadable";

    if (KORVANE_RESIDENT_MEMORY_MEANINGFUL)
    {
        EXPECT_LT (residentAfter - residentBefore, residentTolerance);
    }
}

} // namespace
} // namespace korvane::host::test
