#pragma once

#include "korvane/host/Result.h"

#include "VST3Sdk.h"

#include <juce_core/juce_core.h>

#include <string>

namespace korvane::host
{

/** A VST3 module's shared object, loaded and entered as a DAW does: dlopen
    and ModuleEntry, then the factory from GetPluginFactory. Destruction calls
    ModuleExit and dlclose, in that order, so everything taken from the module
    (the factory included) must be released before the module goes. */
class Vst3Module
{
public:
    Vst3Module() = default;
    ~Vst3Module();
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    /** Loads the shared object and calls its ModuleEntry. */
    Status open (const juce::File& moduleFile);

    /** The factory the module's GetPluginFactory returns, owned by the
        caller. Only after a successful open(). */
    Result<Steinberg::IPtr<Steinberg::IPluginFactory>> createFactory() const;

private:
    using ExitFunction = bool (*)();

    std::string path;   // as dlopen() was given it, for messages
    void* handle = nullptr;
    ExitFunction exitFunction = nullptr;
};

} // namespace korvane::host
