#pragma once

#include "korvane/host/Result.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::host
{

using ClassId = std::array<std::uint8_t, 16>;

/** One class of a VST3 module's factory, as the factory describes it. */
struct FactoryClassInfo
{
    ClassId classId {};
    std::int32_t cardinality = 0;
    std::string category;
    std::string name;

    // Present when the factory implements IPluginFactory2 or IPluginFactory3.
    std::uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

/** What a VST3 module's factory says about itself and its classes. */
struct FactoryInfo
{
    juce::File moduleFile;      // the shared object inside the bundle
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t flags = 0;

    /** 1, 2 or 3: the highest IPluginFactory interface the factory implements;
        the class details were read through that interface. */
    int interfaceVersion = 1;

    std::vector<FactoryClassInfo> classes;
};

/** Finds the shared object of a bundle: Contents/<architecture>-linux/<bundle name>.so
    (the architecture this host runs on), or the only .so in that folder. */
Result<juce::File> locateModuleBinary (const juce::File& bundle);

/** Loads a bundle's module as a DAW does (dlopen, ModuleEntry, GetPluginFactory),
    reads the factory and its classes, then releases the factory, calls
    ModuleExit and unloads the module. */
Result<FactoryInfo> loadFactoryInfo (const juce::File& bundle);

/** "AB CD EF 01 ...": the sixteen bytes in upper-case hex, space separated. */
std::string formatClassId (const ClassId& classId);

/** The factory's flags as names, e.g. "kUnicode" or "kClassesDiscardable|kUnicode". */
std::string describeFactoryFlags (std::int32_t flags);

/** The report that `korvane-host info` prints. */
std::string formatFactoryInfo (const FactoryInfo& info);

} // namespace korvane::host
