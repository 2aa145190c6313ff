/*
 * Turns a failed load into a non-fatal test failure carrying the bundle's path, and hands a
 * successful session's ownership to the caller.
 */
#include "PluginLoading.h"

#include <gtest/gtest.h>

namespace korvane::host::test
{

std::unique_ptr<PluginSession> loadOrFail (const juce::File& bundle, const ProcessSettings& settings)
{
    auto session = PluginSession::load (bundle, settings);

    if (! session)
    {
        ADD_FAILURE() << "cannot load " << bundle.getFullPathName() << ": " << session.error();
        return nullptr;
    }

    return std::move (*session);
}

} // namespace korvane::host::test
