/*
 * Loads a VST3 shared object, runs its ModuleEntry and gives out its plug-in factory. open()
 * stores the handle and exit function that createFactory() and the destructor rely on.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace korvane::host
{

Vst3Module::~Vst3Module()
{
    // Set only after ModuleEntry succeeded, so a module that refused entry is closed without
    // calling ModuleExit.
    if (exitFunction != nullptr)
        exitFunction();

    if (handle != nullptr)
        dlclose (handle);
}

Status Vst3Module::open (const juce::File& moduleFile)
{
    path = moduleFile.getFullPathName().toStdString();
    // Clears any earlier error, so the message below belongs to this dlopen.
    dlerror();
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* why = dlerror();
        return Status::failure ("cannot load module " + path + ": " + (why != nullptr ? why : "unknown error"));
    }

    using EntryFunction = bool (*) (void*);
    auto* entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));

    if (entry == nullptr)
        return Status::failure ("module " + path + " does not export ModuleEntry");

    if (! entry (handle))
        return Status::failure ("ModuleEntry of " + path + " reported failure");

    // Null if ModuleExit is not exported; the destructor then skips the call.
    exitFunction = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
    return Status::success();
}

Result<Steinberg::IPtr<Steinberg::IPluginFactory>> Vst3Module::createFactory() const
{
    using R = Result<Steinberg::IPtr<Steinberg::IPluginFactory>>;
    auto* getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));

    if (getFactory == nullptr)
        return R::failure ("module does not export GetPluginFactory: " + path);

    auto* factory = getFactory();

    if (factory == nullptr)
        return R::failure ("GetPluginFactory returned no factory: " + path);

    // Adopts the reference GetPluginFactory returned, without adding one.
    return R (Steinberg::owned (factory));
}

} // namespace korvane::host
