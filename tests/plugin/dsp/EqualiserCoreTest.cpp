// The signal path on its own: what reset and update keep and what they clear.

#include "dsp/EqualiserCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using korvane::EqualiserCore;
using korvane::EqualiserSettings;
using korvane::StereoPair;

/** Every band moved, two of them into the compressors, so that all state matters. */
EqualiserSettings busySettings()
{
    EqualiserSettings settings;
    settings.bands[0] = { 80.0, 1.5, 6.0f, korvane::slowCompressorMode, 0.7f, false };
    settings.bands[1] = { 400.0, 0.5, -4.0f, korvane::tubeMode, 0.4f, false };
    settings.bands[2] = { 2000.0, 1.0, 3.0f, korvane::transistorMode, 0.9f, false };
    settings.bands[3] = { 8000.0, 2.0, 9.0f, korvane::fastCompressorMode, 0.6f, false };
    settings.lowCut = 40.0;
    settings.highCut = 9000.0;
    return settings;
}

// Sets the rate first, then the settings, the same order for every core the tests compare.
void prepareCore (EqualiserCore& core, const EqualiserSettings& settings)
{
    core.prepare (48000.0);
    core.update (settings);
}

/** Renders a reproducible two-tone frame sequence, starting at frame `from`. */
std::vector<StereoPair> render (EqualiserCore& core, int from, int frames)
{
    std::vector<StereoPair> out;
    // The two gains are reciprocal (4 x 0.25 = 1): the bands see four times the input, and the
    // output is scaled back down.
    const korvane::FrameGain gain { 4.0, 0.25 };

    for (int i = from; i < from + frames; ++i)
    {
        // The input depends on the frame index alone, so a call from 3000 carries on exactly where
        // one over frames 0 to 2999 ended, and two cores given the same range get the same input.
        const auto input = korvane::makePair (0.4 * std::sin (0.031 * i) + 0.2 * std::sin (0.57 * i), 0.3 * std::cos (0.11 * i));
        out.push_back (core.process (input, gain, [] (size_t) { return 0.6f; }));
    }

    return out;
}

void expectIdentical (const std::vector<StereoPair>& a, const std::vector<StereoPair>& b)
{
    // The loop below indexes b by a's size, so a length mismatch must end the function here.
    ASSERT_EQ (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
    {
        // Compared without tolerance; the first mismatch ends this helper, but not the test that
        // called it.
        ASSERT_EQ (a[i][0], b[i][0]) << "frame " << i;
        ASSERT_EQ (a[i][1], b[i][1]) << "frame " << i;
    }
}
} // namespace

TEST (EqualiserCore, ResetReturnsToTheStateOfAFreshPath)
{
    const auto settings = busySettings();
    EqualiserCore used, fresh;
    prepareCore (used, settings);
    prepareCore (fresh, settings);

    render (used, 0, 5000);
    // 0.5 is the gain a compressor starts from. Had the run left it there, the checks after the
    // reset would pass even if reset did nothing.
    ASSERT_NE (used.getFastCompressor (3).gainLeft, 0.5f) << "the run must move the compressors";

    used.reset();
    EXPECT_EQ (used.getFastCompressor (3).gainLeft, 0.5f);
    EXPECT_EQ (used.getSlowCompressor (0).gainRight, 0.5f);
    // The settings are not applied again after the reset, so a match also shows that reset kept
    // them.
    expectIdentical (render (used, 0, 2000), render (fresh, 0, 2000));
}

TEST (EqualiserCore, UpdateWithUnchangedSettingsKeepsEveryState)
{
    const auto settings = busySettings();
    EqualiserCore updated, untouched;
    prepareCore (updated, settings);
    prepareCore (untouched, settings);

    render (updated, 0, 3000);
    render (untouched, 0, 3000);

    // As the processor does at every parameter change, and now and then unasked.
    updated.prepare (48000.0);
    updated.update (settings);
    // Both cores carry 3000 frames of history here, so any state cleared by the extra prepare and
    // update would show as a difference.
    expectIdentical (render (updated, 3000, 3000), render (untouched, 3000, 3000));
}

TEST (EqualiserCore, SwitchedOffOnlyThroughTheSettings)
{
    EqualiserCore core;
    EXPECT_TRUE (core.isEnabled()) << "a fresh path runs";

    auto settings = busySettings();
    settings.enabled = false;
    prepareCore (core, settings);
    EXPECT_FALSE (core.isEnabled());

    // Switching back on takes an update alone, without a second prepare.
    settings.enabled = true;
    core.update (settings);
    EXPECT_TRUE (core.isEnabled());
}
