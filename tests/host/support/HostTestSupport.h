#pragma once

#include "ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace korvane::host::test
{

/** The bundle that the build produced, loaded as a DAW would load it. */
inline juce::File builtBundle()
{
    return juce::File (KORVANE_TEST_BUNDLE);
}

inline std::string builtBundlePath()
{
    return builtBundle().getFullPathName().toStdString();
}

/** The VST3 parameter ID that JUCE's plug-in client derives from a parameter's
    string ID, computed here from its definition (a 31-based hash of the
    characters, top bit cleared) rather than through JUCE. */
inline std::uint32_t expectedVstParameterId (const std::string& id)
{
    std::uint32_t hash = 0;

    for (const auto c : id)
        hash = hash * 31u + static_cast<unsigned char> (c);

    return hash & 0x7fffffffu;
}

/** The ID that JUCE's VST3 client gives the bypass parameter it adds: 'byps'. */
constexpr std::uint32_t clientBypassParameterId = ('b' << 24) | ('y' << 16) | ('p' << 8) | 's';

} // namespace korvane::host::test

namespace korvane::host::test
{

/** A bundle-shaped folder in the temporary directory, deleted afterwards,
    whose module file holds whatever a test puts there. */
class FakeBundle
{
public:
    FakeBundle() { moduleFolder().createDirectory(); }

    const juce::File& file() const noexcept { return bundle; }
    std::string path() const { return bundle.getFullPathName().toStdString(); }
    juce::File moduleFolder() const { return bundle.getChildFile ("Contents").getChildFile (KORVANE_VST3_ARCHITECTURE_FOLDER); }
    juce::File moduleFile() const { return moduleFolder().getChildFile ("Fake.so"); }

    /** A module of arbitrary bytes that no loader accepts. */
    void withGarbageModule() const { moduleFile().replaceWithText ("this is not a shared object\n"); }

    /** A real shared object that is no VST3 module (no ModuleEntry, no factory). */
    void withForeignLibrary() const
    {
        for (const auto* candidate : { "/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6" })
            if (juce::File (candidate).copyFileTo (moduleFile()))
                return;
    }

private:
    ScratchFolder scratch { "korvane-fake" };
    juce::File bundle = scratch.file ("Fake.vst3");
};

} // namespace korvane::host::test
