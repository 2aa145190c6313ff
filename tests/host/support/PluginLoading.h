#pragma once

#include "korvane/host/session/PluginSession.h"

#include <memory>

namespace korvane::host::test
{

/** Loads the plug-in of a bundle (VST3 or LV2) and prepares it for `settings`;
    on failure records the loader's message as a test failure and returns
    null, so callers need only ASSERT_NE (session, nullptr). */
std::unique_ptr<PluginSession> loadOrFail (const juce::File& bundle, const ProcessSettings& settings = {});

} // namespace korvane::host::test
