#pragma once

#include "korvane/host/Result.h"

#include "VST3Sdk.h"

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

    /** Loads the shared object at `modulePath` and calls its ModuleEntry. */
    Status open (const std::string& modulePath);

    /** The factory the module's GetPluginFactory returns, owned by the
        caller. Only after a successful open(). */
    Result<Steinberg::IPtr<Steinberg::IPluginFactory>> createFactory() const;

private:
    using ExitFunction = bool (*)();

    std::string path;
    void* handle = nullptr;
    ExitFunction exitFunction = nullptr;
};

} // namespace korvane::host
